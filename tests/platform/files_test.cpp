// What platform/files.h promises, checked the same way on Linux and on
// Windows; a row that holds on one system only says so. What one system
// alone has is in a section of its own below the contract: POSIX modes,
// links, FIFOs and devices; Windows sharing modes, attributes and paths past
// MAX_PATH.
#include "platform/files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef DeleteFile  // the A/W macro, not files::DeleteFile
#include <sddl.h>

#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/support/posix_files.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ci.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace tarnvex::files {
namespace {

namespace fs = std::filesystem;
using tarnvex::testing::PathExists;
using tarnvex::testing::PathOf;
using tarnvex::testing::RunsHere;
using tarnvex::testing::System;
using tarnvex::testing::TempDir;
using tarnvex::testing::Utf8Of;
using tarnvex::testing::WriteFile;

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

// A fresh folder whose name is not ASCII, so every path goes through the
// conversion to the system's own.
class Folder : public TempDir {
 public:
  Folder() : TempDir("Ответ 文件") {}
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PathOf(path()))) names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
};

bool IsReadOnly(const std::string& path) {
  return (fs::status(PathOf(path)).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Read-only as a user makes it: mode 0444, or the read-only attribute.
void SetReadOnly(const std::string& path) {
  fs::permissions(PathOf(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(IsReadOnly(path));
}

// ---------------------------------------------------------------------------
// The contract, on both systems.

// "\\" separates folders on Windows only: on Linux it is a character of a
// name like any other.
TEST(FolderOf, SplitsAtEachSystemsSeparators) {
  struct Row {
    const char* path;
    testing::PerSystem<const char*> folder;
  };
  const Row rows[] = {
      {"r.json", {"", ""}},
      {"/tmp/r.json", {"/tmp/", "/tmp/"}},
      {"bs/a\\b.json", {"bs/", "bs/a\\"}},
      {"a\\b\\r.json", {"", "a\\b\\"}},
      {"C:r.json", {"", "C:"}},
      {"dir/", {"dir/", "dir/"}},
  };
  for (const Row& row : rows) EXPECT_EQ(FolderOf(row.path), row.folder.Here()) << row.path;
}

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  Folder dir;
  const std::string path = dir.File("out.json");
  WriteFileAtomic(path, "a much longer first content");
  WriteFileAtomic(path, "{}");
  EXPECT_EQ(ReadAllBytes(path), "{}");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.json"});
}

TEST(WriteFileAtomic, NonAsciiPathsWriteReadAndDelete) {
  Folder dir;
  const std::string path = dir.File("résumé 😀.json");
  EXPECT_FALSE(FileExists(path));
  WriteFileAtomic(path, "{\"value\":\"é\"}");
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadAllBytes(path), "{\"value\":\"é\"}");
  WriteFileAtomic(path, "2");
  EXPECT_EQ(ReadAllBytes(path), "2");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"résumé 😀.json"});
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

// Windows refuses to rename over a read-only file (wine allows it): the
// response is replaced on both systems, and the file stays read-only.
TEST(WriteFileAtomic, ReplacesAReadOnlyFileAndItStaysReadOnly) {
  Folder dir;
  const std::string path = dir.File("shot.png");
  WriteFileAtomic(path, "old");
  SetReadOnly(path);
  WriteFileAtomic(path, "new");
  EXPECT_EQ(ReadAllBytes(path), "new");
  EXPECT_TRUE(IsReadOnly(path));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"shot.png"});
}

// Every legal name can be written: the temporary name is never longer than
// the longest one the folder takes (255 bytes on Linux, 255 UTF-16 units on
// Windows), and a name cut for it keeps whole UTF-8 characters.
TEST(WriteFileAtomic, WritesNamesUpToTheLongestTheFolderTakes) {
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "é";  // 254 bytes
  const std::pair<std::string, const char*> names[] = {
      {"n", "one character"},
      {std::string(200, 'n'), "200 characters"},
      {std::string(247, 'n'), "247 characters"},
      {std::string(248, 'n'), "248 characters"},
      {std::string(254, 'n'), "254 characters"},
      {std::string(255, 'n'), "255 characters"},
      {accented, "127 two-byte characters"},
  };
  Folder dir;
  for (const auto& [name, what] : names) {
    const std::string path = dir.File(name);
    WriteFileAtomic(path, "1");
    WriteFileAtomic(path, "22");
    EXPECT_EQ(ReadAllBytes(path), "22") << what;
    EXPECT_TRUE(FileExists(path)) << what;
  }
  EXPECT_EQ(dir.Names().size(), std::size(names));  // no temporary file left
}

