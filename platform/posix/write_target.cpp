#include "platform/posix/write_target.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace tarnvex::files::posix {
namespace {

using Kind = WriteTarget::Kind;

// Links followed in a row before the write counts as a loop (as the kernel's).
constexpr int kMaxLinks = 40;

std::string FolderPath(const std::string& path) {
  const std::string folder = FolderOf(path);
  return folder.empty() ? "." : folder;
}

// Whether `path` sits in a sticky folder that the users named by
// `shared_bits` (S_IWOTH, S_IWGRP) may write, and whom that folder belongs
// to.
bool InSharedStickyFolder(const std::string& path, mode_t shared_bits, uid_t& folder_owner) {
  struct stat folder {};
  if (::stat(FolderPath(path).c_str(), &folder) != 0) return false;
  folder_owner = folder.st_uid;
  return (folder.st_mode & S_ISVTX) && (folder.st_mode & shared_bits);
}

// In such a folder only what we or the folder's owner own is ours to use.
bool OwnedByUsOrTheFolder(const std::string& path, const struct stat& status, mode_t shared_bits) {
  uid_t folder_owner = 0;
  if (!InSharedStickyFolder(path, shared_bits, folder_owner)) return true;
  return status.st_uid == ::geteuid() || status.st_uid == folder_owner;
}

// protected_symlinks: a link in a sticky world-writable folder is followed
// only when we or the folder's owner own it.
bool MayFollow(const std::string& link, const struct stat& status) {
  return OwnedByUsOrTheFolder(link, status, S_IWOTH);
}

// /proc/self/fd/N and its kin name open files, pipes and sockets, not paths:
// reading the link gives "pipe:[…]" or a name that is not the file.
bool IsMagicLink(const std::string& link) {
  struct statfs folder {};
  return ::statfs(FolderPath(link).c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC;
}

// Where the link points, relative links taken from the link's own folder.
std::string LinkTarget(const std::string& link, const std::string& shown) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) ThrowCreate(shown, errno);
  target.resize(static_cast<size_t>(n));
  return target.starts_with('/') ? target : FolderOf(link) + target;
}

// A regular file with another name somewhere may be someone else's file
// under a name planted here (a hard link needs no rights on the file where
// fs.protected_hardlinks is 0): written in place, the bytes would land in
// that file. Only our own such file is written, and never by a privileged
// run, which owns the system's files.
bool MayWriteInPlace(const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || opened.st_nlink <= 1) return true;
  return ::geteuid() != 0 && opened.st_uid == ::geteuid();
}

// The name, once opened, still names what was looked at.
bool IsWhatWasLookedAt(const WriteTarget& target, const struct stat& opened) {
  if (target.kind == Kind::kMissing) return S_ISREG(opened.st_mode) && MayWriteExisting(target.path, opened);
  if (target.kind == Kind::kKernelLink)
    return S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode);
  return opened.st_dev == target.status.st_dev && opened.st_ino == target.status.st_ino && MayWriteInPlace(opened);
}

// "/proc/<pid>/fd" or "/proc/<pid>/task/<tid>/fd" of this process.
bool IsOwnDescriptorFolder(const std::string& folder) {
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (folder == own + "/fd") return true;
  const std::string task = own + "/task/";
  return folder.starts_with(task) && folder.ends_with("/fd") &&
         folder.find_first_not_of("0123456789", task.size()) == folder.size() - 3;
}

}  // namespace

int OwnDescriptor(const WriteTarget& target) {
  if (target.kind != Kind::kKernelLink) return -1;
  char folder[PATH_MAX];
  if (!::realpath(FolderPath(target.path).c_str(), folder) || !IsOwnDescriptorFolder(folder)) return -1;
  const std::string name = target.path.substr(FolderOf(target.path).size());
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  return error == std::errc() && end == name.data() + name.size() ? fd : -1;
}

bool MayWriteExisting(const std::string& path, const struct stat& status) {
  // Group-writable sticky folders count too, as at the setting's value 2.
  return OwnedByUsOrTheFolder(path, status, S_IWOTH | S_IWGRP);
}

std::string ErrorText(int error) { return std::strerror(error); }

void ThrowCreate(const std::string& shown, int error) {
  throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(error));
}

WriteTarget ResolveWriteTarget(const std::string& path, const std::string& shown) {
  WriteTarget target;
  target.path = path;
  for (int links = 0;; ++links) {
    if (::lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) ThrowCreate(shown, errno);
      target.kind = Kind::kMissing;
      return target;
    }
    const mode_t mode = target.status.st_mode;
    if (S_ISLNK(mode)) {
      if (IsMagicLink(target.path)) {
        target.kind = Kind::kKernelLink;
        return target;
      }
      if (links == kMaxLinks) ThrowCreate(shown, ELOOP);
      if (!MayFollow(target.path, target.status)) ThrowCreate(shown, EACCES);
      target.path = LinkTarget(target.path, shown);
    } else if (S_ISREG(mode) || S_ISFIFO(mode)) {
      if (!MayWriteExisting(target.path, target.status)) ThrowCreate(shown, EACCES);
      target.kind = S_ISREG(mode) ? Kind::kRegular : Kind::kStream;
      return target;
    } else if (S_ISCHR(mode)) {
      target.kind = Kind::kStream;
      return target;
    } else {
      ThrowCreate(shown, S_ISDIR(mode) ? EISDIR : EINVAL);  // a block device, a socket
    }
  }
}

int OpenResolved(const WriteTarget& target, int flags, mode_t create_mode) {
  flags |= O_CLOEXEC | O_NOCTTY;
  if (target.kind != Kind::kKernelLink) flags |= O_NOFOLLOW;
  if (target.kind == Kind::kMissing) flags |= O_CREAT;
  const int fd = ::open(target.path.c_str(), flags, create_mode);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !IsWhatWasLookedAt(target, opened)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace tarnvex::files::posix
