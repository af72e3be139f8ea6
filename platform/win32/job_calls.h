#pragma once
// For the Windows process layer and its tests: the job calls StartChild
// makes, replaceable so that a manager's job that refuses ours can be
// modelled (wine nests every job, and its processes run in none).
#include <windows.h>

namespace tarnvex::process {

struct JobCalls {
  decltype(&AssignProcessToJobObject) assign = AssignProcessToJobObject;
  // Called with a null job: the one this process runs in.
  decltype(&QueryInformationJobObject) query = QueryInformationJobObject;
};

// The calls in use; tests replace them and put the defaults back.
JobCalls& TheJobCalls();

}  // namespace tarnvex::process
