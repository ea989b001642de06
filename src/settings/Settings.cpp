#include "settings/Settings.hpp"

#include "support/Failure.hpp"
#include "support/Text.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orv {
namespace {

using SettingMap = std::map<std::string, std::string, std::less<>>;

// Placeholders inside placeholders, and values that refer to each other, end here.
constexpr int kMaxResolutionDepth = 16;

// A line of the settings file may end in a carriage return as well.
std::string_view trimmedLine(std::string_view text) {
    return trimmed(text, " \t\r");
}

SettingMap parseSettingsFile(std::string_view file) {
    SettingMap settings;
    while (!file.empty()) {
        const auto end = file.find('\n');
        const auto line = trimmedLine(file.substr(0, end));
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        settings[std::string(trimmedLine(line.substr(0, equals)))] =
            std::string(trimmedLine(line.substr(equals + 1)));
    }
    return settings;
}

SettingMap parseCommandLine(const std::vector<std::string>& arguments) {
    SettingMap settings;
    for (const std::string_view argument : arguments) {
        if (!argument.starts_with("--") || argument.size() == 2) {
            continue;
        }
        const auto option = argument.substr(2);
        const auto equals = option.find('=');
        if (equals == 0) {
            continue;
        }
        // Without "=", substr(0, npos) takes the whole option as the key. Unlike values from the
        // file, these keep their surrounding blanks; here too the last of several equal keys wins.
        settings[std::string(option.substr(0, equals))] =
            equals == std::string_view::npos ? std::string()
                                             : std::string(option.substr(equals + 1));
    }
    return settings;
}

// The position of the brace that closes the placeholder opened at start ("${"), or npos.
std::size_t closingBrace(std::string_view value, std::size_t start) {
    // Counts open placeholders so that an inner brace does not end the outer one: for
    // "${A:${B}/c}" the count goes 1, 2, 1, 0 and the result is 10.
    int open = 0;
    for (std::size_t i = start; i < value.size(); ++i) {
        if (value.compare(i, 2, "${") == 0) {
            ++open;
            ++i;
        } else if (value[i] == '}' && --open == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The colon that separates a placeholder's name from its default, outside nested placeholders.
std::size_t defaultSeparator(std::string_view inner) {
    // For "${A:b}:c" the colon at index 3 lies inside a nested placeholder and is passed over, so
    // the result is 6.
    int open = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner.compare(i, 2, "${") == 0) {
            ++open;
            ++i;
        } else if (inner[i] == '}') {
            --open;
        } else if (inner[i] == ':' && open == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

Settings::Settings(SettingMap embedded, SettingMap commandLine, Environment environment,
                   std::string homeDirectory)
    : embedded_(std::move(embedded)),
      commandLine_(std::move(commandLine)),
      environment_(std::move(environment)),
      homeDirectory_(std::move(homeDirectory)) {}

Settings Settings::assemble(std::string_view embedded, const std::vector<std::string>& arguments,
                            Environment environment, std::string homeDirectory) {
    return Settings(parseSettingsFile(embedded), parseCommandLine(arguments),
                    std::move(environment), std::move(homeDirectory));
}

Settings::Environment Settings::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    };
}

std::string Settings::homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    // The call can return 0 without an entry, hence the test of found. pw_dir may point into
    // buffer, so it is copied to the returned string while buffer still exists.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_dir;
    }
    return "";
}

std::string Settings::text(const std::string& key) const {
    for (const auto* source : {&commandLine_, &embedded_}) {
        if (const auto found = source->find(key); found != source->end()) {
            return resolve(found->second, 0);
        }
    }
    throw InvalidArgumentFailure(fmt::format("The setting {} is not set", key));
}

// A placeholder's name is looked up on the command line, as the home directory, in the
// environment and in the embedded settings, in this order.
std::optional<std::string> Settings::raw(std::string_view name) const {
    if (const auto found = commandLine_.find(name); found != commandLine_.end()) {
        return found->second;
    }
    // Tested before the environment, so a variable named user.home cannot replace the home
    // directory, while --user.home on the command line can.
    if (name == "user.home") {
        return homeDirectory_;
    }
    if (auto value = environment_(std::string(name))) {
        return value;
    }
    if (const auto found = embedded_.find(name); found != embedded_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::string Settings::resolve(std::string_view value, int depth) const {
    if (depth > kMaxResolutionDepth) {
        throw InvalidArgumentFailure(std::string("Settings refer to each other in a circle"));
    }
    std::string resolved;
    std::size_t position = 0;
    for (;;) {
        const auto start = value.find("${", position);
        const auto end = start == std::string_view::npos ? start : closingBrace(value, start);
        if (end == std::string_view::npos) {
            resolved += value.substr(position);
            return resolved;
        }
        resolved += value.substr(position, start - position);
        const auto inner = value.substr(start + 2, end - start - 2);
        const auto separator = defaultSeparator(inner);
        const auto name = inner.substr(0, separator);
        if (const auto found = raw(name)) {
            resolved += resolve(*found, depth + 1);
        } else if (separator != std::string_view::npos) {
            resolved += resolve(inner.substr(separator + 1), depth + 1);
        } else {
            throw InvalidArgumentFailure(
                fmt::format("The placeholder {} in the settings cannot be resolved", name));
        }
        position = end + 1;
    }
}

}  // namespace orv
