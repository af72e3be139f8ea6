#pragma once
// For the file layers of platform/posix and platform/win32 only: what each
// system supplies to the part of files.h both share (platform/files.cpp: the
// one write at a time that BlockFileWrites waits for).
#include <string>
#include <string_view>

namespace tarnvex::files {

// WriteFileAtomic's work on this system, called with the write lock held.
void ReplaceContents(const std::string& path, std::string_view bytes);

}  // namespace tarnvex::files
