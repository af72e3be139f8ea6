#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/ci.h"
#include "tests/support/process.h"

namespace tarnvex::files {
namespace {

using tarnvex::testing::PathExists;
using tarnvex::testing::TempDir;
using tarnvex::testing::WriteFile;

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("out.json");
  WriteFileAtomic(path, "a much longer first content");
  WriteFileAtomic(path, "{}");
  EXPECT_EQ(ReadAllBytes(path), "{}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomic, ReplacesAReadOnlyFile) {
  TempDir dir;
  const std::string path = dir.File("shot.png");
  WriteFileAtomic(path, "old");
  ::chmod(path.c_str(), 0444);
  WriteFileAtomic(path, "new");
  EXPECT_EQ(ReadAllBytes(path), "new");
}

TEST(WriteFileAtomic, FailsOnEmptyPathAndMissingFolder) {
  TempDir dir;
  EXPECT_THROW(WriteFileAtomic("", "x"), EFCreateError);
  EXPECT_THROW(WriteFileAtomic(dir.File("missing/out.json"), "x"), EFCreateError);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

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

// A device or FIFO is written into, never replaced by a regular file; a
// folder or a block device gets nothing.
TEST(WriteFileAtomic, WritesIntoADeviceOrFifoAndRefusesFoldersAndBlockDevices) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[64];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    ::close(fd);
  });
  // Once the reader has it open, the write goes in.
  for (int i = 0; i < 200; ++i) {
    try {
      WriteFileAtomic(fifo, "through the pipe");
      break;
    } catch (const EFCreateError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  // No reader: refused at once rather than waiting for one.
  EXPECT_THROW(WriteFileAtomic(fifo, "nobody reads"), EFCreateError);
  // A reader that leaves before the end costs the write, not the process
  // (SIGPIPE would end it).
  std::thread leaving_reader([&] { ::close(::open(fifo.c_str(), O_RDONLY)); });
  const std::string big(1 << 20, 'x');
  std::string error;
  for (int i = 0; i < 500 && error.find(std::strerror(EPIPE)) == std::string::npos; ++i) {
    try {
      WriteFileAtomic(fifo, big);
    } catch (const EFCreateError& refused) {
      error = refused.Message();  // no reader yet, until it opens
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  leaving_reader.join();
  EXPECT_NE(error.find(std::strerror(EPIPE)), std::string::npos) << error;

  EXPECT_THROW(WriteFileAtomic(dir.path(), "x"), EFCreateError);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
  if (::geteuid() != 0) TARNVEX_CANNOT_RUN("needs root to make device nodes");
  const std::string null_device = dir.File("null");
  const std::string block_device = dir.File("block");
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(block_device.c_str(), S_IFBLK | 0600, ::makedev(7, 200)), 0);
  WriteFileAtomic(null_device, "discarded");
  EXPECT_TRUE(S_ISCHR(ModeOf(null_device)));
  EXPECT_THROW(WriteFileAtomic(block_device, "x"), EFCreateError);
  EXPECT_TRUE(S_ISBLK(ModeOf(block_device)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // no temporary file left
}

// Every legal name can be written: the temporary name is never longer than
// the longest one the folder takes.
TEST(WriteFileAtomic, WritesNamesUpToTheLongestTheFolderTakes) {
  TempDir dir;
  for (const size_t length : {1, 200, 247, 248, 254, 255}) {
    const std::string path = dir.File(std::string(length, 'n'));
    WriteFileAtomic(path, "x");
    EXPECT_EQ(ReadAllBytes(path), "x") << length;
  }
  // A name cut for the temporary file keeps whole UTF-8 characters.
  std::string accented_name;
  for (int i = 0; i < 127; ++i) accented_name += "é";  // 254 bytes
  const std::string accented = dir.File(accented_name);
  WriteFileAtomic(accented, "x");
  EXPECT_EQ(ReadAllBytes(accented), "x");
}

TEST(DeleteRegularFile, DeletesOnlyARegularFileItself) {
  TempDir dir;
  WriteFile(dir.File("file"), "x");
  WriteFile(dir.File("target"), "x");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_TRUE(DeleteRegularFile(dir.File("file")));
  EXPECT_FALSE(PathExists(dir.File("file")));
  for (const char* kept : {"link", "fifo", "folder", "missing"})
    EXPECT_FALSE(DeleteRegularFile(dir.File(kept))) << kept;
  EXPECT_FALSE(DeleteRegularFile(""));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("link"))));
  EXPECT_TRUE(PathExists(dir.File("target")));
}

TEST(SameFile, ComparesFilesNotSpellings) {
  TempDir dir;
  WriteFile(dir.File("a"), "x");
  WriteFile(dir.File("b"), "x");
  ASSERT_EQ(::symlink(dir.File("a").c_str(), dir.File("link").c_str()), 0);
  EXPECT_TRUE(SameFile(dir.File("a"), dir.File("a")));
  EXPECT_TRUE(SameFile(dir.File("a"), dir.path() + "/./a"));
  EXPECT_TRUE(SameFile(dir.File("a"), dir.File("link")));
  EXPECT_FALSE(SameFile(dir.File("a"), dir.File("b")));
  EXPECT_FALSE(SameFile(dir.File("a"), dir.File("missing")));
  EXPECT_FALSE(SameFile("", ""));
}

TEST(FileExists, IsTrueOnlyForRegularFiles) {
  TempDir dir;
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.File("none")));
  WriteFileAtomic(dir.File("f"), "");
  EXPECT_TRUE(FileExists(dir.File("f")));
  EXPECT_THROW(ReadAllBytes(dir.path()), EFOpenError);
}

}  // namespace
}  // namespace tarnvex::files
