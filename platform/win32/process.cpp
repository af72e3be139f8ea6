#include "platform/process.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "platform/win32/wide.h"

namespace tarnvex::process {
namespace {

// Processes started and not yet terminated, by id.
struct Started {
  std::mutex mutex;
  std::map<ProcessId, HANDLE> handles;
  bool closed = false;
  HANDLE job = nullptr;
};

Started& State() {
  static Started started;
  return started;
}

// Every child goes into one job that ends it when this process ends, however
// it ends (killed included). The handle is never closed before that.
HANDLE Job(Started& state) {
  if (state.job) return state.job;
  state.job = CreateJobObjectW(nullptr, nullptr);
  if (!state.job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(state.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return state.job;
}

void End(HANDLE process) {
  TerminateProcess(process, 0);
  // Briefly: the server's port and files are free once it has gone.
  WaitForSingleObject(process, 2000);
  CloseHandle(process);
}

}  // namespace

ProcessId CurrentProcessId() { return static_cast<ProcessId>(GetCurrentProcessId()); }

std::string ProgramFileName(std::string_view name) { return std::string(name) + ".exe"; }

ProcessId StartHidden(std::string_view command_line) {
  std::wstring line = win32::Wide(command_line);
  if (line.empty()) return 0;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  Started& state = State();
  std::lock_guard lock(state.mutex);
  if (state.closed) return 0;
  // Suspended until it is in the job, so nothing it starts escapes the job.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info)) {
    return 0;
  }
  if (const HANDLE job = Job(state)) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  const auto pid = static_cast<ProcessId>(info.dwProcessId);
  state.handles[pid] = info.hProcess;
  return pid;
}

bool HasEnded(ProcessId pid) {
  Started& state = State();
  std::lock_guard lock(state.mutex);
  const auto it = state.handles.find(pid);
  return it != state.handles.end() && WaitForSingleObject(it->second, 0) == WAIT_OBJECT_0;
}

void Terminate(ProcessId pid) {
  HANDLE process = nullptr;
  {
    Started& state = State();
    std::lock_guard lock(state.mutex);
    const auto it = state.handles.find(pid);
    if (it == state.handles.end()) return;
    process = it->second;
    state.handles.erase(it);
  }
  End(process);
}

void TerminateAllStarted() {
  std::map<ProcessId, HANDLE> handles;
  {
    Started& state = State();
    std::lock_guard lock(state.mutex);
    state.closed = true;
    handles.swap(state.handles);
  }
  for (const auto& [pid, process] : handles) End(process);
}

}  // namespace tarnvex::process
