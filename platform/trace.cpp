/*
 * Writes the run trace. Line stamps each step with the UTC time, the process id and the
 * milliseconds since the first trace call, escapes its line breaks, and hands the whole line to
 * os::Append in one call. On gates all writing: Path reads the environment once and caches it, and
 * a per-thread depth lets Muted objects nest. Payload shortens long bodies at a character
 * boundary. Swallowed rethrows the exception being handled to name it, so it must run inside a
 * catch block.
 */
#include "platform/trace.h"

#include <chrono>
#include <cstdio>

#include "platform/exception.h"
#include "platform/process.h"

namespace tarnvex::trace {
namespace {

using std::chrono::milliseconds;

// When the run began, for the "+Nms" of each line: the first trace call comes
// from the program body's start.
std::chrono::steady_clock::time_point RunStart() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

// "2026-12-13T06:30:00.123Z"
std::string UtcNow() {
  const auto now = std::chrono::floor<milliseconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

// One step, one line.
std::string EscapeLineBreaks(std::string_view step) {
  std::string escaped;
  escaped.reserve(step.size());
  for (const char c : step) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

const std::string& Path() {
  static const std::string path = os::TraceVariable();
  return path;
}

namespace {
// Per thread, so muting one thread leaves the others traced, and nested Muted objects unmute only
// when the outermost ends.
thread_local int muted_depth = 0;
}  // namespace

// A non-empty path alone does not trace: any live Muted on this thread silences it.
bool On() { return !Path().empty() && muted_depth == 0; }

Muted::Muted() { ++muted_depth; }
Muted::~Muted() { --muted_depth; }

void Line(std::string_view step) {
  if (!On()) return;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - RunStart());
  const std::string line = UtcNow() + " pid=" + std::to_string(process::CurrentProcessId()) + " +" +
                           std::to_string(elapsed.count()) + "ms " + EscapeLineBreaks(step) + "\n";
  os::Append(Path(), line);
}

std::string SideLogPath(std::string_view suffix) {
  // No trace, no side log: the caller gets an empty path and gives the program none.
  if (Path().empty()) return "";
  std::string path = Path() + std::string(suffix);
  // Empty also when the file may not be used, so a caller checks only for emptiness.
  return os::PrepareSideLog(path) ? path : "";
}

std::string Payload(std::string_view bytes) {
  if (bytes.size() <= kPayloadBytes) return std::string(bytes);
  // The loop walks back over continuation bytes (10xxxxxx) so the cut falls on a lead byte. If
  // byte 300 is the second byte of a character that starts at 299, cut becomes 299 and 299 bytes
  // are kept. bytes[300] exists because the text is longer than 300.
  size_t cut = kPayloadBytes;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return std::string(bytes.substr(0, cut)) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

void Swallowed(std::string_view where) {
  if (!On()) return;
  std::string error;
  try {
    // Rethrows the exception in flight to learn its type; with none in flight this would terminate
    // the process.
    throw;
  } catch (const Exception& e) {
    error = e.TypeName() + ": " + e.Message();
  } catch (const std::exception& e) {
    error = std::string("std::exception: ") + e.what();
  } catch (...) {
    error = "an unknown error";
  }
  Line(std::string(where) + " swallowed " + error);
}

}  // namespace tarnvex::trace
