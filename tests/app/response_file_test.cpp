// The response text is built without the JSON document model, for large
// values; its bytes must stay exactly those the model writes.
#include "app/response_file.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_document.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace tarnvex::app {
namespace {

// One parameter of the suite: the value is written through both response writers and compared with
// the document model's output.
struct ValueCase {
  const char* name;
  std::string value;
};

// Every byte below 0x20, then quote, backslash, slash, DEL and a closing script tag: each
// character a JSON writer may escape.
std::string EveryControlAndEscape() {
  std::string text;
  for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
  return text + "\"\\/\x7f" + "</script>";
}

// Appends whole pieces until the size reaches at least total, so it can overshoot by less than one
// piece. For example, a 3-byte piece with total 10 gives 12 bytes (four pieces); the reserve
// covers that overshoot.
std::string Repeated(const std::string& piece, size_t total) {
  std::string text;
  text.reserve(total + piece.size());
  while (text.size() < total) text += piece;
  return text;
}

class ResponseBytes : public ::testing::TestWithParam<ValueCase> {};

// Members are set in the order the writers emit them (value then drv_pid; status then value), so
// ToJSON gives the exact expected bytes.
TEST_P(ResponseBytes, AreThoseOfTheDocumentModel) {
  const std::string& value = GetParam().value;
  testing::TempDir dir;
  const std::string path = dir.File("response.json");

  json::TJsonObject value_shape;
  value_shape.SetString("value", value);
  value_shape.SetInt("drv_pid", 4242);
  EXPECT_EQ(WriteValueResponse(path, value, 4242), value_shape.ToJSON());
  EXPECT_EQ(testing::ReadFile(path), value_shape.ToJSON());

  json::TJsonObject status_shape;
  status_shape.SetString("status", "OK");
  status_shape.SetString("value", value);
  // Same path as the value response: the file must hold the status bytes and nothing else, so an
  // earlier longer content may not survive.
  WriteStatusResponse(path, "OK", value);
  EXPECT_EQ(testing::ReadFile(path), status_shape.ToJSON());
}

// ManyEscapes grows to at least 100000 bytes, TenMegabytes to at least 10 << 20 = 10485760 bytes.
INSTANTIATE_TEST_SUITE_P(
    Values, ResponseBytes,
    ::testing::Values(ValueCase{"Empty", ""}, ValueCase{"Plain", "<html><body>plain text</body></html>"},
                      ValueCase{"ManyEscapes", Repeated(EveryControlAndEscape(), 100000)},
                      ValueCase{"InvalidUtf8",
                                "a\xff"
                                "b\xc3"
                                "c\xed\xa0\x80"
                                "d\xf4\x90\x80\x80"
                                "e\xc3\xa9"},
                      ValueCase{"FourByteCharacters", Repeated("\xf0\x9f\x98\x80 \xe4\xb8\xad ", 1000)},
                      ValueCase{"TenMegabytes", Repeated("<p class=\"x\">caf\xc3\xa9\t\"q\"</p>\n", 10 << 20)}),
    testing::CaseName());

}  // namespace
}  // namespace tarnvex::app