// The temporary file takes no name a user's file may have: around a target
// of one or two characters, files named like a short random suffix (one hex
// digit, or a dot and one) do not stop the write and keep their bytes.
TEST(WriteFileAtomic, ShortNamesGetTemporaryNamesOfTheirOwn) {
  const std::pair<std::string, std::string> cases[] = {{"n", ""}, {"nn", "."}};
  for (const auto& [target, prefix] : cases) {
    Folder dir;
    std::vector<std::string> names = {target};
    for (const char digit : std::string("0123456789abcdef")) {
      names.push_back(prefix + digit);
      WriteFile(dir.File(names.back()), "the user's");
    }
    WriteFileAtomic(dir.File(target), "1");
    WriteFileAtomic(dir.File(target), "22");
    EXPECT_EQ(ReadAllBytes(dir.File(target)), "22") << target;
    for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(ReadAllBytes(dir.File(names[i])), "the user's") << names[i];
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names) << target;
  }
}

// What cannot be written or read raises the runtime's file errors and
// leaves nothing behind.
TEST(FileErrors, EmptyPathsMissingFilesAndFoldersRaiseFileErrors) {
  Folder dir;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* error;
  };
  const Case cases[] = {
      {"writing an empty path", [] { WriteFileAtomic("", "x"); }, "EFCreateError"},
      {"writing into a missing folder", [&] { WriteFileAtomic(dir.File("missing") + kSeparator + "out.json", "x"); },
       "EFCreateError"},
      {"writing over a folder", [&] { WriteFileAtomic(dir.path(), "x"); }, "EFCreateError"},
      {"reading a missing file", [&] { ReadAllBytes(dir.File("missing.json")); }, "EFOpenError"},
      {"reading a folder", [&] { ReadAllBytes(dir.path()); }, "EFOpenError"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EFileStreamError& e) {
      EXPECT_EQ(e.TypeName(), c.error) << c.what;
    }
  }
  EXPECT_TRUE(fs::is_directory(PathOf(dir.path())));
  EXPECT_TRUE(dir.Names().empty());
}

