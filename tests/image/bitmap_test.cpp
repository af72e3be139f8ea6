#include "image/bitmap.h"

#include <gtest/gtest.h>

#include <climits>

namespace tarnvex::image {
namespace {

using Rgb = TBitmap::Rgb;

// A width x height image whose every pixel tells its own coordinates.
TBitmap Numbered(int width, int height) {
  TBitmap bmp(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp.SetPixel(x, y, {uint8_t(x + 1), uint8_t(y + 1), 200});
  return bmp;
}

TEST(Bitmap, SetSizeMakesEveryPixelBlack) {
  TBitmap bmp = Numbered(4, 3);
  bmp.SetSize(3, 4);
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bmp.Pixel(x, y), Rgb{}) << x << "," << y;
}

TEST(Bitmap, SizesOutOfRangeAreErrors) {
  for (const auto& [width, height] : {std::pair{-1, 1}, {1, -1}, {16385, 1}, {1, 16385}, {INT_MIN, INT_MIN}}) {
    TBitmap bmp;
    EXPECT_THROW(bmp.SetSize(width, height), EImageError) << width << " x " << height;
  }
  EXPECT_NO_THROW(TBitmap(16384, 1));
}

TEST(Bitmap, CopyRectIsBlackOutsideTheSource) {
  const TBitmap source = Numbered(5, 4);
  struct Case {
    int x, y, width, height;
  };
  const Case cases[] = {
      {1, 1, 2, 2},            // inside
      {3, 2, 4, 4},            // reaching past the right and bottom edges
      {-2, -1, 4, 3},          // starting above and left of the image
      {-1, -1, 7, 6},          // larger than the image on every side
      {6, 0, 2, 2},            // wholly outside
      {INT_MAX - 1, 0, 3, 1},  // x + width beyond the int range
      {2, 2, 0, 0},            // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << " x " << c.height);
    TBitmap target = Numbered(2, 2);
    target.CopyRect(source, c.x, c.y, c.width, c.height);
    ASSERT_EQ(target.Width(), c.width);
    ASSERT_EQ(target.Height(), c.height);
    for (int ty = 0; ty < c.height; ++ty) {
      for (int tx = 0; tx < c.width; ++tx) {
        const int64_t sx = int64_t{c.x} + tx, sy = int64_t{c.y} + ty;
        const bool inside = sx >= 0 && sy >= 0 && sx < source.Width() && sy < source.Height();
        EXPECT_EQ(target.Pixel(tx, ty), inside ? source.Pixel(int(sx), int(sy)) : Rgb{}) << tx << "," << ty;
      }
    }
  }
}

TEST(Bitmap, CopyRectFromItself) {
  TBitmap bmp = Numbered(4, 4);
  bmp.CopyRect(bmp, 1, 2, 2, 2);
  EXPECT_EQ(bmp.Pixel(0, 0), (Rgb{2, 3, 200}));
  EXPECT_EQ(bmp.Pixel(1, 1), (Rgb{3, 4, 200}));
}

}  // namespace
}  // namespace tarnvex::image
