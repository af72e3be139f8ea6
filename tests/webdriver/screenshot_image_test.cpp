/*
 * Checks the screenshot image pipeline: base64 PNG text decoded into a bitmap with alpha dropped,
 * cropping that fills past the image edge with black, bitmaps written out as RGB PNG files, and
 * the exceptions raised for bad input. Rgba2x2 builds one libpng-written sample whose expected RGB
 * colours each test compares against.
 */
#include "webdriver/screenshot_image.h"

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/files.h"
#include "tests/image/png_test_files.h"
#include "tests/support/process.h"

namespace tarnvex::webdriver {
namespace {

using testing::Bytes;
using Rgb = TBitmap::Rgb;

// A 2 x 2 RGBA PNG, written by libpng, with its colour channels.
struct RgbaSample {
  std::string file;
  Rgb colours[4];
};
RgbaSample Rgba2x2() {
  testing::LibpngImage image;
  image.width = image.height = 2;
  image.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  // Four pixels as R,G,B,A in row order; the alpha bytes 255, 128, 0 and 40 differ, so the
  // expected colours show alpha is dropped rather than blended: pixel 2 has alpha 0 yet must read
  // back as pure blue.
  image.rows = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
  return {testing::WriteWithLibpng(image), {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}}};
}

std::string Base64Of(const std::string& bytes) { return base64::Encode(Bytes(bytes)); }

TEST(ImagePipeline, Base64ToBmpDropsAlpha) {
  const RgbaSample sample = Rgba2x2();
  TBitmap bmp;
  // Line breaks inside the base64 text are skipped.
  std::string pic = Base64Of(sample.file);
  // Puts CRLF at offset 10, in the middle of the base64 text rather than at an edge.
  pic.insert(10, "\r\n");
  Base64ToBmp(pic, bmp);
  ASSERT_EQ(bmp.Width(), 2);
  ASSERT_EQ(bmp.Height(), 2);
  // Index i maps to column i % 2 and row i / 2, so i = 3 checks pixel (1, 1).
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bmp.Pixel(i % 2, i / 2), sample.colours[i]) << i;
}

TEST(ImagePipeline, InvalidPicturesAreImageErrors) {
  const std::string good = Base64Of(Rgba2x2().file);
  // Empty text, characters outside base64, a PNG cut in half, and valid base64 of bytes that are
  // not a PNG.
  for (const std::string& pic : {std::string(), std::string("not base64!"), good.substr(0, good.size() / 2),
                                 Base64Of("plain text, not a PNG")}) {
    TBitmap bmp;
    EXPECT_THROW(Base64ToBmp(pic, bmp), EImageError) << pic;
    EXPECT_THROW(CutImage(pic, 0, 0, 1, 1, bmp), EImageError) << pic;
  }
}

TEST(ImagePipeline, CutImageReachingPastTheImage) {
  const RgbaSample sample = Rgba2x2();
  TBitmap bmp;
  // Cutting from (1, 0) with width 3 and height 2 leaves only source column 1 inside the image, so
  // destination column 0 holds colours[1] and colours[3]; destination columns 1 and 2 map to
  // source columns 2 and 3, past the width of 2, and must be Rgb{}.
  CutImage(Base64Of(sample.file), 1, 0, 3, 2, bmp);
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.Pixel(0, 0), sample.colours[1]);
  EXPECT_EQ(bmp.Pixel(0, 1), sample.colours[3]);
  for (int y = 0; y < 2; ++y)
    for (int x = 1; x < 3; ++x) EXPECT_EQ(bmp.Pixel(x, y), Rgb{}) << x << "," << y;
}

TEST(ImagePipeline, BmpToPngWritesAnRgbFileReplacingTheOldOne) {
  testing::TempDir dir;
  const std::string path = dir.File("shot.png");
  // The old file is far larger than any 2 x 2 PNG, so the checks below show whether it is
  // replaced.
  testing::WriteFile(path, std::string(100000, 'x'));
  const RgbaSample sample = Rgba2x2();
  TBitmap bmp;
  Base64ToBmp(Base64Of(sample.file), bmp);
  BmpToPng(bmp, path);

  const std::string file = testing::ReadFile(path);
  const auto chunks = testing::ChunksOf(file);
  ASSERT_FALSE(chunks.empty());
  // IHDR of 2 x 2, bit depth 8, colour type 2 (RGB with no alpha channel).
  EXPECT_EQ(chunks.front().data, testing::IhdrData(2, 2, 8, 2));
  const testing::RgbImage read = testing::ReadWithLibpng(Bytes(file));
  const std::vector<uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  EXPECT_EQ(read.rgb, expected);
}

TEST(ImagePipeline, BmpToPngErrors) {
  testing::TempDir dir;
  // A path in a missing directory raises the file-creation error; an empty bitmap raises an image
  // error before any file appears.
  EXPECT_THROW(BmpToPng(TBitmap(2, 2), dir.File("missing/shot.png")), files::EFCreateError);
  EXPECT_THROW(BmpToPng(TBitmap(), dir.File("empty.png")), EImageError);
  EXPECT_FALSE(testing::PathExists(dir.File("empty.png")));
}

}  // namespace
}  // namespace tarnvex::webdriver
