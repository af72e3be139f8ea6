#include "app/response_file.h"

#include <string_view>

#include "json/json_writer.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

// `text` itself when it is valid UTF-8, else its copy with every invalid
// sequence as U+FFFD, as the JSON document model would store it.
std::string_view Valid(std::string_view text, std::string& sanitized) {
  if (text::IsValidUtf8(text)) return text;
  sanitized = text::SanitizeUtf8(text);
  return sanitized;
}

// {"<name>":<text as a JSON string>,"<last_name>":<last_json>}, the bytes
// the JSON document model would write, built with its room reserved once:
// a page source of many megabytes is copied as few times as it can be.
std::string ResponseText(std::string_view name, std::string_view text, std::string_view last_name,
                         std::string_view last_json) {
  std::string sanitized;
  const std::string_view valid = Valid(text, sanitized);
  constexpr size_t kPunctuation = sizeof(R"({"":,"":})") - 1;
  std::string out;
  out.reserve(name.size() + json::JsonStringLength(valid) + last_name.size() + last_json.size() + kPunctuation);
  out += "{\"";
  out += name;
  out += "\":";
  json::AppendJsonString(out, valid);
  out += ",\"";
  out += last_name;
  out += "\":";
  out += last_json;
  out += '}';
  return out;
}

// Saves the response and notes where, how much and which shape; an error is
// the caller's (and its catch notes it).
void Save(const std::string& text, const std::string& path, const char* shape) {
  files::WriteFileAtomic(path, text);
  trace::Note([&] {
    return std::string("response written ") + path + ": " + std::to_string(text.size()) + " bytes, " + shape + " " +
           trace::Payload(text);
  });
}

}  // namespace

std::string WriteValueResponse(const std::string& path, std::string_view value, int drv_pid) {
  std::string text = ResponseText("value", value, "drv_pid", std::to_string(drv_pid));
  Save(text, path, "value shape");
  return text;
}

void WriteStatusResponse(const std::string& path, const std::string& status, const std::string& value) {
  std::string sanitized;
  std::string value_json;
  json::AppendJsonString(value_json, Valid(value, sanitized));
  Save(ResponseText("status", status, "value", value_json), path, "status shape");
}

}  // namespace tarnvex::app