TEST(FileExists, IsTrueOnlyForRegularFiles) {
  Folder dir;
  WriteFileAtomic(dir.File("f"), "");
  fs::create_directory(PathOf(dir.File("folder")));
  const std::pair<std::string, bool> cases[] = {
      {dir.File("f"), true},       {dir.path(), false},       {dir.File(""), false},
      {dir.File("folder"), false}, {dir.File("none"), false}, {"", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(FileExists(path), exists) << path;
}

TEST(DeleteRegularFile, DeletesOnlyARegularFileItself) {
  Folder dir;
  WriteFile(dir.File("file"), "x");
  WriteFile(dir.File("target"), "x");
  fs::create_directory(PathOf(dir.File("folder")));
  struct Case {
    const char* name;
    bool deleted;
    System only;
  };
  const Case cases[] = {
      {"file", true, System::kBoth},
      {"folder", false, System::kBoth},
      {"missing", false, System::kBoth},
      {"", false, System::kBoth},
      // Windows links need a privilege a manager's user rarely has.
      {"link", false, System::kPosix},
  };
  if (RunsHere(System::kPosix)) fs::create_symlink(PathOf(dir.File("target")), PathOf(dir.File("link")));
  for (const Case& c : cases) {
    if (RunsHere(c.only)) {
      EXPECT_EQ(DeleteRegularFile(*c.name ? dir.File(c.name) : ""), c.deleted) << c.name;
    }
  }
  EXPECT_FALSE(PathExists(dir.File("file")));
  EXPECT_TRUE(fs::is_directory(PathOf(dir.File("folder"))));
  EXPECT_TRUE(PathExists(dir.File("target")));
  if (RunsHere(System::kPosix)) {
    EXPECT_TRUE(fs::is_symlink(PathOf(dir.File("link"))));
  }
}

TEST(SameFile, ComparesFilesNotSpellings) {
  Folder dir;
  WriteFile(dir.File("a"), "x");
  WriteFile(dir.File("b"), "x");
  if (RunsHere(System::kPosix)) fs::create_symlink(PathOf(dir.File("a")), PathOf(dir.File("link")));
  const std::string dot = dir.File(".") + kSeparator + "a";
  struct Case {
    std::string a;
    std::string b;
    bool same;
    System only;
  };
  const Case cases[] = {
      {dir.File("a"), dir.File("a"), true, System::kBoth},
      {dir.File("a"), dot, true, System::kBoth},
      {dir.File("a"), dir.File("b"), false, System::kBoth},
      {dir.File("a"), dir.File("missing"), false, System::kBoth},
      {"", "", false, System::kBoth},
      {dir.File("a"), dir.File("link"), true, System::kPosix},
      // Windows names ignore letter case and take either slash.
      {dir.File("a"), dir.File("A"), true, System::kWindows},
      {dir.File("a"), dir.path() + "/a", true, System::kWindows},
  };
  for (const Case& c : cases) {
    if (RunsHere(c.only)) {
      EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " and " << c.b;
    }
  }
}

TEST(MakeWritable, MakesAReadOnlyFileWritableAndDeletable) {
  Folder dir;
  const std::string path = dir.File("запрос.json");
  WriteFileAtomic(path, "{}");
  SetReadOnly(path);
  MakeWritable(path);
  EXPECT_FALSE(IsReadOnly(path));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Windows only: attributes, sharing modes and paths past MAX_PATH.

// Opens the file as a reader that shares what `sharing` says; by default one
// that denies writers and deletion, as a manager reading the last result may.
HANDLE HoldOpen(const std::string& path, DWORD sharing = FILE_SHARE_READ) {
  return CreateFileW(PathOf(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string ReadHandle(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[64];
  DWORD read = 0;
  return ReadFile(file, buffer, sizeof buffer, &read, nullptr) ? std::string(buffer, read) : "(read failed)";
}

TEST(WindowsFiles, ReadOnlyRequestFileIsDeletedAfterMakeWritable) {
  Folder folder;
  const std::string path = folder.File("запрос.json");
  WriteFileAtomic(path, "{}");
  ASSERT_TRUE(SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(DeleteFile(path));
  MakeWritable(path);
  EXPECT_TRUE(DeleteFile(path));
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

// Readers that share writing are common (the C runtime's fopen, Python's;
// Node's share deletion too), and Windows renames over no open file that
// does not share deletion (wine over none):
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

// A whole path of 259 characters (the last that needs no "\\?\" form), 260
// and past MAX_PATH.
TEST(WindowsFiles, PathsAtAndPastMaxPathAreWritten) {
  Folder folder;
  const std::string base = folder.File("");
  const size_t base_length = PathOf(base).wstring().size();
  ASSERT_LT(base_length + 20, 250u);
  struct Case {
    std::string path;
    const char* what;
  };
  const std::string sub = std::string(240 - base_length, 'd');
  fs::create_directories(PathOf(base + sub));
  const std::vector<Case> cases = {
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
  EXPECT_EQ(PathOf(cases[0].path).wstring().size(), 259u);
  EXPECT_EQ(std::distance(fs::directory_iterator(PathOf(base + sub)), {}), 3);  // no temporary file
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A reader that shares deletion (.NET's FileShare.Delete, many log viewers)
// holds the earlier response: its removal must free the name at once, or
// this run's response cannot be made there and the name goes when the
// reader lets go. Read-only and hidden ones too; the reader reads on.
TEST(WindowsFiles, RemovingAFileThatAReaderSharingDeletionHoldsFreesItsName) {
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    Folder folder;
    const std::string path = folder.File("response.json");
    WriteFileAtomic(path, "old");
    ASSERT_TRUE(SetFileAttributesW(PathOf(path).c_str(), attributes));
    const HANDLE reader = HoldOpen(path, kShareAll);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteRegularFile(path)) << attributes;
    EXPECT_FALSE(FileExists(path)) << attributes;
    EXPECT_NO_THROW(WriteFileAtomic(path, "new")) << attributes;
    EXPECT_EQ(ReadHandle(reader), "old") << attributes;
    CloseHandle(reader);
    EXPECT_EQ(ReadAllBytes(path), "new") << attributes;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"}) << attributes;
  }
}

// A file that cannot be deleted (a reader denies deletion) stays as it was:
// its name, bytes and attributes.
TEST(WindowsFiles, AFileThatCannotBeRemovedKeepsItsAttributes) {
  Folder folder;
  const std::string path = folder.File("response.json");
  WriteFileAtomic(path, "old");
  const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(PathOf(path).c_str(), attributes));
  const HANDLE reader = HoldOpen(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteRegularFile(path));
  CloseHandle(reader);
  EXPECT_EQ(GetFileAttributesW(PathOf(path).c_str()) & (attributes | FILE_ATTRIBUTE_NORMAL), attributes);
  EXPECT_EQ(ReadAllBytes(path), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"});
}

// Hidden and system flags (and read-only) stay with the name whether the
// new bytes come by rename or, under a reader that shares writing, in place.
TEST(WindowsFiles, AReplacementKeepsTheReplacedFilesAttributes) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const bool held : {false, true}) {
    Folder folder;
    const std::string path = folder.File("response.json");
    WriteFileAtomic(path, "old");
    ASSERT_TRUE(SetFileAttributesW(PathOf(path).c_str(), kKept));
    const HANDLE reader = held ? HoldOpen(path, FILE_SHARE_READ | FILE_SHARE_WRITE) : INVALID_HANDLE_VALUE;
    EXPECT_NO_THROW(WriteFileAtomic(path, "new")) << held;
    if (held) CloseHandle(reader);
    EXPECT_EQ(GetFileAttributesW(PathOf(path).c_str()) & kKept, kKept) << held;
    EXPECT_EQ(ReadAllBytes(path), "new") << held;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"response.json"}) << held;
    MakeWritable(path);
  }
  Folder folder;
  const std::string fresh = folder.File("new.json");
  WriteFileAtomic(fresh, "{}");
  EXPECT_EQ(GetFileAttributesW(PathOf(fresh).c_str()) & kKept, 0u);
}

// wine makes neither links that Windows programs can open nor cloud
// placeholders: the tags Windows reports decide. Only a name surrogate is a
// link (removed never, replaced itself, never written through); a OneDrive
// placeholder or a deduplicated file is a file to remove or replace.
TEST(WindowsFiles, OnlyNameSurrogatesAreLinks) {
  struct Case {
    DWORD attributes;
    DWORD tag;
    bool link;
    const char* what;
  };
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0, false, "a plain file"},
      {kReparse, IO_REPARSE_TAG_SYMLINK, true, "a symbolic link"},
      {kReparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, true, "a junction"},
      {kReparse, 0x8000001Bu, false, "an app execution alias"},
      {kReparse, IO_REPARSE_TAG_CLOUD, false, "a cloud placeholder"},
      {kReparse | 0x80000, IO_REPARSE_TAG_CLOUD_3, false, "a OneDrive file kept on the device"},
      {kReparse, IO_REPARSE_TAG_DEDUP, false, "a deduplicated file"},
      {kReparse, IO_REPARSE_TAG_WOF, false, "a compressed system file"},
      {FILE_ATTRIBUTE_ARCHIVE, IO_REPARSE_TAG_SYMLINK, false, "a tag without the reparse attribute"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLink(c.attributes, c.tag), c.link) << c.what;
}

// wine keeps no access list of a file but the one its Unix mode gives: which
// lists go with the file that replaces it is decided on descriptors.
TEST(WindowsFiles, AnAccessListOfTheFilesOwnGoesWithIt) {
  struct Case {
    const wchar_t* descriptor;
    bool own;
  };
  const Case cases[] = {
      {L"D:P(A;;FR;;;WD)(A;;FA;;;BA)", true},        // protected from inheritance
      {L"D:(A;ID;FA;;;SY)(A;;FR;;;WD)", true},       // an explicit entry beside inherited ones
      {L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", false},  // only the folder's
      {L"O:BA", false},                              // none given
  };
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptor, SDDL_REVISION_1, &descriptor, nullptr))
        << win32::Narrow(c.descriptor);
    EXPECT_EQ(HasOwnAccessList(descriptor), c.own) << win32::Narrow(c.descriptor);
    LocalFree(descriptor);
  }
  // A null list (open to all) stays one; wine reads "D:NO_ACCESS_CONTROL" as
  // no list at all, so it is made here.
  SECURITY_DESCRIPTOR open_to_all{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE));
  EXPECT_TRUE(HasOwnAccessList(&open_to_all));
}

// Sets the process's current folder for its life.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path) : old_(fs::current_path()) { fs::current_path(PathOf(path)); }
  ~CurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Past MAX_PATH is decided by the absolute path: a short relative name in a
// deep current folder is a long path. wine takes long paths without the
// "\\?\" form, Windows does not: the form is checked, the write shown.
TEST(WindowsFiles, AShortRelativePathInADeepFolderIsReachedAsALongPath) {
  Folder folder;
  const std::string base = folder.File("");
  const size_t base_length = PathOf(base).wstring().size();
  ASSERT_LT(base_length + 20, 240u);
  const std::string deep = base + std::string(240 - base_length, 'd');
  fs::create_directories(PathOf(deep));
  const CurrentFolder current(deep);
  const std::string relative(30, 'r');
  const std::wstring system = win32::SystemPath(relative);
  EXPECT_TRUE(system.starts_with(LR"(\\?\)") && system.ends_with(L"\\" + win32::Wide(relative)))
      << win32::Narrow(system);
  EXPECT_GT(system.size(), size_t{MAX_PATH});
  EXPECT_EQ(win32::SystemPath("short"), L"short");
  WriteFileAtomic(relative, "1");
  WriteFileAtomic(relative, "22");
  EXPECT_EQ(ReadAllBytes(deep + "\\" + relative), "22");
  EXPECT_EQ(std::distance(fs::directory_iterator(PathOf(deep)), {}), 1);  // no temporary file
}

#else
// ---------------------------------------------------------------------------
// POSIX only: modes, links, FIFOs and devices.

using tarnvex::testing::ReadAvailable;
using tarnvex::testing::ScopedUmask;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A careful editor's save: the file keeps its mode; a new one gets the umask's.
TEST(WriteFileAtomic, KeepsTheModeOfTheFileItReplacesAndGivesANewOneTheUmasks) {
  TempDir dir;
  const std::string kept = dir.File("kept.json");
  WriteFileAtomic(kept, "old");
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    ::chmod(kept.c_str(), mode);
    WriteFileAtomic(kept, "new");
    EXPECT_EQ(ModeOf(kept) & 07777, mode) << std::oct << mode;
  }
  for (const mode_t mask : {077, 022, 002}) {
    ScopedUmask umask(mask);
    const std::string fresh = dir.File("new" + std::to_string(mask));
    WriteFileAtomic(fresh, "x");
    EXPECT_EQ(ModeOf(fresh) & 07777, 0666 & ~mask) << std::oct << mask;
  }
}

