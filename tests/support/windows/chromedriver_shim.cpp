// A test-only chromedriver.exe. wine cannot hand a Windows program a process
// handle for a Linux program, so TarnvexApi.exe could neither report nor end
// the real chromedriver: this .exe stands in for it. It starts
// chromedriver_shim.py (through the Linux Python), which starts
// /usr/bin/chromedriver with this program's arguments, and both stay joined
// by a loopback connection: when this process ends, the driver ends, and the
// other way round.
#include <winsock2.h>
// winsock2.h must come before windows.h.
#include <windows.h>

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
