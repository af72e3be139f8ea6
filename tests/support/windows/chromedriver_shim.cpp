// A test-only chromedriver.exe. wine cannot hand a Windows program a process
// handle for a Linux program, so TarnvexApi.exe could neither report nor end
// the real chromedriver: this .exe stands in for it. It starts
// chromedriver_shim.py (through the Linux Python), which starts
// /usr/bin/chromedriver with this program's arguments, and both stay joined
// by a loopback connection: when this process ends, the driver ends, and the
// other way round.
//
// Like the real one it prints a start-up banner on both standard streams (a
// run must not let it reach the manager's console), and it writes the
// arguments it received, one a line in UTF-8, to "arguments.txt" in its own
// folder (so a test sees which file ran and how its command line split).
#include <winsock2.h>
// winsock2.h must come before windows.h.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>

namespace {

constexpr int kAcceptMs = 10000;

SOCKET Listen(int& port) {
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return INVALID_SOCKET;
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Everything of this program's command line after its own path.
std::wstring Arguments() {
  const wchar_t* line = GetCommandLineW();
  const bool quoted = *line == L'"';
  for (line += quoted; *line && *line != (quoted ? L'"' : L' '); ++line) {
  }
  return *line ? line + 1 : line;
}

void Print(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

void ReportArguments() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string lines;
  for (int i = 0; i < count; ++i) lines += Utf8(args[i]) + "\n";
  LocalFree(args);
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  path.resize(path.find_last_of(L'\\') + 1);
  path += L"arguments.txt";
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  CloseHandle(file);
}

bool StartLinuxHalf(int port) {
  std::wstring command =
      L"Z:\\usr\\bin\\python3 " TARNVEX_SHIM_SCRIPT L" " + std::to_wstring(port) + L" " + Arguments();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  // wine gives no usable handles for a Linux program.
  if (info.hProcess) CloseHandle(info.hProcess);
  if (info.hThread) CloseHandle(info.hThread);
  return true;
}

}  // namespace

int main() {
  ReportArguments();
  Print(STD_OUTPUT_HANDLE, "Starting ChromeDriver (test stand-in): " + Utf8(Arguments().c_str()) + "\r\n");
  Print(STD_ERROR_HANDLE, "ChromeDriver was started successfully.\r\n");
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int port = 0;
  const SOCKET listener = Listen(port);
  if (listener == INVALID_SOCKET || !StartLinuxHalf(port)) return 1;
  WSAPOLLFD waiting{listener, POLLRDNORM, 0};
  if (WSAPoll(&waiting, 1, kAcceptMs) != 1) return 1;
  const SOCKET connection = accept(listener, nullptr, nullptr);
  closesocket(listener);
  if (connection == INVALID_SOCKET) return 1;
  char byte;
  while (recv(connection, &byte, 1, 0) > 0) {
  }
  return 0;
}
