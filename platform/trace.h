#pragma once
// The run trace: when the environment variable TARNVEX_TRACE names a file,
// each run appends a readable account of its steps to it, one line per step:
//
//   2026-12-13T06:30:00.123Z pid=4242 +12ms response written /tmp/r.json ...
//
// so that runs sharing one file can be told apart. Line breaks inside a step
// are escaped and each line goes out in one append to a file opened for
// appending, so lines of concurrent runs never interleave. When the variable
// is unset or empty nothing is built or written; a trace file that cannot be
// opened or written changes nothing else in the run. On Linux the file is
// made owner-only (0600; an existing one keeps its mode), opened under the
// response file's rules for links and other users' files, and never blocks
// the run: a FIFO without a reader is not opened, and a line that a full
// FIFO cannot take is dropped.
#include <string>
#include <string_view>

namespace tarnvex::trace {

// A file beside the trace for another program's own log (chromedriver's):
// "<trace path><suffix>", made as the trace file is (owner-only where the
// system has modes, the same rules for links and other users' files) so that
// the program can append to it. Empty when the trace is off or that file may
// not be used.
std::string SideLogPath(std::string_view suffix);

// Longest part of a payload (a reply, a page source) that goes into a line.
inline constexpr size_t kPayloadBytes = 300;

// Whether this thread's steps are traced: the trace is on and not muted.
bool On();
// The trace file's path; empty when the trace is off.
const std::string& Path();
void Line(std::string_view step);

// While it lives, the steps of this thread are not traced: a poll that
// would write the same lines every millisecond notes a summary instead.
class Muted {
 public:
  Muted();
  ~Muted();
  Muted(const Muted&) = delete;
  Muted& operator=(const Muted&) = delete;
};

// Builds the step only when the trace is on, so a run without it pays
// nothing for the text.
template <typename MakeStep>
void Note(MakeStep&& make_step) {
  if (On()) Line(make_step());
}

// `bytes` cut to kPayloadBytes (whole UTF-8 characters), with the full
// length noted when cut.
std::string Payload(std::string_view bytes);

// Inside a catch block: notes the error being handled, "<where> swallowed
// <Type>: <message>", the line support needs when a run says nothing else.
void Swallowed(std::string_view where);

// The appends themselves, one per system.
namespace os {
// The variable's value as UTF-8; empty when unset.
std::string TraceVariable();
// Appends `line` to the file at `path` in one write; failures are ignored.
void Append(const std::string& path, std::string_view line);
// Creates the file at `path` as Append would, if it is missing; false when it
// may not be written.
bool PrepareSideLog(const std::string& path);
}  // namespace os

}  // namespace tarnvex::trace
