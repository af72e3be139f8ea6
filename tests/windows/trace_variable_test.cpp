// The trace path comes from the process's environment as it is. The C
// runtime's wide copy of it is made apart from it: in a program that starts
// at main, from the ANSI environment, where a name outside the code page
// turns into "?". wine makes that copy from the wide environment, but also
// only once: a variable set after it shows the difference.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/trace.h"
#include "platform/win32/wide.h"

namespace tarnvex::trace {
namespace {

TEST(TraceVariable, IsReadFromTheProcesssEnvironmentNotTheRuntimesCopy) {
  (void)_wgetenv(L"PATH");  // the runtime's copy is made now
  const std::string path = "C:\\трасса 文件\\run.log";
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARNVEX_TRACE", win32::Wide(path).c_str()));
  EXPECT_EQ(os::TraceVariable(), path);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARNVEX_TRACE", L""));
  EXPECT_EQ(os::TraceVariable(), "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"TARNVEX_TRACE", nullptr));
  EXPECT_EQ(os::TraceVariable(), "");
}

}  // namespace
}  // namespace tarnvex::trace
