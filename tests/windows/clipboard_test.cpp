// The Windows clipboard's Unicode text, read as UTF-8.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace tarnvex::clipboard {
namespace {

// Copies the text with its terminating null as CF_UNICODETEXT; once SetClipboardData takes the
// handle, the system owns the memory, so it is not freed here.
void SetText(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

TEST(WindowsClipboard, ReadsUnicodeTextAndEmptiesItWhileItHoldsWhatWasRead) {
  SetText(L"Привет, 世界 \U0001F600");
  EXPECT_EQ(ReadText(), "Привет, 世界 😀");
  SetText(L"copied since");
  // The clipboard no longer holds the given text, so it is reported as changed and left as it is.
  EXPECT_EQ(SetEmptyIfStill("Привет, 世界 😀"), EmptyOutcome::kChanged);
  EXPECT_EQ(ReadText(), "copied since");
  EXPECT_EQ(SetEmptyIfStill("copied since"), EmptyOutcome::kEmptied);
  EXPECT_EQ(ReadText(), "");
}

}  // namespace
}  // namespace tarnvex::clipboard
