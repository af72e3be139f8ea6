#pragma once
// For the Windows file layer and its tests: the decisions it takes on what
// the system reports, kept apart so that cases wine cannot produce (cloud
// placeholders, access lists of NTFS) are checked all the same.
#include <windows.h>

namespace tarnvex::files {

// Whether a file with these attributes and reparse tag
// (FileAttributeTagInfo) is a link: only a name surrogate (a symbolic link, a
// junction) is. Any other reparse point (a OneDrive placeholder, a
// deduplicated or compressed file) is the file itself.
bool IsLink(DWORD attributes, DWORD reparse_tag);

// Whether a file's access list is its own, to be carried over to the file
// that replaces it: protected from inheritance, null, or holding an entry
// that was not inherited. One made only of the folder's inherited entries is
// the new file's anyway.
bool HasOwnAccessList(PSECURITY_DESCRIPTOR descriptor);

}  // namespace tarnvex::files
