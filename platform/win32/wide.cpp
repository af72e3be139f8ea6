#include "platform/win32/wide.h"

#include <windows.h>

namespace tarnvex::win32 {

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
