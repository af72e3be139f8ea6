#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files_system.h"
#include "platform/random.h"

namespace tarnvex::files {
namespace {

// Longest file name the usual Linux file systems take (NAME_MAX).
constexpr size_t kNameMax = 255;
// Links followed in a row before the write counts as a loop (as the kernel's).
constexpr int kMaxLinks = 40;
constexpr int kTemporaryAttempts = 100;

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void ThrowCreate(const std::string& path, int error) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + ErrorText(error));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The kernel's protected_symlinks rule: in a sticky world-writable folder (the
// system's temporary folder) a link is followed only by its owner or when the
// folder's owner owns it, so a planted link cannot redirect a privileged write.
bool MayFollow(const std::string& link, const struct stat& link_status) {
  struct stat folder {};
  const std::string folder_path = FolderOf(link).empty() ? "." : FolderOf(link);
  if (::stat(folder_path.c_str(), &folder) != 0) return false;
  const bool shared_sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared_sticky || link_status.st_uid == ::geteuid() || link_status.st_uid == folder.st_uid;
}

// Where the link points, relative links taken from the link's own folder.
std::string LinkTarget(const std::string& link, const std::string& shown) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) ThrowCreate(shown, errno);
  target.resize(static_cast<size_t>(n));
  return target.starts_with('/') ? target : FolderOf(link) + target;
}

// ".<name>.<6 random characters>", the name shortened where that would make
// the temporary name longer than any name the folder takes, so that it fits
// wherever the target's name fits.
std::string TemporaryPath(const std::string& path, Random& random) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kSuffix = 6;
  constexpr size_t kAdded = 2 + kSuffix;
  const std::string folder = FolderOf(path);
  std::string name = path.substr(folder.size());
  if (name.size() + kAdded > kNameMax) {
    size_t keep = name.size() - kAdded;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // whole characters
    name.resize(keep);
  }
  std::string temp = folder + "." + name + ".";
  for (size_t i = 0; i < kSuffix; ++i) temp += kLetters[random.Draw(sizeof kLetters - 1)];
  return temp;
}

// A new temporary file beside the target, created with 0666 so that the
// umask gives a new response file its usual mode.
int CreateTemporary(const std::string& path, std::string& temp) {
  Random random;
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
    temp = TemporaryPath(path, random);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    error = errno;
  }
  ThrowCreate(path, error);
}

// Gives the temporary file what the file it replaces had: its mode and, where
// we may set it, its owner. 0 or the error.
int KeepAttributes(int fd, const struct stat& existing) {
  if (::fchmod(fd, existing.st_mode & 07777) != 0) return errno;
  if (existing.st_uid != ::geteuid()) (void)!::fchown(fd, existing.st_uid, existing.st_gid);
  return 0;
}

// A regular file (or none) is replaced through a temporary file.
void ReplaceRegular(const std::string& shown, const std::string& path, std::string_view bytes,
                    const struct stat* existing) {
  std::string temp;
  const int fd = CreateTemporary(path, temp);
  int error = WriteAll(fd, bytes) ? 0 : errno;
  if (error == 0 && existing) error = KeepAttributes(fd, *existing);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    ThrowCreate(shown, error);
  }
}

// While it lives, a FIFO reader that goes away costs this thread's write an
// EPIPE instead of costing the process its life (SIGPIPE).
class BrokenPipeAsError {
 public:
  BrokenPipeAsError() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~BrokenPipeAsError() {
    // Takes back the signal our write raised, not one raised before.
    if (!already_pending_) {
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  BrokenPipeAsError(const BrokenPipeAsError&) = delete;
  BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool already_pending_ = false;
};

// A character device or a FIFO receives the bytes; replacing it would put a
// regular file where the system (or a reader) expects the device.
void WriteInPlace(const std::string& shown, const std::string& path, std::string_view bytes) {
  // Non-blocking open: a FIFO without a reader fails at once instead of
  // holding the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowCreate(shown, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool written;
  int error;
  {
    const BrokenPipeAsError guard;
    written = WriteAll(fd, bytes);
    error = errno;
  }
  ::close(fd);
  if (!written) ThrowCreate(shown, error);
}

void WriteResolved(const std::string& shown, const std::string& path, std::string_view bytes, int links_left) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) ThrowCreate(shown, errno);
    ReplaceRegular(shown, path, bytes, nullptr);
  } else if (S_ISLNK(st.st_mode)) {
    if (links_left == 0) ThrowCreate(shown, ELOOP);
    if (!MayFollow(path, st)) ThrowCreate(shown, EACCES);
    WriteResolved(shown, LinkTarget(path, shown), bytes, links_left - 1);
  } else if (S_ISREG(st.st_mode)) {
    ReplaceRegular(shown, path, bytes, &st);
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    WriteInPlace(shown, path, bytes);
  } else {
    ThrowCreate(shown, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);  // a block device, a socket
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void MakeWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

std::string ReadAllBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = fd < 0 ? errno : EISDIR;
    if (fd >= 0) ::close(fd);
    throw EFOpenError("Cannot open file \"" + path + "\". " + ErrorText(error));
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      if (n < 0) throw EFOpenError("Cannot open file \"" + path + "\". " + ErrorText(error));
      return bytes;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

void ReplaceContents(const std::string& path, std::string_view bytes) {
  if (path.empty()) ThrowCreate(path, ENOENT);
  WriteResolved(path, path, bytes, kMaxLinks);
}

}  // namespace tarnvex::files
