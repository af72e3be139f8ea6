// The Windows file layer: UTF-8 paths become UTF-16 ones, and a response file
// that another process holds open is replaced once it lets go.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef DeleteFile  // the A/W macro, not files::DeleteFile

#include <chrono>
#include <filesystem>
#include <thread>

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

// Opens the file as a reader that denies writers and deletion, as a manager
// reading the last result may.
HANDLE HoldOpen(const std::string& path) {
  const std::wstring wide = Path(path).wstring();
  return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

}  // namespace
}  // namespace tarnvex::files
