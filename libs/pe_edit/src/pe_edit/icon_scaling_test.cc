#include "pe_edit/icon_scaling.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "pe_edit/icon_file.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/test_png.h"

namespace pe_edit {
namespace {

using testing::png_chunk;
using testing::png_file;
using testing::rgba_png;

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kRed = {0xFF, 0, 0, 0xFF};
constexpr Rgba kClear = {0, 0, 0, 0};

// A PNG of `width` x `height` pixels, each `colour(x, y)`.
template <typename Colour>
std::vector<std::uint8_t> painted_png(std::uint32_t width, std::uint32_t height, Colour colour) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba pixel = colour(x, y);
      rgba.insert(rgba.end(), pixel.begin(), pixel.end());
    }
  }
  return rgba_png(width, height, rgba);
}

// What a DIB icon image says of a pixel: its colour and its mask bit.
struct DibPixel {
  Rgba rgba;
  bool masked;
};

// The pixel at `x`, `y` (counted from the top) of the square DIB `dib` of
// `size` pixels.
DibPixel dib_pixel(const std::vector<std::uint8_t>& dib, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  const std::size_t colour = 40 + (std::size_t{size - 1 - y} * size + x) * 4;
  const std::size_t mask_row = std::size_t{(size + 31) / 32} * 4;
  const std::size_t mask = 40 + std::size_t{size} * size * 4 + (size - 1 - y) * mask_row + x / 8;
  return {{dib[colour + 2], dib[colour + 1], dib[colour], dib[colour + 3]}, ((dib[mask] >> (7 - x % 8)) & 1) != 0};
}

// A PNG file gives the PNG itself, unchanged, then a DIB of each of 48, 32
// and 16 pixels smaller than its larger side; the group names each with
// its size (0 for 256), planes 1, its bits per pixel and its bytes.
TEST(IconScalingTest, APngGetsTheSmallerSizesBesideItself) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> png;
    std::array<std::uint8_t, 2> png_size;
    std::vector<std::uint32_t> scaled;
  } cases[] = {
      {"256 x 256", png_file(256, 256), {0, 0}, {48, 32, 16}},
      {"48 x 48", png_file(48, 48), {48, 48}, {32, 16}},
      {"40 x 40", png_file(40, 40), {40, 40}, {32, 16}},
      {"17 x 17", png_file(17, 17), {17, 17}, {16}},
      {"16 x 16", png_file(16, 16), {16, 16}, {}},
      {"1 x 1", png_file(1, 1), {1, 1}, {}},
      {"200 x 40, not square", png_file(200, 40), {200, 40}, {48, 32, 16}},
      {"20 x 64, not square", png_file(20, 64), {20, 64}, {48, 32, 16}},
      {"48 x 32, a palette", png_file(48, 32, 8, 3), {48, 32}, {32, 16}},
      {"32 x 32, 16-bit grey and alpha", png_file(32, 32, 16, 4), {32, 32}, {16}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_icon_file(c.png, "logo.png");
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    const std::vector<IconImage>& images = *parsed;
    ASSERT_EQ(images.size(), 1 + c.scaled.size()) << c.label;
    EXPECT_EQ(images[0].bytes, c.png) << c.label;
    EXPECT_EQ(images[0].size_and_colours, (std::array<std::uint8_t, 4>{c.png_size[0], c.png_size[1], 0, 0})) << c.label;
    const std::vector<std::uint8_t> group = icon_group(images, 1);
    ASSERT_EQ(group.size(), 6 + 14 * images.size()) << c.label;
    EXPECT_EQ(u16_at(group, 4), images.size()) << c.label;
    for (std::size_t i = 1; i < images.size(); ++i) {
      const std::uint32_t size = c.scaled[i - 1];
      const std::string label = std::string(c.label) + ", " + std::to_string(size) + " pixels";
      const IconImage& image = images[i];
      const std::size_t mask_row = std::size_t{(size + 31) / 32} * 4;
      const std::size_t data_size = std::size_t{size} * size * 4 + mask_row * size;
      ASSERT_EQ(image.bytes.size(), 40 + data_size) << label;
      // BITMAPINFOHEADER: its size, width, height doubled, planes, bits per
      // pixel, BI_RGB, the bytes of pixels and mask, the rest 0.
      EXPECT_EQ(u32_at(image.bytes, 0), 40u) << label;
      EXPECT_EQ(u32_at(image.bytes, 4), size) << label;
      EXPECT_EQ(u32_at(image.bytes, 8), 2 * size) << label;
      EXPECT_EQ(u16_at(image.bytes, 12), 1) << label;
      EXPECT_EQ(u16_at(image.bytes, 14), 32) << label;
      EXPECT_EQ(u32_at(image.bytes, 16), 0u) << label;
      EXPECT_EQ(u32_at(image.bytes, 20), data_size) << label;
      for (std::size_t at = 24; at < 40; at += 4) EXPECT_EQ(u32_at(image.bytes, at), 0u) << label;
      // The group entry: width, height, colours, 0, planes, bits per pixel,
      // bytes, resource id.
      const std::size_t entry = 6 + 14 * i;
      const std::vector<std::uint8_t> expected_start = {
          static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size), 0, 0, 1, 0, 32, 0};
      EXPECT_EQ(std::vector<std::uint8_t>(group.begin() + static_cast<std::ptrdiff_t>(entry),
                                          group.begin() + static_cast<std::ptrdiff_t>(entry + 8)),
                expected_start)
          << label;
      EXPECT_EQ(u32_at(group, entry + 8), image.bytes.size()) << label;
      EXPECT_EQ(u16_at(group, entry + 12), 1 + i) << label;
    }
  }
}

