#pragma once
// For platform/posix only: where a write to a path would land, looked at the
// way the kernel's protections (fs.protected_symlinks, fs.protected_fifos and
// fs.protected_regular at 2) would have it, so that a file another user
// planted in a shared folder such as /tmp cannot redirect or read a
// privileged run's writes, whether the system enforces them or not. The
// response writer and the run trace share these rules.
#include <sys/stat.h>

#include <string>

namespace tarnvex::files::posix {

struct WriteTarget {
  enum class Kind {
    kMissing,     // nothing there yet: a new regular file
    kRegular,     // an existing regular file
    kStream,      // a FIFO or a character device, written into
    kKernelLink,  // a /proc magic link (/dev/stdout, /dev/fd/N): only the kernel can follow it
  };
  Kind kind = Kind::kMissing;
  std::string path;       // the last name looked at: a link's final target
  struct stat status {};  // as looked at (lstat) where something exists
};

// Follows the links that may be followed; raises EFCreateError (naming
// `shown`) for a loop, a link or file the protections refuse, a folder, a
// block device or a socket.
WriteTarget ResolveWriteTarget(const std::string& path, const std::string& shown);

// fs.protected_fifos and fs.protected_regular at 2: in a sticky folder that
// others may write, an existing FIFO or regular file is ours to write,
// replace or delete only when we or the folder's owner own it.
bool MayWriteExisting(const std::string& path, const struct stat& status);

// Opens `target` for writing with `flags` (O_WRONLY and the like) without
// following a link in the last step (but a magic link, which only the kernel
// can follow), and checks that what was opened is what was looked at, or,
// for a name that did not exist, a new file of this user. The descriptor, or
// -1 with errno set.
int OpenResolved(const WriteTarget& target, int flags, mode_t create_mode);

// The number of the descriptor of this process that a kernel link names
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N and their kin), or -1 for any
// other target.
int OwnDescriptor(const WriteTarget& target);

// The errno-style text of `error`.
std::string ErrorText(int error);
// EFCreateError "Cannot create file "<shown>". <text of error>".
[[noreturn]] void ThrowCreate(const std::string& shown, int error);

}  // namespace tarnvex::files::posix
