/*
 * Turns the server's base64 PNG text into raster images, either whole or cut to a rectangle, and
 * turns raster images into PNG files. Both readers share one decoder, which reports bad base64 as
 * EImageError, the same as a bad PNG.
 */
#include "webdriver/screenshot_image.h"

#include <cstdint>
#include <vector>

#include "image/png_decoder.h"
#include "image/png_encoder.h"
#include "platform/base64.h"
#include "platform/files.h"

namespace tarnvex::webdriver {
namespace {

TBitmap DecodeBase64Png(std::string_view pic) {
  std::vector<uint8_t> bytes;
  try {
    bytes = base64::Decode(pic);
  } catch (const base64::EBase64Error&) {
    // One error type for every image that cannot be read.
    throw EImageError("The image text is not valid base64");
  }
  return image::DecodePng(bytes);
}

}  // namespace

void Base64ToBmp(std::string_view pic, TBitmap& bmp) { bmp = DecodeBase64Png(pic); }

void CutImage(std::string_view pic, int x, int y, int width, int height, TBitmap& bmp) {
  bmp.CopyRect(DecodeBase64Png(pic), x, y, width, height);
}

void BmpToPng(const TBitmap& bmp, const std::string& file_name) {
  // The file is replaced whole or not at all.
  files::WriteFileAtomic(file_name, image::EncodePng(bmp));
}

}  // namespace tarnvex::webdriver
