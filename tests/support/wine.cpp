/*
 * Finds wine and the Windows build through environment variables and builds the command lines that
 * run the build's programs under wine. The constructor stores in missing_ the first reason the
 * runs cannot happen, checking wine before the build. ProgramOptions puts exit_code_relay.exe in
 * front of TarnvexApi.exe. The clipboard methods pass text to and from clipboard_tool.exe through
 * files in scratch_.
 */
#include "tests/support/wine.h"

#include <cstdlib>

namespace tarnvex::testing {
namespace {

constexpr const char* kRelay = "tests/support/windows/exit_code_relay.exe";

}  // namespace

WindowsBuild::WindowsBuild() {
  const char* wine = std::getenv("TARNVEX_WINE");
  const char* build = std::getenv("TARNVEX_WINDOWS_BUILD");
  wine_ = wine ? wine : "";
  // TARNVEX_SOURCE_DIR must expand to a string literal, because it is joined to "/build-windows"
  // at compile time.
  dir_ = build ? build : TARNVEX_SOURCE_DIR "/build-windows";
  if (wine_.empty() || !std::getenv("WINEPREFIX")) {
    missing_ = "no wine prefix (run through scripts/wine.sh)";
  } else if (!PathExists(File(kProgram)) || !PathExists(File(kRelay))) {
    missing_ = "no Windows build in " + dir_ + " (scripts/build.sh windows)";
  }
}

std::vector<std::string> WindowsBuild::Command(const std::string& relative) const { return {wine_, File(relative)}; }

RunOptions WindowsBuild::ProgramOptions() const {
  RunOptions options;
  // Only the program's path is turned into a Windows path: the relay hands the rest of its command
  // line to CreateProcessW, while wine itself starts the relay from its Unix path.
  options.command = {wine_, File(kRelay), WindowsPath(File(kProgram))};
  options.windows_paths = true;
  options.relayed_exit_code = true;
  options.allow_orphans = true;
  return options;
}

void WindowsBuild::SetClipboard(const std::string& text) const {
  const std::string file = scratch_.File("clip");
  WriteFile(file, text);
  std::vector<std::string> command = Command("tests/support/windows/clipboard_tool.exe");
  command.insert(command.end(), {"set", WindowsPath(file)});
  // Alone, not with a group: the first clipboard use may start the prefix's
  // desktop process, which holds the clipboard's data and must live on.
  ChildProcess(command, "", ProcessGroup::kInherited).Wait();
}

std::string WindowsBuild::Clipboard() const {
  const std::string file = scratch_.File("clip-out");
  std::vector<std::string> command = Command("tests/support/windows/clipboard_tool.exe");
  command.insert(command.end(), {"get", WindowsPath(file)});
  // The tool's exit code is not checked: with no text on the clipboard it still writes an empty
  // file, so this returns "".
  ChildProcess(command, "", ProcessGroup::kInherited).Wait();
  return ReadFile(file);
}

std::string WindowsPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

}  // namespace tarnvex::testing
