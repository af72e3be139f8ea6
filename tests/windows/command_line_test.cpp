// How TarnvexApi.exe reads its command line: the request path as the user
// wrote it, quotes removed and backslashes literal.
#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

#include "platform/win32/wide.h"

namespace tarnvex::win32 {
namespace {

TEST(WindowsCommandLine, QuotesAreRemovedAndBackslashesKept) {
  struct Case {
    std::wstring_view line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {LR"(TarnvexApi.exe C:\r.json)", {R"(C:\r.json)"}},
      {LR"("C:\Program Files\T\TarnvexApi.exe" "C:\My Dir\req.json")", {R"(C:\My Dir\req.json)"}},
      // The C runtime reads \" as a quote: C:\My Dir"req.json.
      {LR"(TarnvexApi.exe "C:\My Dir\"req.json)", {R"(C:\My Dir\req.json)"}},
      {LR"(TarnvexApi.exe "C:\My Dir\\" extra)", {R"(C:\My Dir\\)", "extra"}},
      {LR"(TarnvexApi.exe C:\a" b"\c.json)", {R"(C:\a b\c.json)"}},
      {L"\"C:\\T\\TarnvexApi.exe\"x \t C:\\r.json\t\"\"", {"C:\\r.json", ""}},
      {L"TarnvexApi.exe \"C:\\\u00e9\u4e2d \U0001F600\\r.json", {"C:\\\xc3\xa9\xe4\xb8\xad \xf0\x9f\x98\x80\\r.json"}},
      {LR"(TarnvexApi.exe)", {}},
      {LR"("C:\My Dir\TarnvexApi.exe)", {}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArgumentsOf(c.line), c.arguments) << Narrow(c.line);
  }
}

}  // namespace
}  // namespace tarnvex::win32
