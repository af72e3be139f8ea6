#pragma once
// Resources built into the program's own module, found by name. The build
// lists them (TARNVEX_MODULE_RESOURCES: name, file, name, file ...) and puts
// the same files into every program: on Windows as RCDATA resources compiled
// by windres and read with the resource functions, on Linux as byte arrays
// embedded at build time.
#include <optional>
#include <string_view>

namespace tarnvex::resources {

// The bytes of the resource `name`; they live as long as the program.
std::optional<std::string_view> Find(std::string_view name);

}  // namespace tarnvex::resources