// The scaled pixels: a solid colour stays that colour, exactly, at every
// size; a PNG whose left half is red and right half transparent keeps its
// halves, red and opaque on the left, transparent and masked on the right;
// a PNG twice as wide as high is fitted inside the square, centred, the
// rows above and below transparent and masked.
TEST(IconScalingTest, ScalesThePixels) {
  const auto solid = [](std::uint32_t, std::uint32_t) { return Rgba{0x20, 0x60, 0xA0, 0xFF}; };
  const auto halves = [](std::uint32_t x, std::uint32_t) { return x < 128 ? kRed : kClear; };
  const auto wide = [](std::uint32_t, std::uint32_t) { return kRed; };
  const struct {
    const char* label;
    std::vector<std::uint8_t> png;
    // The expected pixel at x, y of an image of `size` pixels; nullopt where
    // the image is left free (the edges a filter blends).
    std::function<std::optional<DibPixel>(std::uint32_t size, std::uint32_t x, std::uint32_t y)> expected;
  } cases[] = {
      {"solid, 256 x 256", painted_png(256, 256, solid),
       [](std::uint32_t, std::uint32_t, std::uint32_t) {
         return DibPixel{{0x20, 0x60, 0xA0, 0xFF}, false};
       }},
      {"left half red, right half transparent", painted_png(256, 256, halves),
       [](std::uint32_t size, std::uint32_t x, std::uint32_t) -> std::optional<DibPixel> {
         if (x < size / 2 - 2) return DibPixel{kRed, false};
         if (x >= size / 2 + 2) return DibPixel{kClear, true};
         return std::nullopt;
       }},
      {"128 x 64, red", painted_png(128, 64, wide),
       [](std::uint32_t size, std::uint32_t, std::uint32_t y) -> std::optional<DibPixel> {
         // The image is size x size/2, from row size/4 down.
         if (y < size / 4 - 1 || y > 3 * size / 4) return DibPixel{kClear, true};
         if (y > size / 4 && y < 3 * size / 4 - 1) return DibPixel{kRed, false};
         return std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    const auto scaled = scaled_icon_images(c.png, "logo.png");
    ASSERT_TRUE(scaled) << c.label << ": " << scaled.failure().text();
    ASSERT_EQ(scaled->size(), 3u) << c.label;
    for (const IconImage& image : *scaled) {
      const std::uint32_t size = image.size_and_colours[0];
      std::size_t checked = 0;
      for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
          const std::optional<DibPixel> expected = c.expected(size, x, y);
          if (!expected) continue;
          const DibPixel pixel = dib_pixel(image.bytes, size, x, y);
          ASSERT_EQ(pixel.rgba, expected->rgba) << c.label << ", " << size << " pixels, at " << x << ", " << y;
          ASSERT_EQ(pixel.masked, expected->masked) << c.label << ", " << size << " pixels, at " << x << ", " << y;
          ++checked;
        }
      }
      EXPECT_GT(checked, std::size_t{size} * size / 2) << c.label << ", " << size << " pixels";
    }
  }
}

