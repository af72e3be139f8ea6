#pragma once
// Temporary folders and whole-file helpers of the tests, on std::filesystem
// only, so the same test source builds for Linux and for Windows. Paths are
// UTF-8 strings in the system's own spelling (the code under test takes them
// so).
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnvex::testing {

// A UTF-8 path as a filesystem path (UTF-16 on Windows) and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// A fresh folder of a unique name under the system's temporary folder,
// removed with everything in it at the end (read-only files too).
// `name_part`, when given, is part of the folder's name (a test of non-ASCII
// paths gives one).
class TempDir {
 public:
  explicit TempDir(std::string_view name_part = {});
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // `name` inside the folder, after the system's separator ("/" or "\").
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// All bytes of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Creates or truncates the file and writes `bytes`.
void WriteFile(const std::string& path, const std::string& bytes);
// Whether anything exists at `path` (links followed).
bool PathExists(const std::string& path);

}  // namespace tarnvex::testing
