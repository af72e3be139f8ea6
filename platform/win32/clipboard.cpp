#include "platform/clipboard.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/win32/wide.h"

namespace tarnvex::clipboard {
namespace {

// A message-only window of this thread, to own the clipboard: emptying a
// clipboard opened without a window leaves it without an owner, and Windows
// then refuses the data set after.
class OwnerWindow {
 public:
  OwnerWindow() : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  ~OwnerWindow() {
    if (window_) DestroyWindow(window_);
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Opens the clipboard for `owner` (none: for reading only), waiting while
// another program holds it open, at most for one tool run's deadline. The
// destructor closes it.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolDeadlineMs);
    while (!(open_ = OpenClipboard(owner) != 0) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_ = false;
};

// The text of the clipboard this thread has open.
std::optional<std::string> TextOfOpenClipboard() {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::string();
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* chars = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (!chars) return std::nullopt;
  // The text ends at its first NUL, or at the end of the memory block.
  const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  size_t length = 0;
  while (length < capacity && chars[length] != L'\0') ++length;
  std::string text = win32::Narrow(std::wstring_view(chars, length));
  GlobalUnlock(data);
  if (text.size() > kMaxTextBytes) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> ReadText() {
  OpenClipboardScope clipboard;
  if (!clipboard) return std::nullopt;
  return TextOfOpenClipboard();
}

std::optional<std::string> Unreachable() {
  OpenClipboardScope clipboard;
  if (!clipboard) return "the clipboard cannot be opened (another program holds it)";
  return std::nullopt;
}

EmptyOutcome SetEmptyIfStill(const std::string& text) {
  const OwnerWindow owner;  // closed after the clipboard (declared first)
  if (!owner.get()) return EmptyOutcome::kFailed;
  OpenClipboardScope clipboard(owner.get());
  if (!clipboard) return EmptyOutcome::kFailed;
  // Nobody can change it while it is open here.
  const std::optional<std::string> now = TextOfOpenClipboard();
  if (!now) return EmptyOutcome::kFailed;
  if (*now != text) return EmptyOutcome::kChanged;
  if (!EmptyClipboard()) return EmptyOutcome::kFailed;
  const HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, sizeof(wchar_t));
  if (!empty) return EmptyOutcome::kFailed;
  *static_cast<wchar_t*>(GlobalLock(empty)) = L'\0';
  GlobalUnlock(empty);
  if (!SetClipboardData(CF_UNICODETEXT, empty)) {
    GlobalFree(empty);
    return EmptyOutcome::kFailed;
  }
  return EmptyOutcome::kEmptied;  // the clipboard owns the memory now
}

}  // namespace tarnvex::clipboard
