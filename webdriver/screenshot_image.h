#pragma once
// The screenshot steps around the PNG codec: from the server's base64 PNG
// text to a raster image, and from a raster image to a PNG file.
#include <string>
#include <string_view>

#include "image/bitmap.h"

namespace tarnvex::webdriver {

using image::EImageError;
using image::TBitmap;

// bmp becomes the image of `pic`, the base64 text of a PNG file. Raises
// EImageError for text that is not base64 and for an invalid PNG.
void Base64ToBmp(std::string_view pic, TBitmap& bmp);
// bmp becomes the rectangle (x, y, width, height) of the image of `pic`;
// pixels outside the decoded image are black.
void CutImage(std::string_view pic, int x, int y, int width, int height, TBitmap& bmp);
// Writes bmp to `file_name` as a PNG file, replacing the file atomically.
// EImageError for an empty image (PNG has no zero-sized images); the file
// layer's EFCreateError when the file cannot be written.
void BmpToPng(const TBitmap& bmp, const std::string& file_name);

}  // namespace tarnvex::webdriver
