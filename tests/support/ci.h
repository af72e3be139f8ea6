#pragma once
// A test that cannot run here (a tool or a build it needs is missing) skips
// with the reason on a developer's machine; under CI=true the same reason
// fails it, so a missing tool never turns a run green.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tarnvex::testing {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace tarnvex::testing

#define TARNVEX_CANNOT_RUN(reason)                                               \
  do {                                                                           \
    if (::tarnvex::testing::UnderCi()) GTEST_FAIL() << (reason) << " (CI=true)"; \
    GTEST_SKIP() << (reason);                                                    \
  } while (false)
