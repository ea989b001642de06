#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The settings of the service from their three sources: the embedded settings file, the
// environment variables that its values refer to, and the command line, the later winning.
class Settings {
  public:
    // The value of an environment variable, nothing when it is not set.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // arguments: the command line without the program name. "--key=value" sets key, "--key"
    // sets it to the empty text; every other argument is ignored.
    static Settings assemble(std::string_view embedded, const std::vector<std::string>& arguments,
                             Environment environment, std::string homeDirectory);

    static Environment processEnvironment();
    static std::string homeDirectory();

    // The value of a setting with its placeholders resolved. Throws InvalidArgumentFailure when
    // no source sets it or a placeholder cannot be resolved.
    std::string text(const std::string& key) const;

  private:
    Settings(std::map<std::string, std::string, std::less<>> embedded,
             std::map<std::string, std::string, std::less<>> commandLine, Environment environment,
             std::string homeDirectory);

    std::optional<std::string> raw(std::string_view name) const;
    std::string resolve(std::string_view value, int depth) const;

    std::map<std::string, std::string, std::less<>> embedded_;
    std::map<std::string, std::string, std::less<>> commandLine_;
    Environment environment_;
    std::string homeDirectory_;
};

}  // namespace orv
