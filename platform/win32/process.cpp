#include "platform/process.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process_system.h"
#include "platform/trace.h"
#include "platform/win32/job_calls.h"
#include "platform/win32/wide.h"

namespace tarnvex::process {

struct Child {
  ProcessId pid = 0;
  HANDLE process = nullptr;
};

namespace {

// Every child goes into one job that ends it when this process ends, however
// it ends (killed included). The handle is never closed before that. Null
// when no such job could be made.
HANDLE Job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made && !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      made = nullptr;
    }
    if (!made) {
      trace::Note([error = GetLastError()] { return "no job for started programs: " + win32::ErrorMessage(error); });
    }
    return made;
  }();
  return job;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes, with backslashes doubled where they
// precede a quote.
std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The null device, open for reading and writing, inheritable.
class NullDevice {
 public:
  NullDevice() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  }
  ~NullDevice() {
    if (Valid()) CloseHandle(handle_);
  }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

JobCalls& TheJobCalls() {
  static JobCalls calls;
  return calls;
}

ProcessId CurrentProcessId() { return static_cast<ProcessId>(GetCurrentProcessId()); }

void EndThisProcess(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));  // never reached
}

std::string ProgramFileName(std::string_view name) { return std::string(name) + ".exe"; }

namespace {

// Starts the program suspended, hidden, with the null device for its
// standard streams; false when it could not be started.
bool Launch(const std::wstring& program, std::wstring line, DWORD flags, PROCESS_INFORMATION& info) {
  // The null device for its standard streams, the only handle it inherits:
  // otherwise Windows gives it copies of this program's own, and its output
  // lands in what the manager reads.
  NullDevice null_device;
  if (!null_device.Valid()) return false;
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return false;
  HANDLE inherited = null_device.get();
  const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                                sizeof inherited, nullptr, nullptr) != 0;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = inherited;
  startup.StartupInfo.hStdOutput = inherited;
  startup.StartupInfo.hStdError = inherited;
  startup.lpAttributeList = list;
  // Suspended until it is in the job, so nothing it starts escapes the job.
  // No window at all: a hidden console window still shows in Windows Terminal.
  const bool created =
      listed &&
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, /*bInheritHandles=*/TRUE,
                     NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | flags,
                     nullptr, nullptr, &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(list);
  return created;
}

// Ends a started child that never ran.
void Discard(const PROCESS_INFORMATION& info) {
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, 2000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

// Whether the job this program runs in (a manager's, a sandbox's) lets its
// children leave it.
bool OuterJobAllowsBreakaway() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  return TheJobCalls().query(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr) &&
         (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK);
}

// Ends every started child on a console's Ctrl+C, Ctrl+Break or close,
// before Windows ends the program: for a child that no job of ours ends
// with it.
BOOL WINAPI EndStartedOnConsoleEvent(DWORD /*event*/) {
  TerminateAllStarted();
  return FALSE;  // the system's own handling goes on: the program ends
}

// Puts the suspended child into our job. A manager's job may refuse that:
// jobs nest only when neither sets limits on the user interface. The child
// is then started again outside that job where the job lets it leave, and
// put into ours. Otherwise it runs in no job of ours: this program's own
// ends still end it (its end and the time limit through
// TerminateAllStarted, a console event through the handler above), but a
// kill of this program leaves it running; the trace says so.
void PlaceInJob(const std::wstring& program, const std::wstring& line, PROCESS_INFORMATION& info) {
  const HANDLE job = Job();
  if (job && TheJobCalls().assign(job, info.hProcess)) return;
  const DWORD refused = job ? GetLastError() : ERROR_INVALID_HANDLE;
  PROCESS_INFORMATION again{};
  if (job && OuterJobAllowsBreakaway() && Launch(program, line, CREATE_BREAKAWAY_FROM_JOB, again)) {
    if (TheJobCalls().assign(job, again.hProcess)) {
      Discard(info);
      info = again;
      trace::Note([&] { return "started again outside the caller's job: " + win32::Narrow(program); });
      return;
    }
    Discard(again);
  }
  static const bool handler = SetConsoleCtrlHandler(EndStartedOnConsoleEvent, TRUE) != 0;
  trace::Note([&] {
    return "not in a job of ours, so not ended if this program is killed: " + win32::Narrow(program) + ": " +
           win32::ErrorMessage(refused) + (handler ? "" : " (no console handler either)");
  });
}

}  // namespace

std::shared_ptr<Child> StartChild(const std::vector<std::string>& argv) {
  // The file the caller found is the file that runs: by its full name, so
  // Windows neither tries "C:\Program.exe" for "C:\Program Files\..." nor
  // searches this program's folder and PATH.
  const std::wstring program = win32::FullPath(win32::Wide(argv[0]));
  if (program.empty()) return nullptr;
  std::wstring line = L"\"" + win32::Wide(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) line += L" " + QuotedArgument(win32::Wide(argv[i]));
  PROCESS_INFORMATION info{};
  if (!Launch(program, line, 0, info)) return nullptr;
  PlaceInJob(program, line, info);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::make_shared<Child>(Child{static_cast<ProcessId>(info.dwProcessId), info.hProcess});
}

ProcessId IdOf(const Child& child) { return child.pid; }

bool HasExited(const Child& child) { return WaitForSingleObject(child.process, 0) == WAIT_OBJECT_0; }

void End(const Child& child) {
  TerminateProcess(child.process, 0);
  // Briefly: the server's port and files are free once it has gone.
  WaitForSingleObject(child.process, 2000);
  CloseHandle(child.process);
}

}  // namespace tarnvex::process