// A link stays a link and its target gets the bytes, through a chain and
// relative links too; the replacement is still whole (a new file there).
TEST(WriteFileAtomic, ThroughASymlinkReplacesTheTargetAndKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  WriteFile(dir.File("real/out.json"), "old");
  ASSERT_EQ(::symlink("real/out.json", dir.File("first").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("first").c_str(), dir.File("second").c_str()), 0);
  ASSERT_EQ(::symlink("real/new.json", dir.File("dangling").c_str()), 0);
  WriteFileAtomic(dir.File("second"), "via two links");
  WriteFileAtomic(dir.File("dangling"), "created");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("first"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("second"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("dangling"))));
  EXPECT_EQ(ReadAllBytes(dir.File("real/out.json")), "via two links");
  EXPECT_EQ(ReadAllBytes(dir.File("real/new.json")), "created");
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  EXPECT_THROW(WriteFileAtomic(dir.File("loop"), "x"), EFCreateError);
}

// In a sticky world-writable folder (as /tmp) a link that belongs to someone
// else is not followed: a planted link cannot make a privileged run write
// over another file. The folder's owner's links are followed.
TEST(WriteFileAtomic, DoesNotFollowAnotherUsersLinkInAStickyWorldWritableFolder) {
  if (::geteuid() != 0) TARNVEX_CANNOT_RUN("needs root to give a link another owner");
  TempDir dir;
  const std::string shared = dir.File("tmp");
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  WriteFile(dir.File("victim"), "precious");
  const std::string planted = shared + "/response.json";
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), 4242, 4242), 0);
  EXPECT_THROW(WriteFileAtomic(planted, "overwritten"), EFCreateError);
  EXPECT_EQ(ReadAllBytes(dir.File("victim")), "precious");
  EXPECT_TRUE(S_ISLNK(ModeOf(planted)));
  // The folder's owner (root here) may follow its own links.
  ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
  WriteFileAtomic(planted, "mine");
  EXPECT_EQ(ReadAllBytes(dir.File("victim")), "mine");
}

