#pragma once
// File operations on UTF-8 paths. Response and screenshot files are replaced
// atomically: the bytes go to a temporary file in the target's folder, which
// is then renamed over the target, so a reader never sees a half-written file.
// The replacement keeps what the user had there: a file keeps its mode, a
// symlink stays a link and on Linux its target is replaced. A stream (a
// FIFO, a character device, or what /dev/stdout and /dev/fd/N name, opened
// by the kernel as the shell's "> /dev/stdout" would) is written into once,
// with the last bytes it was given, when DeliverStreamWrites runs at the end.
// On Linux, in a sticky folder others may write (/tmp), another user's link,
// FIFO or regular file is never followed, written or replaced. The temporary
// name fits wherever the target's fits. On
// Windows the rename has POSIX semantics where the system has them (readers
// that share deletion do not stop it), a target held by a reader that shares
// writing is written in place, one held otherwise is retried for about a
// second, the new file keeps the replaced one's attributes (read-only,
// hidden, system) and its own access list and owner (an owner needs a
// privilege: without it the trace says so), a link (a name surrogate: a
// symbolic link, a junction) is replaced itself and never written through
// (its target stays as it was), any other reparse point (a OneDrive
// placeholder) is a file, and paths of MAX_PATH characters and more are
// reached; the temporary file never stays behind.
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace tarnvex::files {

// The runtime's file-stream errors.
TARNVEX_EXCEPTION(EFileStreamError, Exception);
TARNVEX_EXCEPTION(EFOpenError, EFileStreamError);    // "Cannot open file \"%s\". %s"
TARNVEX_EXCEPTION(EFCreateError, EFileStreamError);  // "Cannot create file \"%s\". %s"

// The folder part of a path: everything up to and including its last "/"
// (on Windows also "\" and a drive's ":"); empty when it has none.
std::string FolderOf(const std::string& path);
// True for an existing regular file (a folder does not count).
bool FileExists(const std::string& path);
// Deletes a file; false when it could not be deleted.
bool DeleteFile(const std::string& path);
// Deletes `path` only when it is a regular file itself (never a link, device,
// FIFO or folder) and one WriteFileAtomic may replace; false when nothing was
// deleted. Its name is free at once, even while a reader holds the file (on
// Windows one that shares deletion).
bool DeleteRegularFile(const std::string& path);
// True when both paths name one existing file, however they are spelled
// (links followed).
bool SameFile(const std::string& a, const std::string& b);
// Clears read-only flags: the file becomes writable by its owner (on Windows
// its attributes are reset).
void MakeWritable(const std::string& path);
// All bytes of a file; EFOpenError when it cannot be read.
std::string ReadAllBytes(const std::string& path);
// Replaces the file at `path` with `bytes` atomically; EFCreateError when the
// path is empty, its folder is missing or not writable, it is a folder, a
// block device or a socket, or it is a link, FIFO or regular file in a sticky
// folder that others may write and that neither we nor the folder's owner
// own (the kernel's protected_symlinks, protected_fifos, protected_regular).
// A new file gets the umask's mode (0666 & ~umask). A stream only keeps the
// bytes for DeliverStreamWrites.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// Writes each stream's last bytes into it, within `timeout_ms` for all of
// them (a FIFO without a reader, or one that stops reading, gets nothing or
// part); failures go to the run trace. Called once, as the process ends.
void DeliverStreamWrites(int timeout_ms);
// Waits (at most `timeout_ms`) for a write in progress on another thread to
// finish, then keeps further writes from starting. Called just before the
// process ends so that no temporary file is left behind.
void BlockFileWrites(int timeout_ms);

}  // namespace tarnvex::files
