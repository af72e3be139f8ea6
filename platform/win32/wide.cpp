#include "platform/win32/wide.h"

#include <windows.h>

namespace tarnvex::win32 {

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

std::wstring SystemPath(std::string_view utf8) {
  const std::wstring path = Wide(utf8);
  if (path.starts_with(LR"(\\?\)")) return path;
  // The limit applies to the absolute form: a short relative path in a deep
  // current folder passes it too.
  const std::wstring full = FullPath(path);
  if (full.size() < MAX_PATH) return path;
  if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

std::string ErrorMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length ? Narrow(std::wstring_view(buffer, length)) : "";
  LocalFree(buffer);
  return std::string(text::TrimControl(message));
}

}  // namespace tarnvex::win32
