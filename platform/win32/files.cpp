#include "platform/files.h"

#include <windows.h>
// The A/W macro would rename files::DeleteFile.
#undef DeleteFile

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace tarnvex::files {
namespace {

// How long a replacement waits for another process (a reader, a virus
// scanner) to let go of the target before the write counts as failed.
constexpr auto kReplaceRetryFor = std::chrono::milliseconds(1000);
constexpr auto kReplaceRetryStep = std::chrono::milliseconds(20);

std::timed_mutex& WriteMutex() {
  static std::timed_mutex mutex;
  return mutex;
}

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

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A new, empty file beside the target, ".<name>.<6 hex digits>", open for
// writing; its name goes to `temp`.
HANDLE CreateTemporary(const std::string& path, std::wstring& temp) {
  const size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    char suffix[8];
    const unsigned mix = static_cast<unsigned>(process::CurrentProcessId()) * 2654435761u + counter++;
    std::snprintf(suffix, sizeof suffix, "%06x", mix & 0xFFFFFF);
    temp = win32::Wide(folder + "." + name + "." + suffix);
    const HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = GetLastError();
  }
  ThrowCreate(path, error);
}

// Replaces the target, retrying while another process holds it open.
DWORD Replace(const std::wstring& temp, const std::wstring& target) {
  const auto end = std::chrono::steady_clock::now() + kReplaceRetryFor;
  for (;;) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    if (!held || std::chrono::steady_clock::now() >= end) return error;
    std::this_thread::sleep_for(kReplaceRetryStep);
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(win32::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return DeleteFileW(win32::Wide(path).c_str()) != 0; }

bool DeleteRegularFile(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = win32::Wide(path);
  {
    // The handle, not the name, tells a device (NUL, CON) or a link apart.
    Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return false;
    }
  }
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(wide.c_str()) != 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    if (path.empty()) return false;
    Handle file(CreateFileW(win32::Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && GetFileInformationByHandle(file.get(), &info) != 0;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

void MakeWritable(const std::string& path) {
  if (FileExists(path)) SetFileAttributesW(win32::Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::string ReadAllBytes(const std::string& path) {
  Handle file(CreateFileW(win32::Wide(path).c_str(), GENERIC_READ,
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

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  if (path.empty()) ThrowCreate(path, ERROR_PATH_NOT_FOUND);
  std::lock_guard lock(WriteMutex());
  std::wstring temp;
  Handle file(CreateTemporary(path, temp));
  const bool written = WriteAll(file.get(), bytes);
  DWORD error = written ? 0 : GetLastError();
  if (!file.Close() && written) error = GetLastError();
  if (error == 0) error = Replace(temp, win32::Wide(path));
  if (error != 0) {
    DeleteFileW(temp.c_str());
    ThrowCreate(path, error);
  }
}

void BlockFileWrites(int timeout_ms) {
  // Deliberately never unlocked: the process is about to end.
  (void)WriteMutex().try_lock_for(std::chrono::milliseconds(timeout_ms));
}

}  // namespace tarnvex::files
