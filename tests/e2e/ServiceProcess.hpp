#pragma once

// The built program as a child process with its own data directory and home, its console in a
// file; for end-to-end tests over loopback.

#include "helpers/TempDir.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::test {

class ServiceProcess {
  public:
    static constexpr std::chrono::seconds patience{60};

    enum class DataDir { own, fromSettings };

    // Starts the program with the arguments; the environment is the test's own without ORV_*
    // variables, with HOME set to the temporary folder, ORV_DATA_DIR to dataDir() unless the
    // settings are to say, plus the variables given.
    explicit ServiceProcess(std::vector<std::string> arguments,
                            const std::map<std::string, std::string>& variables = {},
                            DataDir dataDirSource = DataDir::own)
        : console_(dir_ / "console.txt") {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("ORV_") && !text.starts_with("HOME=")) {
                environment.emplace_back(text);
            }
        }
        environment.push_back("HOME=" + home().string());
        if (dataDirSource == DataDir::own) {
            environment.push_back("ORV_DATA_DIR=" + dataDir().string());
        }
        for (const auto& [name, value] : variables) {
            environment.push_back(name + "=" + value);
        }
        arguments.insert(arguments.begin(), ORV_PROGRAM);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, console_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const auto argv = pointers(arguments);
        const auto envp = pointers(environment);
        const int spawned =
            ::posix_spawn(&pid_, ORV_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start the program");
        }
    }

    ~ServiceProcess() {
        if (!exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path dataDir() const { return dir_ / "data"; }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    // The port from the start-up's last line; throws when the program ends or takes too long.
    std::uint16_t awaitStarted() {
        static constexpr std::string_view started = "Started orv-signing-utility on port ";
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto text = console();
            if (const auto at = text.find(started); at != std::string::npos) {
                return static_cast<std::uint16_t>(std::stoi(text.substr(at + started.size())));
            }
            if (exited()) {
                throw std::runtime_error("the program ended: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("the program did not start: " + console());
    }

    // The exit status once the program has ended, nothing when it is still running at the
    // deadline. A signal ends it with 128 plus the signal's number.
    std::optional<int> awaitExit(std::chrono::milliseconds within = patience) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!exited() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitStatus_;
    }

    void signal(int number) const { ::kill(pid_, number); }

    std::string console() const {
        return std::filesystem::exists(console_) ? readFile(console_) : std::string();
    }

  private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    }

    bool exited() {
        if (exitStatus_) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitStatus_.has_value();
    }

    TempDir dir_;
    std::filesystem::path console_;
    pid_t pid_ = 0;
    std::optional<int> exitStatus_;
};

// A port that was free a moment ago on the dual-stack wildcard address.
inline std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io);
    acceptor.open(boost::asio::ip::tcp::v6());
    acceptor.set_option(boost::asio::ip::v6_only(false));
    acceptor.bind({boost::asio::ip::address_v6::any(), 0});
    return acceptor.local_endpoint().port();
}

}  // namespace orv::test
