#pragma once

#include <string>
#include <vector>

namespace orv::test {

struct CommandResult {
    int exitCode;
    std::string output;  // standard output and standard error together
};

// Runs a program (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& argv);

}  // namespace orv::test
