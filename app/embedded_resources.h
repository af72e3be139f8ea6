#pragma once
// The program's own resources, found by name (platform/module_resource.h).
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace tarnvex::app {

// "Resource %s not found".
TARNVEX_EXCEPTION(EResNotFound, Exception);

// The bytes of the resource `name` as 8-bit text; EResNotFound when the
// program holds no resource of that name.
std::string LoadResource(std::string_view name);

}  // namespace tarnvex::app
