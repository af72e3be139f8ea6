/*
 * Checks that Find returns the embedded SCRIPT resource identical to get_attribute.js in the
 * source tree, and nothing for an unlisted name.
 */
#include "platform/module_resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tarnvex::resources {
namespace {

TEST(ModuleResource, HoldsTheListedFileByteForByteAndNothingElse) {
  std::ifstream source(TARNVEX_SOURCE_DIR "/app/resources/get_attribute.js", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
  // A missing or unreadable source file would leave this string empty.
  ASSERT_FALSE(expected.empty());
  const auto script = Find("SCRIPT");
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, expected);
  EXPECT_FALSE(Find("MISSING"));
}

}  // namespace
}  // namespace tarnvex::resources
