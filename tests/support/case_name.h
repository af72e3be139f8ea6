#pragma once
// Readable, stable names for parameterised tests (gtest would otherwise name
// a case by the raw bytes of its parameter).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tarnvex::testing {

// `text` as a test name: letters and digits kept, every other run of bytes
// one "_".
inline std::string Identifier(std::string_view text) {
  std::string name;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Names each case after its `name` field.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return Identifier(info.param.name);
  }
};

// Names each case after one of its text fields, behind its index (two texts
// may give the same name).
template <auto Field>
struct CaseNamedBy {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return std::to_string(info.index) + "_" + Identifier(info.param.*Field);
  }
};

}  // namespace tarnvex::testing
