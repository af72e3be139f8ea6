#include "platform/process.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process_system.h"
#include "platform/win32/wide.h"

namespace tarnvex::process {

struct Child {
  ProcessId pid = 0;
  HANDLE process = nullptr;
};

namespace {

// Every child goes into one job that ends it when this process ends, however
// it ends (killed included). The handle is never closed before that. Called
// with the registry's lock held.
HANDLE Job() {
  static HANDLE job = nullptr;
  if (job) return job;
  job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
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

ProcessId CurrentProcessId() { return static_cast<ProcessId>(GetCurrentProcessId()); }

void EndThisProcess(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));  // never reached
}

std::string ProgramFileName(std::string_view name) { return std::string(name) + ".exe"; }

std::shared_ptr<Child> StartChild(const std::vector<std::string>& argv) {
  // The file the caller found is the file that runs: by its full name, so
  // Windows neither tries "C:\Program.exe" for "C:\Program Files\..." nor
  // searches this program's folder and PATH.
  const std::wstring program = win32::FullPath(win32::Wide(argv[0]));
  if (program.empty()) return nullptr;
  std::wstring line = L"\"" + win32::Wide(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) line += L" " + QuotedArgument(win32::Wide(argv[i]));
  // The null device for its standard streams, the only handle it inherits:
  // otherwise Windows gives it copies of this program's own, and its output
  // lands in what the manager reads.
  NullDevice null_device;
  if (!null_device.Valid()) return nullptr;
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_bytes(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return nullptr;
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
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  // No window at all: a hidden console window still shows in Windows Terminal.
  const bool created =
      listed &&
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, /*bInheritHandles=*/TRUE,
                     NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(list);
  if (!created) return nullptr;
  if (const HANDLE job = Job()) AssignProcessToJobObject(job, info.hProcess);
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
