#pragma once
// The Windows build run under wine, for the tests that run TarnvexApi.exe as
// a Windows manager would. The wine prefix is prepared outside the tests
// (scripts/wine.sh exports WINEPREFIX and TARNVEX_WINE); the Windows build is
// TARNVEX_WINDOWS_BUILD, by default build-windows in the source folder.
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/run_program.h"

namespace tarnvex::testing {

class WindowsBuild {
 public:
  // Looks for wine and the build; available() tells whether both are there.
  WindowsBuild();
  bool available() const { return missing_.empty(); }
  // Why the Windows runs cannot happen ("" when they can).
  const std::string& missing() const { return missing_; }

  // TarnvexApi.exe, relative to the build's folder.
  static constexpr const char* kProgram = "app/TarnvexApi.exe";

  // The command that runs a program of the build, `relative` to its folder.
  std::vector<std::string> Command(const std::string& relative) const;
  // Options that run TarnvexApi.exe as a Windows manager does: Windows paths,
  // the exit code Windows gave it (exit_code_relay.exe in front of it: wine's
  // own status may say it was killed), and the orphans wine's double fork
  // makes allowed.
  RunOptions ProgramOptions() const;
  // The path of a file of the build.
  std::string File(const std::string& relative) const { return dir_ + "/" + relative; }

  // The Windows clipboard's Unicode text, set and read by a test program.
  void SetClipboard(const std::string& text) const;
  std::string Clipboard() const;

 private:
  std::string wine_;
  std::string dir_;
  std::string missing_;
  TempDir scratch_;
};

// The same file as a Windows program sees it under wine: "/tmp/a b" -> "Z:\tmp\a b".
std::string WindowsPath(const std::string& unix_path);

}  // namespace tarnvex::testing
