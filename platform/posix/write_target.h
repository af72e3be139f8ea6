#pragma once
// For platform/posix only: where a write to a path would land, looked at the
// way the kernel's protections (fs.protected_symlinks, fs.protected_fifos and
// fs.protected_regular at 2) would have it, whether the system enforces them
// or not. The response writer and the run trace share these rules. What they
// guard against, exactly:
// - a symbolic link another user planted in a shared sticky folder (such as
//   /tmp) is not followed, so it cannot send our bytes into a file it names;
// - another user's FIFO or regular file in such a folder is neither written,
//   replaced nor removed, so a planted name cannot read our responses;
// - a regular file written in place (the trace, appended) that has more than
//   one name is written only when it is ours and the run is not privileged:
//   a planted hard link to a file of someone else, or to a system file root
//   owns, cannot take our bytes;
// - what was opened is what was looked at (no swap in between).
// A response file is replaced by a rename, never written in place, so a hard
// link at its name keeps the old contents under its other names.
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
// can follow), and checks that what was opened is what was looked at (an
// existing regular file: with one name, or ours in an unprivileged run), or,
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