// A name with a backslash is one name: a link so named is followed from its
// own folder, and the temporary file sits beside the target, not in a
// folder whose name ends at the backslash.
TEST(WriteFileAtomic, ABackslashIsPartOfTheName) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("a\\"));
  WriteFile(dir.File("target.json"), "old");
  ASSERT_EQ(::symlink("target.json", dir.File("a\\b.json").c_str()), 0);
  WriteFileAtomic(dir.File("a\\b.json"), "through the link");
  WriteFileAtomic(dir.File("a\\t.json"), "beside it");
  EXPECT_EQ(ReadAllBytes(dir.File("target.json")), "through the link");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("a\\b.json"))));
  EXPECT_EQ(ReadAllBytes(dir.File("a\\t.json")), "beside it");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("a\\")));
}

// A shared folder as /tmp: sticky, writable by others. What another user left
// there is not ours to write, replace or delete (the kernel's
// protected_fifos and protected_regular at 2), unless the folder's owner
// owns it; outside such folders, and for our own files, nothing changes.
TEST(WriteFileAtomic, LeavesAnotherUsersFileOrFifoInASharedStickyFolder) {
  if (::geteuid() != 0) TARNVEX_CANNOT_RUN("needs root to give files another owner");
  constexpr uid_t kOther = 4242;
  struct Row {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    bool fifo;
    uid_t file_owner;
    bool ours;  // written (or replaced) and deletable
  };
  const Row rows[] = {
      {"another user's file in a sticky world-writable folder", 01777, 0, false, kOther, false},
      {"another user's FIFO in a sticky world-writable folder", 01777, 0, true, kOther, false},
      {"another user's file in a sticky group-writable folder", 01770, 0, false, kOther, false},
      {"our own file in a sticky world-writable folder", 01777, 0, false, 0, true},
      {"the folder owner's file", 01777, kOther, false, kOther, true},
      {"another user's file in a folder without the sticky bit", 0777, 0, false, kOther, true},
      {"another user's file in a sticky folder only we write", 01755, 0, false, kOther, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::string shared = dir.File("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), row.folder_mode), 0);
    ASSERT_EQ(::chown(shared.c_str(), row.folder_owner, row.folder_owner), 0);
    const std::string planted = shared + "/response.json";
    int reader = -1;
    if (row.fifo) {
      ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0);
      reader = ::open(planted.c_str(), O_RDONLY | O_NONBLOCK);
    } else {
      WriteFile(planted, "theirs");
      ::chmod(planted.c_str(), 0666);
    }
    ASSERT_EQ(::lchown(planted.c_str(), row.file_owner, row.file_owner), 0);
    if (row.ours) {
      EXPECT_NO_THROW(WriteFileAtomic(planted, "response"));
      EXPECT_EQ(ReadAllBytes(planted), "response");
      EXPECT_TRUE(DeleteRegularFile(planted));
      continue;
    }
    EXPECT_THROW(WriteFileAtomic(planted, "response"), EFCreateError);
    EXPECT_FALSE(DeleteRegularFile(planted));
    struct stat after {};
    ASSERT_EQ(::lstat(planted.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, kOther);
    if (row.fifo) {
      DeliverStreamWrites(500);
      char byte;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO received the response";
      ::close(reader);
    } else {
      EXPECT_EQ(ReadAllBytes(planted), "theirs");
    }
  }
}

double SecondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A stream cannot take a write back: a FIFO or device gets the last bytes it
// was given, once, when DeliverStreamWrites runs at the end, and is never
// replaced by a regular file. That one write never waits past its time and
// never costs the process its life.
TEST(WriteFileAtomic, AStreamGetsOnlyTheLastBytesOnceAtTheEnd) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  WriteFileAtomic(fifo, "placeholder");
  WriteFileAtomic(fifo, "answer");
  EXPECT_EQ(ReadAvailable(reader), "");
  DeliverStreamWrites(1000);
  EXPECT_EQ(ReadAvailable(reader), "answer");
  DeliverStreamWrites(1000);  // once
  EXPECT_EQ(ReadAvailable(reader), "");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  ::close(reader);

  // No reader at the end: nothing to wait for.
  WriteFileAtomic(fifo, "nobody reads");
  EXPECT_LT(SecondsOf([] { DeliverStreamWrites(5000); }), 4.0);

  // A reader that stops reading: the write gives up at its time.
  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  WriteFileAtomic(fifo, "no room");
  EXPECT_LT(SecondsOf([] { DeliverStreamWrites(300); }), 4.0);
  EXPECT_EQ(ReadAvailable(reader).find("no room"), std::string::npos);

  // A reader that leaves while the write goes on costs the write (EPIPE),
  // not the process (SIGPIPE).
  WriteFileAtomic(fifo, std::string(1 << 20, 'y'));
  std::thread leaving([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(reader);
  });
  DeliverStreamWrites(2000);
  leaving.join();

  // Swapped between the look and the write: the other FIFO gets nothing.
  WriteFileAtomic(fifo, "for the first");
  ASSERT_EQ(::rename(fifo.c_str(), dir.File("swapped").c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  DeliverStreamWrites(1000);
  EXPECT_EQ(ReadAvailable(reader), "");
  ::close(reader);

  // Swapped for a link to another FIFO: the last step is not followed.
  const std::string elsewhere = dir.File("elsewhere");
  ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
  reader = ::open(elsewhere.c_str(), O_RDONLY | O_NONBLOCK);
  WriteFileAtomic(fifo, "for the first");
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), fifo.c_str()), 0);
  DeliverStreamWrites(1000);
  EXPECT_EQ(ReadAvailable(reader), "");
  ::close(reader);

  if (::geteuid() != 0) TARNVEX_CANNOT_RUN("needs root to make device nodes");
  const std::string null_device = dir.File("null");
  const std::string block_device = dir.File("block");
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(block_device.c_str(), S_IFBLK | 0600, ::makedev(7, 200)), 0);
  WriteFileAtomic(null_device, "discarded");
  DeliverStreamWrites(1000);
  EXPECT_TRUE(S_ISCHR(ModeOf(null_device)));
  EXPECT_THROW(WriteFileAtomic(block_device, "x"), EFCreateError);
  EXPECT_TRUE(S_ISBLK(ModeOf(block_device)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5);  // no temporary file left
}

TEST(DeleteRegularFile, LeavesAFifo) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(DeleteRegularFile(dir.File("fifo")));
  EXPECT_TRUE(S_ISFIFO(ModeOf(dir.File("fifo"))));
}

#endif

}  // namespace
}  // namespace tarnvex::files
