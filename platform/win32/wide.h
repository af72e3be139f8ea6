#pragma once
// UTF-8 inside the program, UTF-16 at every Windows call.
#include <string>
#include <string_view>

#include "platform/text.h"

namespace tarnvex::win32 {

inline std::wstring Wide(std::string_view utf8) {
  const std::u16string utf16 = text::Utf8ToUtf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

inline std::string Narrow(std::wstring_view utf16) {
  return text::Utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

// The system's text for an error code (GetLastError), without its line end.
std::string ErrorMessage(unsigned long code);

}  // namespace tarnvex::win32
