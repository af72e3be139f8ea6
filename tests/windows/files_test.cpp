// The Windows file layer: UTF-8 paths become UTF-16 ones, long paths are
// reached, and a response file that another process holds open is replaced
// (or written into) where the holder allows, else once it lets go.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef DeleteFile  // the A/W macro, not files::DeleteFile

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace tarnvex::files {
namespace {

namespace fs = std::filesystem;

fs::path Path(const std::string& utf8) {
  const std::u16string utf16 = text::Utf8ToUtf16(utf8);
  return fs::path(std::wstring(utf16.begin(), utf16.end()));
}

std::string Utf8(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return text::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// A fresh folder with a non-ASCII name under the temporary folder.
class Folder {
 public:
  Folder() {
    path_ = fs::temp_directory_path() / Path("tarnvex Ответ 文件 " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return Utf8(path_ / Path(name)); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(Utf8(entry.path().filename()));
    return names;
  }

 private:
  fs::path path_;
};

// Opens the file as a reader that shares what `sharing` says; by default one
// that denies writers and deletion, as a manager reading the last result may.
HANDLE HoldOpen(const std::string& path, DWORD sharing = FILE_SHARE_READ) {
  const std::wstring wide = Path(path).wstring();
  return CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string ReadHandle(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[64];
  DWORD read = 0;
  return ReadFile(file, buffer, sizeof buffer, &read, nullptr) ? std::string(buffer, read) : "(read failed)";
}

TEST(WindowsFiles, NonAsciiPathsWriteReadAndDelete) {
  Folder folder;
  const std::string path = folder.File("résumé 😀.json");
  EXPECT_FALSE(FileExists(path));
  WriteFileAtomic(path, "{\"value\":\"é\"}");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadAllBytes(path), "{\"value\":\"é\"}");
  WriteFileAtomic(path, "2");
  EXPECT_EQ(ReadAllBytes(path), "2");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"résumé 😀.json"});
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

TEST(WindowsFiles, ReadOnlyRequestFileIsDeletedAfterMakeWritable) {
  Folder folder;
  const std::string path = folder.File("запрос.json");
  WriteFileAtomic(path, "{}");
  const std::wstring wide = Path(path).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(DeleteFile(path));
  MakeWritable(path);
  EXPECT_TRUE(DeleteFile(path));
}

TEST(WindowsFiles, MissingFolderAndFolderAsFileFail) {
  Folder folder;
  EXPECT_THROW(WriteFileAtomic(folder.File("missing\\r.json"), "x"), EFCreateError);
  EXPECT_THROW(ReadAllBytes(folder.File("missing.json")), EFOpenError);
  EXPECT_FALSE(FileExists(folder.File("")));
  EXPECT_TRUE(folder.Names().empty());
}

TEST(WindowsFiles, ReplacementWaitsForAReaderThatLetsGo) {
  Folder folder;
  const std::string path = folder.File("response.json");
  WriteFileAtomic(path, "old");
  const HANDLE reader = HoldOpen(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(reader);
  });
  WriteFileAtomic(path, "new");
  release.join();
  EXPECT_EQ(ReadAllBytes(path), "new");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"});
}

TEST(WindowsFiles, AReaderThatHoldsOnFailsTheWriteAndLeavesNoTemporaryFile) {
  Folder folder;
  const std::string path = folder.File("response.json");
  WriteFileAtomic(path, "old");
  const HANDLE reader = HoldOpen(path);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(WriteFileAtomic(path, "new"), EFCreateError);
  const auto waited = std::chrono::steady_clock::now() - start;
  CloseHandle(reader);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(ReadAllBytes(path), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"});
}

// Readers that share writing are the common case (the C runtime's, Python's,
// .NET's and Node's), and Windows renames over no open file (wine neither):
// the write must still land, at once, without a temporary file left.
TEST(WindowsFiles, AReaderThatSharesWritingDoesNotStopTheWrite) {
  const std::pair<DWORD, const char*> readers[] = {
      {FILE_SHARE_READ | FILE_SHARE_WRITE, "read+write sharing"},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "read+write+delete sharing"},
  };
  for (const auto& [sharing, name] : readers) {
    Folder folder;
    const std::string path = folder.File("response.json");
    WriteFileAtomic(path, "old bytes");
    const HANDLE reader = HoldOpen(path, sharing);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(WriteFileAtomic(path, "new")) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << name;
    EXPECT_EQ(ReadAllBytes(path), "new") << name;
    // The reader sees either its old file whole (a POSIX-semantics rename)
    // or the new bytes written into it, never a mix.
    const std::string seen = ReadHandle(reader);
    EXPECT_TRUE(seen == "old bytes" || seen == "new") << name << ": " << seen;
    CloseHandle(reader);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"}) << name;
  }
}

// Windows refuses to rename over a read-only file (wine allows it): the
// response is replaced as on Linux, and the file stays read-only.
TEST(WindowsFiles, AReadOnlyResponseFileIsReplacedAndStaysReadOnly) {
  Folder folder;
  const std::string path = folder.File("response.json");
  WriteFileAtomic(path, "old");
  const std::wstring wide = Path(path).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  WriteFileAtomic(path, "new");
  EXPECT_EQ(ReadAllBytes(path), "new");
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"});
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Names and paths at the system's limits: a name of up to 255 characters
// (its temporary name must not be longer), a whole path of 259 (the last
// that needs no "\\?\" form) and past MAX_PATH.
TEST(WindowsFiles, NamesAndPathsAtTheLimitsAreWritten) {
  Folder folder;
  const std::string base = folder.File("");
  const size_t base_length = Path(base).wstring().size();
  ASSERT_LT(base_length + 20, 250u);
  struct Case {
    std::string path;
    const char* what;
  };
  const std::string sub = std::string(240 - base_length, 'd');
  std::filesystem::create_directories(Path(base + sub));
  const std::vector<Case> cases = {
      {base + std::string(255, 'n'), "a name of 255 characters"},
      {base + std::string(248, 'n'), "a name of 248 characters"},
      {base + "a", "a name of one character"},
      {base + sub + "\\" + std::string(259 - 241, 'p'), "a path of 259 characters"},
      {base + sub + "\\" + std::string(260 - 241, 'p'), "a path of 260 characters"},
      {base + sub + "/" + std::string(255, 'l'), "a path of about 500 characters, with a slash"},
  };
  for (const Case& c : cases) {
    WriteFileAtomic(c.path, "1");
    WriteFileAtomic(c.path, "22");
    EXPECT_EQ(ReadAllBytes(c.path), "22") << c.what;
    EXPECT_TRUE(FileExists(c.path)) << c.what;
  }
  EXPECT_EQ(Path(cases[3].path).wstring().size(), 259u);
  EXPECT_EQ(folder.Names().size(), 4u);  // three files and the folder: no temporary file
}

}  // namespace
}  // namespace tarnvex::files
