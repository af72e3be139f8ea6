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

// The absolute form of a path (GetFullPathNameW: "." and ".." resolved, "/"
// made "\\"); empty when it has none.
std::wstring FullPath(const std::wstring& path);

// A path for the file functions: as it is when its absolute form is shorter
// than MAX_PATH, else that absolute form as "\\?\", which those functions
// take up to 32767 characters (this program is not long-path aware).
std::wstring SystemPath(std::string_view utf8);

// The system's text for an error code (GetLastError), without its line end.
std::string ErrorMessage(unsigned long code);

}  // namespace tarnvex::win32
