#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/files_system.h"
#include "platform/posix/write_target.h"
#include "platform/random.h"
#include "platform/trace.h"

namespace tarnvex::files {
namespace {

using posix::ErrorText;
using posix::ThrowCreate;
using posix::WriteTarget;

// Longest file name the usual Linux file systems take (NAME_MAX).
constexpr size_t kNameMax = 255;
constexpr int kTemporaryAttempts = 100;

using Clock = std::chrono::steady_clock;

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

// Streams (a FIFO, a character device, what /dev/stdout names) cannot take
// a response back: a reader would get the placeholder and then the answer,
// or only the placeholder. Each keeps the last bytes it was given until the
// run ends (DeliverStreamWrites).
struct HeldWrite {
  std::string shown;
  WriteTarget target;
  std::string bytes;
};

std::mutex held_mutex;
std::vector<HeldWrite> held_writes;

void HoldForTheEnd(const std::string& shown, const WriteTarget& target, std::string_view bytes) {
  std::lock_guard lock(held_mutex);
  for (HeldWrite& held : held_writes) {
    if (held.shown == shown) {
      held.target = target;
      held.bytes.assign(bytes);
      return;
    }
  }
  held_writes.push_back({shown, target, std::string(bytes)});
}

// Writes without ever blocking past `deadline`: a reader that stops
// reading costs the bytes, not the run's end. `write_some` makes one write
// that does not block.
template <typename WriteSome>
bool WriteAllUntil(int fd, std::string_view bytes, Clock::time_point deadline, WriteSome&& write_some) {
  while (!bytes.empty()) {
    const ssize_t n = write_some(bytes);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd writable{fd, POLLOUT, 0};
    if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) == 0) {
      errno = ETIMEDOUT;
      return false;
    }
  }
  return true;
}

// How one write to the stream's descriptor is kept from blocking.
enum class WriteMode {
  kAsOpened,   // our own non-blocking open, or a regular file
  kSocket,     // a send that says it would block
  kPolledPipe  // the caller's pipe, terminal or device, maybe blocking
};

// One write that cannot block. A pipe that polls writable takes PIPE_BUF
// bytes without blocking.
ssize_t WriteSome(int fd, std::string_view bytes, WriteMode mode) {
  switch (mode) {
    case WriteMode::kAsOpened: return ::write(fd, bytes.data(), bytes.size());
    case WriteMode::kSocket: return ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    case WriteMode::kPolledPipe: break;
  }
  pollfd writable{fd, POLLOUT, 0};
  if (::poll(&writable, 1, 0) == 0) {
    errno = EAGAIN;
    return -1;
  }
  return ::write(fd, bytes.data(), std::min(bytes.size(), size_t{PIPE_BUF}));
}

// A descriptor the caller gave us (/dev/stdout and its kin) is written
// through a duplicate, whatever it is: a socket cannot be opened by name,
// and a file opened for appending (">>") must be appended to. A file opened
// otherwise is written from its start, as the shell's "> /dev/stdout" does.
// The duplicate shares the caller's blocking mode, so a pipe or socket takes
// what it has room for at a time, never more.
int DuplicateForWriting(int own_fd, WriteMode& mode) {
  const int fd = ::fcntl(own_fd, F_DUPFD_CLOEXEC, 0);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return -1;
  }
  mode = S_ISSOCK(st.st_mode)  ? WriteMode::kSocket
         : S_ISREG(st.st_mode) ? WriteMode::kAsOpened
                               : WriteMode::kPolledPipe;
  const int flags = ::fcntl(fd, F_GETFL);
  if (S_ISREG(st.st_mode) && !(flags & O_APPEND) && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Non-blocking open: a FIFO without a reader fails at once instead of
// holding the run.
void WriteStream(const HeldWrite& held, Clock::time_point deadline) {
  const int own_fd = posix::OwnDescriptor(held.target);
  WriteMode mode = WriteMode::kAsOpened;
  const int fd =
      own_fd >= 0 ? DuplicateForWriting(own_fd, mode) : posix::OpenResolved(held.target, O_WRONLY | O_NONBLOCK, 0);
  if (fd < 0) ThrowCreate(held.shown, errno);
  bool written;
  int error;
  {
    const BrokenPipeAsError guard;
    written = WriteAllUntil(fd, held.bytes, deadline, [&](std::string_view rest) { return WriteSome(fd, rest, mode); });
    error = errno;
  }
  ::close(fd);
  if (!written) ThrowCreate(held.shown, error);
}

}  // namespace

// "\\" is an ordinary character of a name here.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.rfind('/');
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool DeleteRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && posix::MayWriteExisting(path, st) &&
         ::unlink(path.c_str()) == 0;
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
  const WriteTarget target = posix::ResolveWriteTarget(path, path);
  switch (target.kind) {
    case WriteTarget::Kind::kMissing: ReplaceRegular(path, target.path, bytes, nullptr); break;
    case WriteTarget::Kind::kRegular: ReplaceRegular(path, target.path, bytes, &target.status); break;
    case WriteTarget::Kind::kStream:
    case WriteTarget::Kind::kKernelLink: HoldForTheEnd(path, target, bytes); break;
  }
}

void DeliverStreamWrites(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<HeldWrite> writes;
  {
    std::lock_guard lock(held_mutex);
    writes.swap(held_writes);
  }
  for (const HeldWrite& held : writes) {
    try {
      WriteStream(held, deadline);
      trace::Note([&] {
        return held.shown + " received the run's last write, " + std::to_string(held.bytes.size()) + " bytes";
      });
    } catch (const EFCreateError&) {
      trace::Swallowed("the write into " + held.shown);
    }
  }
}

}  // namespace tarnvex::files
