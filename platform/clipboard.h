#pragma once
// The desktop clipboard: on Windows the system clipboard's Unicode text; on
// Linux through whichever command-line tool the session offers: wl-paste/wl-copy
// under Wayland, xclip or xsel under X11. Every access has a deadline, so a
// stuck clipboard owner cannot hang the caller; without a display or a tool
// the clipboard cannot be read.
#include <optional>
#include <string>

namespace tarnvex::clipboard {

// Longest clipboard text taken; a longer one cannot be read (it could not be
// typed within a run anyway).
inline constexpr size_t kMaxTextBytes = size_t{4} << 20;
// How long one tool run (or, on Windows, the wait to open the clipboard) may take.
inline constexpr int kToolDeadlineMs = 2000;

// The clipboard's text as UTF-8 (invalid bytes become U+FFFD); empty when it
// holds no text. None when it cannot be read: no display or tool, a tool that
// fails or misses its deadline (on Windows: the clipboard stays held by
// another program), or a text over kMaxTextBytes.
std::optional<std::string> ReadText();

// What keeps "paste" from the clipboard ("no DISPLAY or WAYLAND_DISPLAY", "no
// clipboard tool", "cannot be opened"); nullopt when it can be reached.
std::optional<std::string> Unreachable();

enum class EmptyOutcome {
  kEmptied,  // its whole content replaced by an empty text
  kChanged,  // it no longer held the text: left as it is
  kFailed,   // no clipboard to reach, or it could not be read or emptied
};

// Replaces the clipboard's whole content by an empty text, but only while it
// still holds `text` (what an earlier ReadText gave): what the user copied
// since is theirs and stays. On Windows the look and the emptying happen
// under one opening of the clipboard; on Linux the tool reads it again just
// before it empties it.
EmptyOutcome SetEmptyIfStill(const std::string& text);

}  // namespace tarnvex::clipboard
