#include "app/action1_human_typing.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/text.h"
#include "platform/thread.h"
#include "platform/trace.h"
#include "webdriver/web_driver.h"
#include "webdriver/web_element.h"

namespace tarnvex::app {
namespace {

constexpr int kFocusRetries = 4;
constexpr int kFocusRetryPauseMs = 200;
constexpr int kBaseModulus = 500;
constexpr int kBaseOffset = 50;
constexpr int kKeyDraw = 100;
constexpr int kShortExtraChance = 30;
constexpr int kShortExtraOffsetMs = 50;
constexpr int kLongExtraChance = 10;
constexpr int kLongExtraRange = 200;
constexpr char kEnterMarker = '\x13';

// True for an element that takes typed text. <body> and the document element
// hold the focus whenever nothing else does; keys sent there go nowhere.
constexpr char kTakesTextScript[] = R"(const e = arguments[0];
if (e.isContentEditable) return true;
if (e.disabled || e.readOnly) return false;
if (e.localName === 'textarea') return true;
const textTypes = ['text', 'search', 'url', 'tel', 'email', 'password', 'number'];
return e.localName === 'input' && textTypes.includes(e.type);)";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A pause cut short where the run's time ends.
void PauseWithin(long long ms, const TypingEnvironment& environment) {
  const long long left = std::max(0LL, environment.time_left_ms());
  environment.pause(static_cast<int>(std::min({ms, left, static_cast<long long>(INT_MAX)})));
}

// The pauses after one key, drawn in this order: the base pause, the test
// for the short extra and its length, the test for the long extra and its
// length.
void PauseAfterKey(int base, int plugin_sleep, const TypingEnvironment& environment) {
  // 64 bits: a sleep near the integer limits must not overflow.
  PauseWithin(std::llabs(static_cast<long long>(environment.draw(kKeyDraw)) + plugin_sleep), environment);
  if (environment.draw(100) < kShortExtraChance) {
    PauseWithin(environment.draw(base) + kShortExtraOffsetMs, environment);
  }
  if (environment.draw(100) < kLongExtraChance) {
    PauseWithin(environment.draw(kLongExtraRange) + base, environment);
  }
}

bool TakesText(webdriver::TWebDriver& driver, const webdriver::TWebElement& element) {
  try {
    return driver.ExecuteScript(kTakesTextScript, "[" + element.ElementData + "]") == "true";
  } catch (const std::exception&) {
    trace::Swallowed("focus check");
    return false;
  }
}

// The focused element when it takes text; empty otherwise.
webdriver::TWebElement TextFocus(webdriver::TWebDriver& driver) {
  webdriver::TWebElement element = driver.SwitchToActive_element();
  return element.IsEmpty() || TakesText(driver, element) ? element : webdriver::TWebElement{};
}

webdriver::TWebElement FocusedElement(webdriver::TWebDriver& driver, const TypingEnvironment& environment) {
  webdriver::TWebElement element = TextFocus(driver);
  for (int retry = 0; retry < kFocusRetries && element.IsEmpty(); ++retry) {
    environment.pause(kFocusRetryPauseMs);
    element = TextFocus(driver);
  }
  return element;
}

}  // namespace

int32_t Crc32OfText(const std::string& text) {
  std::string bytes;
  for (const char16_t unit : text::Utf8ToUtf16(text)) {
    bytes += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

int TypingBase(const std::string& profile_id) { return TypingBaseOfCrc(Crc32OfText(profile_id)); }

int TypingBaseOfCrc(int32_t crc) {
  // 64 bits give 0x80000000 a magnitude too (base 198).
  return static_cast<int>(std::llabs(static_cast<long long>(crc)) % kBaseModulus) + kBaseOffset;
}

std::string MarkLineBreaks(const std::string& text) {
  std::string marked = text;
  ReplaceAll(marked, "\r\n", std::string(1, kEnterMarker));
  ReplaceAll(marked, "\n", std::string(1, kEnterMarker));
  return marked;
}

std::vector<std::string> SplitKeys(const std::string& text) {
  const std::string valid = text::SanitizeUtf8(text);
  std::vector<std::string> keys;
  for (size_t at = 0; at < valid.size();) {
    const size_t length = static_cast<size_t>(text::Utf8SequenceLength(static_cast<unsigned char>(valid[at])));
    keys.push_back(valid.substr(at, length));
    at += length;
  }
  return keys;
}

void TypeClipboardHumanLike(webdriver::TWebDriver& driver, const std::string& profile_id, int plugin_sleep,
                            const TypingEnvironment& environment) {
  webdriver::TWebElement element = FocusedElement(driver, environment);
  if (element.IsEmpty()) {
    trace::Line("paste: no focused element takes text; nothing typed, the clipboard kept");
    return;
  }
  const std::optional<std::string> read = environment.read_clipboard();
  // A failed read must not cost the user the text it could not take.
  if (!read) {
    trace::Line("paste: the clipboard could not be read; nothing typed");
    return;
  }
  // Only lengths go into the trace: the clipboard may hold a password.
  const std::vector<std::string> keys = SplitKeys(MarkLineBreaks(*read));
  trace::Note([&] { return "paste: " + std::to_string(keys.size()) + " keys from the clipboard"; });
  const int base = TypingBase(profile_id);
  const FineTimer fine_timer;  // the pauses keep their rhythm on Windows too
  bool sent_in_time = true;
  for (size_t typed = 0; typed < keys.size(); ++typed) {
    // Out of time: what was not typed stays on the clipboard with the rest.
    if (environment.time_left_ms() <= 0) {
      trace::Note(
          [&] { return "paste: the run's time ran out after " + std::to_string(typed) + " keys; the clipboard kept"; });
      return;
    }
    try {
      element.SendKey(keys[typed]);
    } catch (const std::exception&) {
      // A refused key is lost; the next one follows after the usual pauses.
      trace::Swallowed("key");
    }
    // A request still running when the run's time ended was cut off.
    sent_in_time = environment.time_left_ms() > 0;
    PauseAfterKey(base, plugin_sleep, environment);
  }
  // Consumed as a paste would consume it, once all of it has been typed.
  if (!sent_in_time) {
    trace::Line("paste: the last key was cut off by the run's end; the clipboard kept");
    return;
  }
  switch (environment.empty_clipboard_if_still(*read)) {
    case clipboard::EmptyOutcome::kEmptied: trace::Line("paste: every key sent; the clipboard emptied"); break;
    case clipboard::EmptyOutcome::kChanged:
      trace::Line("paste: every key sent; the clipboard changed while typing and was kept");
      break;
    case clipboard::EmptyOutcome::kFailed:
      trace::Line("paste: every key sent; the clipboard could not be emptied");
      break;
  }
}

}  // namespace tarnvex::app
