#include "platform/module_resource.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tarnvex::resources {

std::optional<std::string_view> Find(std::string_view name) {
  const std::wstring wide_name = win32::Wide(name);
  HRSRC found = FindResourceW(nullptr, wide_name.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return std::nullopt;
  // A module's resources stay mapped while it is loaded: nothing to release.
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return std::string_view(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

}  // namespace tarnvex::resources
