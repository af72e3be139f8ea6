// Test-only access to the Windows clipboard, for the tests that run
// TarnvexApi.exe under wine:
//   clipboard_tool set <file>    the clipboard's Unicode text := the file's UTF-8 text
//   clipboard_tool get <file>    the file := the clipboard's Unicode text as UTF-8
//                                (exit code 3 when the clipboard holds no text)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool Open() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

int Set(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(wchar_t));
  auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), chars, units);
  chars[units] = L'\0';
  GlobalUnlock(memory);
  if (!Open()) return 2;
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return set ? 0 : 2;
}

int Get(const char* path) {
  if (!Open()) return 2;
  std::string text;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* chars = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (chars) {
    const int length = static_cast<int>(wcslen(chars));
    text.resize(WideCharToMultiByte(CP_UTF8, 0, chars, length, nullptr, 0, nullptr, nullptr));
    WideCharToMultiByte(CP_UTF8, 0, chars, length, text.data(), static_cast<int>(text.size()), nullptr, nullptr);
    GlobalUnlock(data);
  }
  CloseClipboard();
  std::ofstream(path, std::ios::binary) << text;
  return chars ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "set") == 0) return Set(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "get") == 0) return Get(argv[2]);
  std::fputs("usage: clipboard_tool set|get <file>\n", stderr);
  return 1;
}
