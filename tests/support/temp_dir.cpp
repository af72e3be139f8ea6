/*
 * Converts between UTF-8 strings and filesystem paths through u8string, so the bytes are read as
 * UTF-8 whatever the locale. The folder and whole-file helpers are built on these two conversions.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tarnvex::testing {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

TempDir::TempDir(std::string_view name_part) {
  // create_directory says whether it made the folder: a name another run
  // took is never shared, only tried again.
  static std::atomic<unsigned> counter{0};
  std::random_device seed;
  const fs::path base = fs::temp_directory_path();
  // Names look like tarnvex-test-<part>-<random>-<counter>, e.g. tarnvex-test-12345-0; after 100
  // names that were already taken it gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "tarnvex-test-";
    if (!name_part.empty()) name.append(name_part).append("-");
    name += std::to_string(seed()) + "-" + std::to_string(counter++);
    const fs::path candidate = base / PathOf(name);
    if (fs::create_directory(candidate)) {
      // Replaces the whole mode, leaving only the owner's read, write and search bits.
      fs::permissions(candidate, fs::perms::owner_all);  // others keep out, as with mkdtemp
      path_ = Utf8Of(candidate.lexically_normal());
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder under " + Utf8Of(base));
}

TempDir::~TempDir() {
  // Every call takes an error code, so the destructor never throws; a folder that is already gone
  // just gives an empty walk.
  std::error_code ignored;
  // Tests make files read-only on purpose; make everything removable first.
  for (const auto& entry : fs::recursive_directory_iterator(PathOf(path_), ignored)) {
    // The bits are added, not replaced: a folder without owner write permission would block the
    // removal of its entries.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(PathOf(path_), ignored);
}

std::string TempDir::File(const std::string& name) const {
  return path_ + static_cast<char>(fs::path::preferred_separator) + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream out;
  // A file that does not open gives an empty string.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(PathOf(path), ignored);
}

}  // namespace tarnvex::testing
