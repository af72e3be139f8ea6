/*
 * Defines FineTimer's constructor and destructor, both doing only the defaults.
 */
#include "platform/thread.h"

namespace tarnvex {

FineTimer::FineTimer() = default;

FineTimer::~FineTimer() = default;

}  // namespace tarnvex
