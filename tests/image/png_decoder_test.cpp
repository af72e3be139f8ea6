/*
 * Checks DecodePng three ways: against libpng as the reference, on files that libpng writes; on
 * hand-built files with stated sample conversions and odd chunk layouts; and on a table of broken
 * files, each of which must raise EImageError with a message naming its reason. PixelsOf flattens
 * a decoded bitmap so that a whole image compares as one vector. CorpusImage fills in the
 * LibpngImage settings that both the format sweep and the transparency test turn into files.
 */
#include "image/png_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/image/png_test_files.h"

namespace tarnvex::image {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::IhdrData;
using testing::LibpngImage;
using testing::PngOf;
using testing::Zlib;

// Copies RowBytes() bytes of each row, top to bottom, into one vector, so a whole image compares
// with one EXPECT_EQ.
std::vector<uint8_t> PixelsOf(const TBitmap& bmp) {
  std::vector<uint8_t> out;
  for (int y = 0; y < bmp.Height(); ++y) out.insert(out.end(), bmp.Row(y), bmp.Row(y) + bmp.RowBytes());
  return out;
}

// Our pixels must equal libpng's for the same file.
void ExpectSameAsLibpng(const std::string& file) {
  // libpng reads first, so a file it cannot read throws std::runtime_error and fails the test
  // before DecodePng is judged.
  const testing::RgbImage expected = testing::ReadWithLibpng(Bytes(file));
  const TBitmap bmp = DecodePng(Bytes(file));
  ASSERT_EQ(bmp.Width(), expected.width);
  ASSERT_EQ(bmp.Height(), expected.height);
  EXPECT_EQ(PixelsOf(bmp), expected.rgb);
}

// One IHDR colour type with one bit depth; kFormats lists the 15 pairs that PNG allows.
struct Format {
  int colour_type;
  int depth;
};

constexpr Format kFormats[] = {
    {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},      {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},     {PNG_COLOR_TYPE_RGB, 8},
    {PNG_COLOR_TYPE_RGB, 16},        {PNG_COLOR_TYPE_PALETTE, 1},   {PNG_COLOR_TYPE_PALETTE, 2},
    {PNG_COLOR_TYPE_PALETTE, 4},     {PNG_COLOR_TYPE_PALETTE, 8},   {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16},
};
// Each entry is a single filter flag, so libpng has only that filter to choose for every row.
constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
// Sizes that leave Adam7 passes empty or partial, and one large enough for
// several IDAT chunks.
constexpr std::pair<int, int> kSizes[] = {{1, 1}, {5, 3}, {9, 9}, {70, 50}};

// The seed makes each generated file reproducible, and each caller passes its own.
LibpngImage CorpusImage(Format format, bool interlaced, int filter, std::pair<int, int> size, uint32_t seed) {
  LibpngImage image;
  image.colour_type = format.colour_type;
  image.depth = format.depth;
  image.interlaced = interlaced;
  image.filters = filter;
  image.width = size.first;
  image.height = size.second;
  // A palette one short of full (for 1 bit: full), so that in-range indices
  // differ from every possible index.
  image.FillRandom(seed, std::max(2, (1 << std::min(format.depth, 8)) - 1));
  return image;
}

// Runs 15 formats x 2 interlace modes x 5 filters x 4 sizes, which is 600 files with seeds 1 to
// 600, each compared pixel for pixel with libpng's reading.
TEST(PngDecoder, MatchesLibpngForEveryFormatFilterAndInterlace) {
  uint32_t seed = 1;
  for (const Format format : kFormats) {
    for (const bool interlaced : {false, true}) {
      for (const int filter : kFilters) {
        for (const auto& size : kSizes) {
          SCOPED_TRACE(::testing::Message()
                       << "colour type " << format.colour_type << ", depth " << format.depth << ", interlaced "
                       << interlaced << ", filter " << filter << ", " << size.first << " x " << size.second);
          ExpectSameAsLibpng(testing::WriteWithLibpng(CorpusImage(format, interlaced, filter, size, seed++)));
        }
      }
    }
  }
}

// Skips the alpha colour types because these files carry a tRNS chunk, which PNG permits only for
// the other types. libpng is told to expand and then strip alpha, so the colour key or the palette
// alphas must leave the RGB bytes unchanged, and the text and gAMA chunks must have no effect.
TEST(PngDecoder, AncillaryChunksAndTransparencyDoNotChangeColours) {
  for (const Format format : kFormats) {
    if (format.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || format.colour_type == PNG_COLOR_TYPE_RGB_ALPHA) continue;
    SCOPED_TRACE(::testing::Message() << "colour type " << format.colour_type << ", depth " << format.depth);
    // PNG_ALL_FILTERS lets libpng choose per row; a width of 17 fills no whole number of bytes at
    // 1, 2 or 4 bits.
    LibpngImage image = CorpusImage(format, false, PNG_ALL_FILTERS, {17, 11}, 99);
    image.with_trns = true;
    image.with_text = true;
    const std::string file = testing::WriteWithLibpng(image);
    // Without the chunk, the test would not exercise transparency at all.
    ASSERT_NE(file.find("tRNS"), std::string::npos);
    ExpectSameAsLibpng(file);
  }
}

TEST(PngDecoder, StatedConversions) {
  // 2-bit grey 0..3 scales to 0, 85, 170, 255; 16-bit samples keep their high
  // byte; alpha is dropped, not blended.
  struct Case {
    std::string name, ihdr, raw;
    std::vector<uint8_t> rgb;
  };
  // Each raw string is the inflated scanline: filter byte 0, then the samples. The 2-bit case
  // packs four samples into one byte with the leftmost pixel in the high bits. The alpha of 0 in
  // the last two cases shows that a fully transparent pixel still keeps its colour.
  const Case cases[] = {
      {"grey 2-bit",
       IhdrData(4, 1, 2, 0),
       std::string("\0\x1B", 2),
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"rgb 16-bit", IhdrData(1, 1, 16, 2), std::string("\0\x12\x34\x56\x78\x9A\xBC", 7), {0x12, 0x56, 0x9A}},
      {"rgba 8-bit", IhdrData(1, 1, 8, 6), std::string("\0\x10\x20\x30\x00", 5), {0x10, 0x20, 0x30}},
      {"grey+alpha 16-bit", IhdrData(1, 1, 16, 4), std::string("\0\xAB\xCD\x00\x00", 5), {0xAB, 0xAB, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PixelsOf(DecodePng(Bytes(PngOf(c.ihdr, Chunk("IDAT", Zlib(c.raw)))))), c.rgb);
  }
}

// A 2 x 1 8-bit RGB image whose one scanline is filter byte 0 followed by samples 1 to 6, which
// every case must decode unchanged.
TEST(PngDecoder, AcceptsOddButValidLayouts) {
  const std::string ihdr = IhdrData(2, 1, 8, 2);
  const std::string z = Zlib(std::string("\0\1\2\3\4\5\6", 7));
  struct Case {
    std::string name, file;
  };
  const Case cases[] = {
      {"IDAT split byte by byte, with empty IDATs",
       [&] {
         std::string chunks = Chunk("IDAT", "");
         // Each compressed byte sits in its own IDAT with an empty IDAT after it, so the decoder
         // must join the stream across chunks and accept zero-length chunks.
         for (char c : z) chunks += Chunk("IDAT", std::string(1, c)) + Chunk("IDAT", "");
         return PngOf(ihdr, chunks);
       }()},
      {"unknown ancillary chunks before and after the data",
       PngOf(ihdr, Chunk("zzTt", "x") + Chunk("IDAT", z) + Chunk("tEXt", "a\0b"))},
      {"bytes after IEND", PngOf(ihdr, Chunk("IDAT", z)) + "trailing"},
      {"PLTE in a truecolour image", PngOf(ihdr, Chunk("PLTE", "\1\2\3") + Chunk("IDAT", z))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PixelsOf(DecodePng(Bytes(c.file))), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  }
}

// XOR 0x40 flips one bit and leaves the file length as it was.
std::string Corrupted(std::string file, size_t offset) {
  file[offset] = char(file[offset] ^ 0x40);
  return file;
}

// Hands over every scanline byte but no stream end, so the error must come from the missing end.
// The buffer is the input size plus 64 bytes, sized for the short inputs used here.
std::string WithoutZlibEnd(const std::string& raw) {
  z_stream z{};
  deflateInit(&z, 6);
  std::string out(raw.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_SYNC_FLUSH);  // all data out, but no final block and no checksum
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// good is decoded first to show that the shared pieces are valid on their own. Each reason
// substring ties a rejection to its own cause rather than to an earlier one.
TEST(PngDecoder, RejectsBrokenAndHostileFiles) {
  const std::string rgb_ihdr = IhdrData(2, 2, 8, 2);
  // Two scanlines of a 2 x 2 RGB image, each a filter byte 0 and six samples, 14 bytes in all.
  const std::string rows("\0\1\2\3\4\5\6\0\7\10\11\12\13\14", 14);
  const std::string idat = Chunk("IDAT", Zlib(rows));
  const std::string good = PngOf(rgb_ihdr, idat);
  ASSERT_NO_THROW(DecodePng(Bytes(good)));
  // Inflates to 100 bytes, while a 16384 x 16384 RGBA header calls for 16384 x (1 + 16384 x 4)
  // bytes of scanlines, about 1 GiB.
  const std::string tiny_data = Chunk("IDAT", Zlib(std::string(100, '\0')));
  const std::string palette_ihdr = IhdrData(3, 1, 8, 3);
  // Filter byte 0, then indices 0, 1 and 2. A 6-byte PLTE (2 entries) leaves index 2 out of range.
  // 771 bytes make 257 entries. 9 bytes make 3 entries where 1 bit allows 2.
  const std::string palette_idat = Chunk("IDAT", Zlib(std::string("\0\0\1\2", 4)));

  struct Case {
    std::string name, file, reason;
  };
  // Offsets count from the file start. 8 + 8 + 13 passes the signature and the IHDR length, type
  // and data to land on the IHDR CRC. 8 + 25 + 9 passes the 25-byte IHDR chunk and the IDAT length
  // and type to reach a data byte, which the CRC must catch. In the 1-bit case, byte 0x01 sets
  // index 1 for the last of the eight pixels.
  const Case cases[] = {
      {"empty input", "", "no PNG signature"},
      {"wrong signature", Corrupted(good, 1), "no PNG signature"},
      {"bad IHDR CRC", Corrupted(good, 8 + 8 + 13), "CRC"},
      {"bad IDAT data (CRC)", Corrupted(good, 8 + 25 + 9), "CRC"},
      {"bad ancillary CRC", PngOf(rgb_ihdr, Corrupted(Chunk("tEXt", "a\0b"), 9) + idat), "CRC"},
      {"chunk length over 2^31", PngOf(rgb_ihdr, std::string("\x80\0\0\0IDAT", 8)), "length"},
      {"chunk type not letters", PngOf(rgb_ihdr, Chunk("ID4T", "") + idat), "chunk type"},
      {"no IEND", testing::kSignature + Chunk("IHDR", rgb_ihdr) + idat, "truncated"},
      {"IHDR not first", testing::kSignature + idat + Chunk("IHDR", rgb_ihdr) + Chunk("IEND", ""), "IHDR"},
      {"two IHDR", PngOf(rgb_ihdr, Chunk("IHDR", rgb_ihdr) + idat), "IHDR"},
      {"IHDR too short", PngOf(rgb_ihdr.substr(0, 12), idat), "IHDR"},
      {"zero width", PngOf(IhdrData(0, 2, 8, 2), idat), "zero"},
      {"zero height", PngOf(IhdrData(2, 0, 8, 2), idat), "zero"},
      {"width over 2^31", PngOf(IhdrData(0x80000000u, 1, 8, 2), idat), "range"},
      {"width 16385", PngOf(IhdrData(16385, 1, 8, 2), idat), "larger than supported"},
      {"height 16385", PngOf(IhdrData(1, 16385, 8, 2), idat), "larger than supported"},
      {"16384 x 16384 from a few bytes", PngOf(IhdrData(16384, 16384, 8, 6), tiny_data),
       "too short for the image size"},
      {"bit depth 3", PngOf(IhdrData(2, 2, 3, 0), idat), "bit depth"},
      {"colour type 1", PngOf(IhdrData(2, 2, 8, 1), idat), "bit depth"},
      {"colour type 7", PngOf(IhdrData(2, 2, 8, 7), idat), "bit depth"},
      {"RGB with 4 bits", PngOf(IhdrData(2, 2, 4, 2), idat), "bit depth"},
      {"palette with 16 bits", PngOf(IhdrData(2, 2, 16, 3), idat), "bit depth"},
      {"compression method 1", PngOf(IhdrData(2, 2, 8, 2, 1), idat), "compression"},
      {"filter method 1", PngOf(IhdrData(2, 2, 8, 2, 0, 1), idat), "filter method"},
      {"interlace method 2", PngOf(IhdrData(2, 2, 8, 2, 0, 0, 2), idat), "interlace"},
      {"unknown critical chunk", PngOf(rgb_ihdr, Chunk("ABCD", "") + idat), "critical"},
      {"no IDAT", PngOf(rgb_ihdr, ""), "no image data"},
      {"IDAT not consecutive",
       PngOf(rgb_ihdr,
             Chunk("IDAT", Zlib(rows).substr(0, 5)) + Chunk("tEXt", "a\0b") + Chunk("IDAT", Zlib(rows).substr(5))),
       "consecutive"},
      {"filter type 5", PngOf(rgb_ihdr, Chunk("IDAT", Zlib(std::string("\5\1\2\3\4\5\6\0\7\10\11\12\13\14", 14)))),
       "filter type"},
      {"image data one byte short", PngOf(rgb_ihdr, Chunk("IDAT", Zlib(rows.substr(1)))), "truncated"},
      {"image data one byte long", PngOf(rgb_ihdr, Chunk("IDAT", Zlib(rows + '\0'))), "too much"},
      {"bytes after the zlib stream", PngOf(rgb_ihdr, Chunk("IDAT", Zlib(rows) + "x")), "after the end"},
      {"zlib stream without its end", PngOf(rgb_ihdr, Chunk("IDAT", WithoutZlibEnd(rows))), "truncated"},
      {"not a zlib stream", PngOf(rgb_ihdr, Chunk("IDAT", "garbage!")), "corrupt"},
      {"zlib checksum wrong", PngOf(rgb_ihdr, Chunk("IDAT", Corrupted(Zlib(rows), Zlib(rows).size() - 1))), "corrupt"},
      {"palette image without PLTE", PngOf(palette_ihdr, palette_idat), "without PLTE"},
      {"palette index past PLTE", PngOf(palette_ihdr, Chunk("PLTE", std::string(6, '\7')) + palette_idat),
       "index out of range"},
      {"1-bit index past a 1-entry PLTE",
       PngOf(IhdrData(8, 1, 1, 3), Chunk("PLTE", "\1\2\3") + Chunk("IDAT", Zlib(std::string("\0\x01", 2)))),
       "index out of range"},
      {"PLTE in a grey image", PngOf(IhdrData(2, 2, 8, 0), Chunk("PLTE", "\1\2\3") + idat), "greyscale"},
      {"PLTE length not a multiple of 3", PngOf(palette_ihdr, Chunk("PLTE", "\1\2\3\4") + palette_idat), "PLTE"},
      {"PLTE with 257 entries", PngOf(palette_ihdr, Chunk("PLTE", std::string(771, '\1')) + palette_idat), "PLTE"},
      {"PLTE larger than the bit depth allows",
       PngOf(IhdrData(3, 1, 1, 3), Chunk("PLTE", std::string(9, '\1')) + palette_idat), "PLTE"},
      {"two PLTE",
       PngOf(palette_ihdr, Chunk("PLTE", std::string(9, '\1')) + Chunk("PLTE", std::string(9, '\1')) + palette_idat),
       "PLTE"},
      {"PLTE after IDAT", PngOf(palette_ihdr, palette_idat + Chunk("PLTE", std::string(9, '\1'))), "PLTE"},
  };
  // Only EImageError is caught, so any other exception, or none, fails the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodePng(Bytes(c.file));
      ADD_FAILURE() << "decoded without an error";
    } catch (const EImageError& e) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(c.reason));
      EXPECT_EQ(e.TypeName(), "EImageError");
    }
  }
}

// Cuts an interlaced RGBA file at every length below the IEND offset; each prefix must raise
// EImageError rather than decode or crash.
TEST(PngDecoder, EveryTruncationIsAnError) {
  LibpngImage image = CorpusImage({PNG_COLOR_TYPE_RGB_ALPHA, 8}, true, PNG_ALL_FILTERS, {40, 30}, 7);
  const std::string file = testing::WriteWithLibpng(image);
  // IEND is the last 12 bytes: length, type and CRC, with no data.
  const size_t iend = file.size() - 12;
  for (size_t length = 0; length < iend; ++length) {
    EXPECT_THROW(DecodePng(Bytes(file.substr(0, length))), EImageError) << "length " << length;
  }
}

}  // namespace
}  // namespace tarnvex::image
