#include "app/response_file.h"

#include "json/json_document.h"
#include "platform/trace.h"

namespace tarnvex::app {
namespace {

// Saves the response and notes where, how much and which shape; an error is
// the caller's (and its catch notes it).
void Save(const json::TJsonObject& response, const std::string& path, const char* shape) {
  response.SaveToFile(path);
  trace::Note([&] {
    return std::string("response written ") + path + ": " + std::to_string(response.ToJSON().size()) + " bytes, " +
           shape + " " + trace::Payload(response.ToJSON());
  });
}

}  // namespace

std::string WriteValueResponse(const std::string& path, const std::string& value, int drv_pid) {
  json::TJsonObject response;
  response.SetString("value", value);
  response.SetInt("drv_pid", drv_pid);
  Save(response, path, "value shape");
  return response.ToJSON();
}

void WriteStatusResponse(const std::string& path, const std::string& status, const std::string& value) {
  json::TJsonObject response;
  response.SetString("status", status);
  response.SetString("value", value);
  Save(response, path, "status shape");
}

}  // namespace tarnvex::app