// A PNG larger than an icon's 256 pixels gives, in its place, a 256-pixel
// DIB scaled from it (group entry 0 x 0), then the smaller ones; a solid
// colour stays that colour, and a PNG not square is fitted inside.
TEST(IconScalingTest, APngLargerThanAnIconIsScaledDownInItsPlace) {
  const Rgba solid = {0x20, 0x60, 0xA0, 0xFF};
  const auto paint = [&](std::uint32_t, std::uint32_t) { return solid; };
  const struct {
    const char* label;
    std::vector<std::uint8_t> png;
  } cases[] = {
      {"257 x 16", painted_png(257, 16, paint)},
      {"300 x 300", painted_png(300, 300, paint)},
      {"16 x 1024", painted_png(16, 1024, paint)},
      {"4096 x 1", painted_png(4096, 1, paint)},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_icon_file(c.png, "logo.png");
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    const std::vector<IconImage>& images = *parsed;
    ASSERT_EQ(images.size(), 4u) << c.label;
    const std::uint32_t sizes[] = {256, 48, 32, 16};
    for (std::size_t i = 0; i < images.size(); ++i) {
      const std::uint8_t entry = static_cast<std::uint8_t>(sizes[i] % 256);
      EXPECT_EQ(images[i].size_and_colours, (std::array<std::uint8_t, 4>{entry, entry, 0, 0})) << c.label << " " << i;
      EXPECT_EQ(u32_at(images[i].bytes, 0), 40u) << c.label << ": a DIB, not the PNG";
      EXPECT_EQ(u32_at(images[i].bytes, 4), sizes[i]) << c.label;
    }
    // The middle of the 256-pixel image (a 4096 x 1 PNG's one row: 127) is
    // the PNG's colour, exactly.
    EXPECT_EQ(dib_pixel(images[0].bytes, 256, 128, 127).rgba, solid) << c.label;
    EXPECT_FALSE(dib_pixel(images[0].bytes, 256, 128, 127).masked) << c.label;
    EXPECT_EQ(parse_icon_file(c.png, "logo.png")->front().bytes, images[0].bytes)
        << c.label << ": the same bytes again";
  }
  // Fitted inside: a wide PNG leaves rows above and below transparent.
  const auto wide = parse_icon_file(painted_png(512, 128, paint), "wide.png");
  ASSERT_TRUE(wide) << wide.failure().text();
  EXPECT_EQ(dib_pixel(wide->front().bytes, 256, 128, 10).rgba, kClear);
  EXPECT_TRUE(dib_pixel(wide->front().bytes, 256, 128, 10).masked);
  EXPECT_EQ(dib_pixel(wide->front().bytes, 256, 128, 128).rgba, solid);
}

// A PNG whose chunks are sound but whose image data stb_image cannot read is
// refused in one line naming the file; one whose chunks are not is refused
// by the chunk checks first, with their message.
TEST(IconScalingTest, RefusesAPngItCannotDecode) {
  std::vector<std::uint8_t> bad_data = png_file(16, 16);
  const std::vector<std::uint8_t> ihdr(bad_data.begin() + 8, bad_data.begin() + 33);
  bad_data.resize(8);
  bad_data.insert(bad_data.end(), ihdr.begin(), ihdr.end());
  for (const auto& chunk :
       {png_chunk("IDAT", std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}), png_chunk("IEND")}) {
    bad_data.insert(bad_data.end(), chunk.begin(), chunk.end());
  }
  for (const std::string_view source : {"logo.png", "odd name.ico"}) {
    const auto parsed = parse_icon_file(bad_data, source);
    ASSERT_FALSE(parsed) << source;
    const std::string& error = parsed.failure().text();
    EXPECT_EQ(error.rfind(std::string(source) + " is not a PNG that can be decoded: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::vector<std::uint8_t> bad_crc = bad_data;
  bad_crc.back() ^= 1;
  const auto parsed = parse_icon_file(bad_crc, "logo.png");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.failure().text().rfind("logo.png is not a valid PNG: its IEND chunk", 0), 0u)
      << parsed.failure().text();
}

// A PNG of `width` x `height` pixels of `bit_depth` and `colour_type`, not
// interlaced, with the chunk `palette` when not empty, whose image data is
// `rows` (filter bytes and samples) compressed by zlib.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                 std::uint8_t colour_type, const std::vector<std::uint8_t>& palette,
                                 const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> header;
  put_u32(header, 0);
  put_u32(header, 0);
  for (int at = 0; at < 4; ++at) {
    header[at] = static_cast<std::uint8_t>(width >> (24 - 8 * at));
    header[4 + at] = static_cast<std::uint8_t>(height >> (24 - 8 * at));
  }
  header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
  std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(rows.size())));
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  EXPECT_EQ(compress(compressed.data(), &compressed_size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
  compressed.resize(compressed_size);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& chunk :
       {png_chunk("IHDR", header), palette.empty() ? std::vector<std::uint8_t>{} : png_chunk("PLTE", palette),
        png_chunk("IDAT", compressed), png_chunk("IEND")}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  return png;
}

// 32 x 32 pixels of 4-bit palette indices, each 1 but the one at (5, 3),
// which is `odd`: a row is its filter byte and 16 bytes of two pixels each.
std::vector<std::uint8_t> indexed_rows(std::uint8_t odd) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 32; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 32; x += 2) {
      const std::uint8_t right = y == 3 && x == 4 ? odd : 1;
      rows.push_back(static_cast<std::uint8_t>(1 << 4 | right));
    }
  }
  return rows;
}

