// The screenshot operations of TWebDriver and TWebElement. The reply's "value"
// is read directly, not through ProcResponse: an error reply's object value
// raises the JSON model's cast error.
#include "json/json_document.h"
#include "webdriver/screenshot_image.h"
#include "webdriver/web_driver.h"

namespace tarnvex::webdriver {
namespace {

// The base64 PNG text of a screenshot reply.
std::string ScreenshotValue(TWebDriver& driver, const std::string& url) {
  // The reply is parsed here directly. "value" is read only when the driver reports no error;
  // otherwise the text is empty.
  const std::string reply = driver.ExecuteCommand(cGet, url);
  json::TJsonObject document;
  document.FromJSON(std::string_view(reply));
  return driver.HasError() ? std::string() : document.GetString("value");
}

}  // namespace

// No comments on these helpers because they call directly into the functions of the same name in
// screenshot_image.
void TWebDriver::Base64ToBmp(const std::string& pic, TBitmap& bmp) { webdriver::Base64ToBmp(pic, bmp); }

void TWebDriver::CutImage(const std::string& pic, int x, int y, int width, int height, TBitmap& bmp) {
  webdriver::CutImage(pic, x, y, width, height, bmp);
}

void TWebDriver::BmpToPng(const TBitmap& bmp, const std::string& file_name) { webdriver::BmpToPng(bmp, file_name); }

void TWebDriver::ScreenShot(TBitmap& bmp) {
  // An empty session id argument makes SessionUrl use the driver's current session.
  const std::string pic = ScreenshotValue(*this, SessionUrl("/screenshot"));
  // On an error, bmp keeps what it already held.
  if (!HasError()) Base64ToBmp(pic, bmp);
}

void TWebDriver::ScreenShot(const std::string& file_name) {
  // The PNG is written from whatever ScreenShot left in image; there is no HasError check of its
  // own here.
  TBitmap image;
  ScreenShot(image);
  BmpToPng(image, file_name);
}

// Cuts the element out of a screenshot of the whole page. Location gives the rectangle's x and y
// and Size its width and height, both read as JSON objects.
void TWebElement::ScreenShot(TBitmap& bmp) const {
  if (!FWebDriver) return;
  const std::string pic = ScreenshotValue(*FWebDriver, FWebDriver->SessionUrl("/screenshot"));
  if (FWebDriver->HasError()) return;
  json::TJsonObject location;
  location.FromJSON(std::string_view(Location()));
  json::TJsonObject size;
  size.FromJSON(std::string_view(Size()));
  FWebDriver->CutImage(pic, location.GetInt("x"), location.GetInt("y"), size.GetInt("width"), size.GetInt("height"),
                       bmp);
}

void TWebElement::ScreenShot(const std::string& file_name) const {
  if (!FWebDriver) return;
  TBitmap image;
  ScreenShot(image);
  FWebDriver->BmpToPng(image, file_name);
}

// Asks the server for the element's own screenshot, so no rectangle is cut from a page image.
void TWebElement::ScreenShot2(TBitmap& bmp) const {
  if (!FWebDriver) return;
  const std::string pic = ScreenshotValue(*FWebDriver, ElementUrl(ElementID(), "/screenshot"));
  if (!FWebDriver->HasError()) FWebDriver->Base64ToBmp(pic, bmp);
}

}  // namespace tarnvex::webdriver
