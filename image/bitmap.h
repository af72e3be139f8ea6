#pragma once
// An 8-bit RGB raster image and the limits every image is held to. The PNG
// codec that reads and writes it is in png_decoder.h and png_encoder.h.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exception.h"

namespace tarnvex::image {

// Every invalid image: broken or hostile PNG data, an image size out of range
// (and, in the screenshot steps, text that is not base64).
TARNVEX_EXCEPTION(EImageError, Exception);

// Largest image accepted, so that a hostile size cannot exhaust memory:
// 16384 pixels a side and 256 Mpixels (= 16384 * 16384) in all.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{kMaxImageSide} * kMaxImageSide;

// A true-colour raster image without alpha: rows of R, G, B bytes, top row
// first, 3 * Width() bytes per row, rows contiguous.
class TBitmap {
 public:
  struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
  };

  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  size_t RowBytes() const { return size_t(width_) * 3; }

  // Resizes the image; every pixel becomes black. A negative size, or one
  // over kMaxImageSide / kMaxImagePixels, raises EImageError.
  void SetSize(int width, int height);

  uint8_t* Row(int y) { return pixels_.data() + size_t(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return pixels_.data() + size_t(y) * RowBytes(); }
  Rgb Pixel(int x, int y) const;
  void SetPixel(int x, int y, Rgb colour);

  // This image becomes `width` x `height` pixels holding the rectangle of
  // `source` with corner (x, y); the parts of the rectangle outside `source`
  // are black. The rectangle may lie partly or wholly outside `source`.
  void CopyRect(const TBitmap& source, int x, int y, int width, int height);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace tarnvex::image
