#include <windows.h>
// timeapi.h needs windows.h first.
#include <timeapi.h>

#include "platform/thread.h"

namespace tarnvex {

FineTimer::FineTimer() { timeBeginPeriod(1); }

FineTimer::~FineTimer() { timeEndPeriod(1); }

}  // namespace tarnvex
