#pragma once
// The program's only options: "--version", "--help" and "-h". Any other
// argument is a request file path.
#include <optional>
#include <string>
#include <string_view>

namespace tarnvex::app {

// The text to print when `argument`, exactly as the program received it, is
// one of the options; nullopt when it is a request path. The comparison is
// made before the path's blanks and quotes are removed, so " --help" or
// "./--help" still names a request file called "--help".
std::optional<std::string> OptionOutput(std::string_view argument);

}  // namespace tarnvex::app
