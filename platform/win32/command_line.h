#pragma once
// For platform/win32 and its tests only: how the program reads its own
// command line.
#include <string>
#include <string_view>
#include <vector>

namespace tarnvex::win32 {

// The arguments after the program's own path, as UTF-8. The program's path
// ends at its closing quote when quoted, else at the first blank. Arguments
// are separated by blanks outside quotes; quotes are removed and backslashes
// are literal, so a folder path that ends in "\" before a quote keeps its
// separator ("C:\My Dir\"req.json is C:\My Dir\req.json), unlike the C
// runtime's rule, where "\"" stands for a quote.
std::vector<std::string> ArgumentsOf(std::wstring_view command_line);

}  // namespace tarnvex::win32
