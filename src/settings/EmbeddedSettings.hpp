#pragma once

#include <string_view>

namespace orv {

// The settings file compiled into the program: one "key=value" a line, "#" starts a comment,
// "${NAME:default}" takes another setting, the home directory (user.home) or an environment
// variable.
std::string_view embeddedSettings();

}  // namespace orv
