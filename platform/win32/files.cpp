#include "platform/files.h"

#include <windows.h>
// The A/W macro would rename files::DeleteFile.
#undef DeleteFile
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

#include "platform/files_system.h"
#include "platform/process.h"
#include "platform/trace.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace tarnvex::files {
namespace {

// How long a replacement waits for another process (a reader, a virus
// scanner) to let go of the target before the write counts as failed.
constexpr auto kReplaceRetryFor = std::chrono::milliseconds(1000);
constexpr auto kReplaceRetryStep = std::chrono::milliseconds(20);

// The rename class of Windows 10 1709 and later, which mingw-w64's headers
// declare (with FILE_RENAME_INFO's Flags) only for a newer target version
// than ours: the program still runs on older systems.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// The same for deletion (Windows 10 1607; the flag that leaves a read-only
// attribute alone, 1809).
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

[[noreturn]] void ThrowCreate(const std::string& path, DWORD error) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + win32::ErrorMessage(error));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool Close() {
    if (!Valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the file open as `file` (with FILE_FLAG_OPEN_REPARSE_POINT) is a
// link; false when it cannot be told.
bool IsLinkHandle(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
         IsLink(info.FileAttributes, info.ReparseTag);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

constexpr int kTemporaryAttempts = 100;

// A name beside `path` for a file of our own: ".<name>.<6 hex digits>". A
// name of 8 characters or more loses its last 8 there, so that the name is
// never longer than the target's, counted in UTF-16 units or in UTF-8 bytes
// (a Samba share, wine), and fits wherever the target's fits; a shorter one
// fits anywhere whole. Each call gives another one.
std::wstring TemporaryPath(const std::string& path) {
  constexpr size_t kSuffix = 6;
  constexpr size_t kAdded = 2 + kSuffix;
  const std::string folder = FolderOf(path);
  std::wstring name = win32::Wide(std::string_view(path).substr(folder.size()));
  if (name.size() >= kAdded) {
    size_t keep = name.size() - kAdded;
    if (keep > 0 && IS_LOW_SURROGATE(name[keep])) --keep;  // whole characters
    name.resize(keep);
  }
  static std::atomic<unsigned> counter{0};
  const unsigned mix = static_cast<unsigned>(process::CurrentProcessId()) * 2654435761u + counter++;
  wchar_t suffix[kSuffix + 1];
  std::swprintf(suffix, std::size(suffix), L"%06x", mix & 0xFFFFFFu);
  return win32::SystemPath(folder + win32::Narrow(L"." + name + L"." + suffix));
}

// A new, empty file beside the target, open for writing; its path goes to
// `temp`.
HANDLE CreateTemporary(const std::string& path, std::wstring& temp) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    temp = TemporaryPath(path);
    // DELETE: the finished file is renamed through this handle; READ_CONTROL:
    // its owner is compared with the replaced file's.
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
  }
  ThrowCreate(path, error);
}

// Deletes the temporary file: through its handle while it is open, whose
// DELETE access was granted when it was made (the access list it may have
// taken from the replaced file need not grant it), else by name.
void Discard(Handle& temp_file, const std::wstring& temp) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (temp_file.Valid() &&
      SetFileInformationByHandle(temp_file.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
    temp_file.Close();
    return;
  }
  temp_file.Close();
  DeleteFileW(temp.c_str());
}

// Renames the file open as `file` (with DELETE access) to `to`; `flags` are
// FileRenameInfoEx's, or for FileRenameInfo its ReplaceIfExists, which
// shares their place.
bool RenameHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, DWORD flags, const std::wstring& to) {
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  std::memcpy(buffer.data(), &flags, sizeof flags);
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, to.data(), name_bytes);
  return SetFileInformationByHandle(file, kind, rename, static_cast<DWORD>(buffer.size())) != 0;
}