// What the decoder must refuse, and what it must still read: a palette index
// past the PLTE (read as black by one decoder, as memory by another), image
// data that inflates past the pixels (a bomb of a few MB that would inflate
// to GB), or ends short of them.
TEST(IconScalingTest, RefusesPixelsPastThePaletteAndDataPastThePixels) {
  const std::vector<std::uint8_t> palette = {0, 0, 0, 0xFF, 0, 0};  // black, red
  const std::vector<std::uint8_t> rgba_rows = [] {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < 32; ++y) {
      rows.push_back(0);
      rows.insert(rows.end(), std::size_t{32} * 4, 0xFF);
    }
    return rows;
  }();
  std::vector<std::uint8_t> bomb_rows = rgba_rows;
  bomb_rows.resize(bomb_rows.size() + (std::size_t{64} << 20), 0);
  const std::vector<std::uint8_t> short_rows(rgba_rows.begin(), rgba_rows.end() - std::ptrdiff_t{32} * 4);
  const struct {
    const char* label;
    std::vector<std::uint8_t> png;
    const char* error;  // empty: decoded, its pixels `colour`
    Rgba colour = kClear;
  } cases[] = {
      {"every index in the palette", png_of(32, 32, 4, 3, palette, indexed_rows(1)), "", kRed},
      {"an index past the palette", png_of(32, 32, 4, 3, palette, indexed_rows(2)),
       "its pixel at 5, 3 names palette entry 2, past the 2 its PLTE holds"},
      {"the last index past the palette", png_of(32, 32, 4, 3, palette, indexed_rows(15)),
       "its pixel at 5, 3 names palette entry 15, past the 2 its PLTE holds"},
      {"white, the data exactly the pixels", png_of(32, 32, 8, 6, {}, rgba_rows), "", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"64 MiB of data past the pixels", png_of(32, 32, 8, 6, {}, bomb_rows),
       "its image data inflates to more than the 4128 bytes its pixels take"},
      {"one row short", png_of(32, 32, 8, 6, {}, short_rows), "IDAT stream too short"},
  };
  for (const auto& c : cases) {
    const auto images = scaled_icon_images(c.png, "logo.png");
    if (*c.error == '\0') {
      ASSERT_TRUE(images) << c.label << ": " << images.failure().text();
      ASSERT_EQ(images->size(), 1u) << c.label;
      const DibPixel pixel = dib_pixel(images->front().bytes, 16, 2, 1);
      EXPECT_EQ(pixel.rgba, c.colour) << c.label;
      continue;
    }
    ASSERT_FALSE(images) << c.label;
    EXPECT_EQ(images.failure().text(), std::string("logo.png is not a PNG that can be decoded: ") + c.error) << c.label;
  }
}

// An .ico file is taken as it is, byte for byte, even when it holds one
// large PNG and nothing smaller.
TEST(IconScalingTest, LeavesAnIconFileAsItIs) {
  const std::vector<std::uint8_t> png = painted_png(256, 256, [](std::uint32_t, std::uint32_t) { return kRed; });
  std::vector<std::uint8_t> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  put_u32(ico, static_cast<std::uint32_t>(png.size()));
  put_u32(ico, 22);
  ico.insert(ico.end(), png.begin(), png.end());
  const auto parsed = parse_icon_file(ico, "app.ico");
  ASSERT_TRUE(parsed) << parsed.failure().text();
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ(parsed->front().bytes, png);
  // The group: the file's directory, each entry's offset replaced by its
  // resource id.
  std::vector<std::uint8_t> group(ico.begin(), ico.begin() + 18);
  group.insert(group.end(), {1, 0});
  EXPECT_EQ(icon_group(*parsed, 1), group);
}

}  // namespace
}  // namespace pe_edit
