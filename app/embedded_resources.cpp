/*
 * Turns the named program resource into a string, or raises EResNotFound when the lookup finds
 * none.
 */
#include "app/embedded_resources.h"

#include "platform/module_resource.h"

namespace tarnvex::app {

std::string LoadResource(std::string_view name) {
  if (const auto bytes = resources::Find(name)) return std::string(*bytes);
  throw EResNotFound("Resource " + std::string(name) + " not found");
}

}  // namespace tarnvex::app