bool Held(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Renames the temporary file over the target with POSIX semantics (Windows
// 10 1709 and later): the name takes the new file at once even while readers
// that share deletion hold the old one, which they go on reading. Where the
// system or its file system lacks them (the handle is then closed), a classic
// replacing rename, which fails while any handle is open on the target.
DWORD RenameOver(Handle& temp_file, const std::wstring& temp, const std::wstring& target) {
  if (temp_file.Valid()) {
    if (RenameHandle(temp_file.get(), kFileRenameInfoEx,
                     FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS, target)) {
      return 0;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_CALL_NOT_IMPLEMENTED) {
      return error;
    }
    temp_file.Close();  // the classic rename opens the file itself
  }
  if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError();
}

// Writes the bytes into the existing target itself: for a target that a
// reader holds without sharing deletion but sharing writes (the C runtime's
// fopen and _wfopen, Python's open, .NET's with FileShare.ReadWrite), which
// no rename can replace. Not atomic, but the response is not lost. The name
// itself is opened, never what a link there points to: a link is only ever
// replaced, so this gives false for one, as for a target held by a reader
// that denies writers (.NET's File.OpenRead and StreamReader(path) share
// reading only).
bool WriteInPlace(const std::wstring& target, std::string_view bytes) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return file.Valid() && !IsLinkHandle(file.get()) && WriteAll(file.get(), bytes) && SetEndOfFile(file.get()) &&
         file.Close();
}

// Puts the written temporary file in the target's place; while another
// process holds the target, writes into it where the holder allows, else
// retries for a while. 0 or the error that stopped it; the temporary file is
// gone afterwards either way.
DWORD Replace(Handle& temp_file, const std::wstring& temp, const std::wstring& target, std::string_view bytes) {
  const auto end = std::chrono::steady_clock::now() + kReplaceRetryFor;
  for (;;) {
    DWORD error = RenameOver(temp_file, temp, target);
    if (error == 0) {
      // Closed at once: it denies sharing, and a reader may come right away.
      temp_file.Close();
      return 0;
    }
    if (Held(error) && WriteInPlace(target, bytes)) error = 0;
    if (error == 0 || !Held(error) || std::chrono::steady_clock::now() >= end) {
      Discard(temp_file, temp);
      return error;
    }
    std::this_thread::sleep_for(kReplaceRetryStep);
  }
}

// The attributes a replacement carries over: those a user or a program sets,
// not those the system keeps (a reparse point, a placeholder's state, the
// archive flag that tells backups the file changed).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What the file being replaced has, for the file that takes its place, as
// ReplaceFileW keeps it: its attributes, and its access list and owner where
// they are its own. The read-only flag is cleared for the time of the
// replacement, as a rename over a read-only file succeeds on Linux; the
// attributes go to whichever file has the name at the end.
class KeptFromReplaced {
 public:
  explicit KeptFromReplaced(const std::wstring& target) : target_(target) {
    // The name itself: a link's own attributes, never its target's.
    Handle file(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!file.Valid() || !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return;
    }
    exists_ = true;
    attributes_ = info.FileAttributes & kKeptAttributes;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_,
                        nullptr, &dacl_, nullptr, &descriptor_) != ERROR_SUCCESS) {
      descriptor_ = nullptr;
    }
    if (attributes_ & FILE_ATTRIBUTE_READONLY) SetSettable(info.FileAttributes & ~FILE_ATTRIBUTE_READONLY);
  }
  ~KeptFromReplaced() {
    const DWORD now = GetFileAttributesW(target_.c_str());
    if (exists_ && now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != attributes_) {
      SetSettable((now & ~kKeptAttributes) | attributes_);
    }
    if (descriptor_) LocalFree(descriptor_);
  }
  KeptFromReplaced(const KeptFromReplaced&) = delete;
  KeptFromReplaced& operator=(const KeptFromReplaced&) = delete;

  // Gives the new file (open as `file`, named `path`) the replaced file's own
  // access list and owner before it takes the name, so it is never readable
  // by more than the old one was. An owner can only be set with a privilege
  // a manager's user rarely has: without it the file keeps ours, and the
  // trace says so.
  void GiveSecurityTo(HANDLE file, const std::wstring& path) const {
    if (!descriptor_) return;
    if (HasOwnAccessList(descriptor_)) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(descriptor_, &control, &revision);
      const SECURITY_INFORMATION which =
          DACL_SECURITY_INFORMATION |
          ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
      NoteFailure("access list", SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, which,
                                                       nullptr, nullptr, dacl_, nullptr));
    }
    PSID ours = nullptr;
    PSECURITY_DESCRIPTOR our_descriptor = nullptr;
    if (owner_ &&
        GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &ours, nullptr, nullptr, nullptr,
                        &our_descriptor) == ERROR_SUCCESS &&
        !EqualSid(ours, owner_)) {
      NoteFailure("owner", SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                                 OWNER_SECURITY_INFORMATION, owner_, nullptr, nullptr, nullptr));
    }
    if (our_descriptor) LocalFree(our_descriptor);
  }

 private:
  // Sets the name's attributes, less those only the system sets.
  void SetSettable(DWORD attributes) const {
    attributes &= ~(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    SetFileAttributesW(target_.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  }

  void NoteFailure(const char* what, DWORD error) const {
    if (error == ERROR_SUCCESS) return;
    trace::Note([&] {
      return "the replacement of " + win32::Narrow(target_) + " could not keep the replaced file's " + what + ": " +
             win32::ErrorMessage(error);
    });
  }

  const std::wstring& target_;
  bool exists_ = false;
  DWORD attributes_ = 0;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;  // owns owner_ and dacl_
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
};

// Deletes the open file so that its name is free as soon as the handle
// closes, while readers that share deletion go on reading it (Windows 10
// 1809 and later, on NTFS); its attributes stay untouched.
bool DeletePosix(HANDLE file) {
  DWORD flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
  return SetFileInformationByHandle(file, kFileDispositionInfoEx, &flags, sizeof flags) != 0;
}

bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Where the system lacks that (or wine): a classic deletion only marks the
// file, and a reader that shares deletion then keeps its name taken, so that
// no new file can be made there until the reader lets go. The file is
// renamed aside within its folder first, which frees the name at once. A
// read-only attribute is cleared for the deletion; a file that cannot be
// deleted gets it and its name back.
bool DeleteAside(HANDLE file, const std::string& path, DWORD attributes) {
  bool aside = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !aside; ++attempt) {
    aside = RenameHandle(file, FileRenameInfo, /*ReplaceIfExists=*/0, TemporaryPath(path));
    const DWORD error = aside ? 0 : GetLastError();
    if (error != 0 && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  if (!aside) return false;
  const bool read_only = attributes & FILE_ATTRIBUTE_READONLY;
  FILE_DISPOSITION_INFO disposition{TRUE};
  if ((!read_only || SetAttributes(file, attributes & ~FILE_ATTRIBUTE_READONLY)) &&
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  if (read_only) SetAttributes(file, attributes);
  RenameHandle(file, FileRenameInfo, /*ReplaceIfExists=*/0, win32::SystemPath(path));
  return false;
}

}  // namespace

bool IsLink(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

bool HasOwnAccessList(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) {
    return false;
  }
  if ((control & SE_DACL_PROTECTED) || !dacl) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (GetAce(dacl, i, &entry) && !(static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE)) return true;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(win32::SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return DeleteFileW(win32::SystemPath(path).c_str()) != 0; }

bool DeleteRegularFile(const std::string& path) {
  if (path.empty()) return false;
  // The handle, not the name, tells a device (NUL, CON) or a link apart, and
  // the file it looked at is the one deleted. A reader that denies deletion
  // makes the open fail: nothing is touched then.
  Handle file(CreateFileW(win32::SystemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                          kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr));
  // A reparse point that is no link (a OneDrive placeholder) is a file: an
  // answer left there must go like any other.
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!file.Valid() || GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(info.FileAttributes, info.ReparseTag)) {
    return false;
  }
  return DeletePosix(file.get()) || DeleteAside(file.get(), path, info.FileAttributes);
}

bool SameFile(const std::string& a, const std::string& b) {
  // The 128-bit id (FileIdInfo, Windows 8 and later): the 64-bit index of
  // GetFileInformationByHandle is not unique on ReFS. That index where the
  // system or its file system lacks the id.
  const auto identity = [](const std::string& path, FILE_ID_INFO& id) {
    if (path.empty()) return false;
    Handle file(CreateFileW(win32::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return false;
    if (GetFileInformationByHandleEx(file.get(), FileIdInfo, &id, sizeof id)) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    id.VolumeSerialNumber = info.dwVolumeSerialNumber;
    const ULONGLONG index = (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memset(id.FileId.Identifier, 0, sizeof id.FileId.Identifier);
    std::memcpy(id.FileId.Identifier, &index, sizeof index);
    return true;
  };
  FILE_ID_INFO first{}, second{};
  return identity(a, first) && identity(b, second) && first.VolumeSerialNumber == second.VolumeSerialNumber &&
         std::memcmp(first.FileId.Identifier, second.FileId.Identifier, sizeof first.FileId.Identifier) == 0;
}

void MakeWritable(const std::string& path) {
  if (FileExists(path)) SetFileAttributesW(win32::SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::string ReadAllBytes(const std::string& path) {
  Handle file(CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + win32::ErrorMessage(GetLastError()));
  }
  std::string bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size)) bytes.reserve(static_cast<size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      throw EFOpenError("Cannot open file \"" + path + "\". " + win32::ErrorMessage(GetLastError()));
    }
    if (read == 0) return bytes;
    bytes.append(buffer, read);
  }
}

void ReplaceContents(const std::string& path, std::string_view bytes) {
  if (path.empty()) ThrowCreate(path, ERROR_PATH_NOT_FOUND);
  std::wstring temp;
  Handle file(CreateTemporary(path, temp));
  DWORD error = WriteAll(file.get(), bytes) ? 0 : GetLastError();
  if (error == 0) {
    const std::wstring target = win32::SystemPath(path);
    const KeptFromReplaced kept(target);
    kept.GiveSecurityTo(file.get(), temp);
    error = Replace(file, temp, target, bytes);
  } else {
    Discard(file, temp);
  }
  if (error != 0) ThrowCreate(path, error);
}

// Every target here is replaced or written when it is given its bytes.
void DeliverStreamWrites(int /*timeout_ms*/) {}

}  // namespace tarnvex::files
