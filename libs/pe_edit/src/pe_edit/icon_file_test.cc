/*
 * Checks parse_icon_file and icon_group against .ico and PNG bytes built in memory, so no test
 * reads a file from disk. Small helpers assemble the bytes: icon_file wraps an image in a
 * directory, while joined, le32 and bytes_of put together chunks, integers and signatures. Most
 * tests are tables whose rows go through one loop, with a label or message to tell which row
 * failed. The good 16 x 16 PNG in kPng is shared and constant; the tests derive damaged variants
 * from copies of it.
 */
#include "pe_edit/icon_file.h"

#include <gtest/gtest.h>

#include <string>

#include "pe_edit/test_png.h"

namespace pe_edit {
namespace {

using testing::png_chunk;
using testing::png_file;

// Builds an .ico whose entries all describe the same image, which is stored once. The size and
// offset are written as given, not measured, so a test can make the directory disagree with the
// bytes that follow. Only the low 8 bits of count and the low 16 bits of image_size and offset are
// written, so larger values would be cut.
std::vector<std::uint8_t> icon_file(std::uint16_t count, std::uint32_t image_size, std::uint32_t offset,
                                    std::vector<std::uint8_t> image) {
  // The header is three little-endian u16: 0, then 1 for an icon, then the count.
  std::vector<std::uint8_t> bytes = {0, 0, 1, 0, static_cast<std::uint8_t>(count), 0};
  for (std::uint16_t i = 0; i < count; ++i) {
    // The directory entry's fields, as the format lays them out.
    // clang-format off
    const std::uint8_t entry[16] = {16, 16, 0, 0, 1, 0, 32, 0,
                                    static_cast<std::uint8_t>(image_size), static_cast<std::uint8_t>(image_size >> 8),
                                    0, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                                    0, 0};
    // clang-format on
    bytes.insert(bytes.end(), entry, entry + 16);
  }
  // With one entry the image starts at 6 + 16 = 22, the offset callers pass for a sound file.
  bytes.insert(bytes.end(), image.begin(), image.end());
  return bytes;
}

// Must stay above kPngSize: variables at namespace scope in one file are initialized in the order
// of their definitions, and kPngSize reads this one.
const std::vector<std::uint8_t> kPng = png_file(16, 16);
const auto kPngSize = static_cast<std::uint32_t>(kPng.size());

// The four little-endian bytes of `value`.
std::vector<std::uint8_t> le32(std::size_t value) {
  // Bits above the low 32 are dropped, matching the u32 size field of a group entry.
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// `first` followed by `rest`.
std::vector<std::uint8_t> joined(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& rest) {
  // The first argument is a copy, so callers can reuse their pieces and nest calls to chain
  // several chunks.
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// A literal passed here becomes a string_view that ends at its first NUL: "BM\x36\x04\0\0" gives 4
// bytes. That is enough for signatures without zeros; the cursor's signature starts with zeros, so
// its case is a byte list instead.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ParseIconFileTest, ReadsEveryImageAndItsSize) {
  const auto parsed = parse_icon_file(icon_file(1, kPngSize, 22, kPng), "app.ico");
  // The streamed text is evaluated only when the assertion fails, so failure() is not called on a
  // successful result.
  ASSERT_TRUE(parsed) << parsed.failure().text();
  const std::vector<IconImage>& images = *parsed;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].bytes, kPng);
  // The 32 comes from the directory entry icon_file writes, not from the PNG's own header: for an
  // .ico the parser copies the entry's planes and bit count as they are.
  EXPECT_EQ(images[0].bits_per_pixel, 32);
  // The group entry: the directory's fields, the size, then the resource id.
  const std::vector<std::uint8_t> group = icon_group(images, 7);
  // Six header bytes, then one 14-byte entry: 16 x 16, no colour count, a zero, 1 plane, 32 bits,
  // the u32 size and the id 7.
  EXPECT_EQ(group, joined(joined({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0}, le32(kPng.size())), {7, 0}));
}

TEST(ParseIconFileTest, RefusesMalformedFiles) {
  // Each row passes the checks before the one it aims at. A count of 2 needs 6 + 2 * 16 = 38 bytes
  // but gets 8; kPngSize + 1 asks for one byte more than the file has; twelve 'x' bytes clear the
  // 8-byte minimum and so reach the test for a PNG or bitmap.
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"no image", {0, 0, 1, 0, 0, 0}, "holds no image"},
      {"directory cut short", {0, 0, 1, 0, 2, 0, 16, 16}, "cut short"},
      {"image past the end", icon_file(1, kPngSize + 1, 22, kPng), "outside the file"},
      {"offset past the end", icon_file(1, kPngSize, 4000, kPng), "outside the file"},
      {"not an image", icon_file(1, 12, 22, std::vector<std::uint8_t>(12, 'x')), "neither PNG nor a bitmap"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_icon_file(c.bytes, "app.ico");
    ASSERT_FALSE(parsed) << c.label;
    const std::string& error = parsed.failure().text();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("app.ico is not an icon file: ", 0), 0u) << c.label << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.label << ": " << error;
  }
}

// A PNG file, whatever its name, is the first image of its icon: the whole
// file, its size from its header (256 written as 0), its bits per pixel
// from its colour type and bit depth; the images scaled from it follow
// (icon_scaling_test.cc).
TEST(ParseIconFileTest, TakesAPngAsTheFirstImage) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    // Width and height are stored modulo 256, so 256 becomes 0 and the 48 x 32 PNG keeps 48, 32.
    std::array<std::uint8_t, 4> size_and_colours;
    // Channels times bit depth: a palette index is 1 * 8 = 8, grey with alpha 2 * 8 = 16, and
    // 16-bit red, green and blue 3 * 16 = 48.
    std::uint16_t bits_per_pixel;
    // The PNG itself plus one image for each of 48, 32 and 16 below its larger side. The 48 x 32
    // file gets 32 and 16, so 3 in all; the 1 x 256 file counts as 256 and gets 4.
    std::size_t images;
  } cases[] = {
      {"256 x 256, red, green, blue and alpha", png_file(256, 256, 8, 6), {0, 0, 0, 0}, 32, 4},
      {"48 x 32, a palette", png_file(48, 32, 8, 3), {48, 32, 0, 0}, 8, 3},
      {"1 x 256, 16-bit grey, interlaced", png_file(1, 256, 16, 0, 1), {1, 0, 0, 0}, 16, 4},
      {"16 x 16, grey and alpha", png_file(16, 16, 8, 4), {16, 16, 0, 0}, 16, 1},
      {"32 x 32, 16-bit red, green and blue", png_file(32, 32, 16, 2), {32, 32, 0, 0}, 48, 2},
  };
  for (const auto& c : cases) {
    // The name ends in .ico although the bytes are a PNG: the signature decides, and the name only
    // appears in messages.
    const auto parsed = parse_icon_file(c.bytes, "logo.ico");
    ASSERT_TRUE(parsed) << c.label << ": " << parsed.failure().text();
    ASSERT_EQ(parsed->size(), c.images) << c.label;
    const IconImage& image = parsed->front();
    EXPECT_EQ(image.bytes, c.bytes) << c.label;
    EXPECT_EQ(image.size_and_colours, c.size_and_colours) << c.label;
    EXPECT_EQ(image.planes, 1) << c.label;
    EXPECT_EQ(image.bits_per_pixel, c.bits_per_pixel) << c.label;
  }
  const std::vector<std::uint8_t> png = png_file(256, 256, 8, 6);
  const auto parsed = parse_icon_file(png, "logo.png");
  ASSERT_TRUE(parsed) << parsed.failure().text();
  const std::vector<std::uint8_t> group = icon_group(*parsed, 1);
  // Only the header and first entry are compared, 6 + 14 = 20 bytes. The count of 4 includes the
  // three scaled images, whose entries follow.
  EXPECT_EQ(std::vector<std::uint8_t>(group.begin(), group.begin() + 6 + 14),
            joined(joined({0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 1, 0, 32, 0}, le32(png.size())), {1, 0}));
}

// The 256-pixel limit holds for a PNG inside an .ico too, whatever its
// directory entry says.
TEST(ParseIconFileTest, RefusesAnIconHoldingAPngLargerThan256Pixels) {
  const struct {
    const char* label;
    // These go into the PNG's IHDR, while the directory entry from icon_file says 16 x 16 for each
    // case, so a refusal can only come from the IHDR.
    std::uint32_t width, height;
    bool taken;
  } cases[] = {
      {"256 x 256", 256, 256, true},
      {"65535 x 65535", 65535, 65535, false},
      {"257 wide", 257, 16, false},
      {"257 high", 16, 257, false},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> png = png_file(c.width, c.height, 8, 6);
    const auto parsed = parse_icon_file(icon_file(1, static_cast<std::uint32_t>(png.size()), 22, png), "app.ico");
    EXPECT_EQ(parsed.ok(), c.taken) << c.label;
    // The EXPECT above lets the loop go on after a mismatch, so the result is tested again before
    // its failure text is read.
    if (!c.taken && !parsed.ok()) {
      EXPECT_EQ(parsed.failure().text(), "app.ico: image 1 is a PNG of " + std::to_string(c.width) + " x " +
                                             std::to_string(c.height) +
                                             " pixels, larger than an icon's 256 x 256: scale it down to 256 "
                                             "pixels or less")
          << c.label;
    }
  }
}

// A PNG's chunks are checked, alone or inside an .ico: IHDR first, an IDAT,
// IEND last with nothing after it, every chunk within the bytes, of a
// four-letter type, with the right CRC. Each fault is refused in one line
// that names the file (and the image) and the fault; sound chunks the
// reader does not know are taken.
TEST(ParseIconFileTest, ChecksEveryChunkOfAPng) {
  // kPng: the signature, IHDR at byte 8, IDAT at 33, IEND last.
  constexpr std::size_t kIdat = 33;
  // A chunk length is four big-endian bytes; the low two suffice for this small image, and the
  // assertion on iend below would catch a longer one.
  const std::size_t idat_length = (std::size_t{kPng[kIdat + 2]} << 8) | kPng[kIdat + 3];
  // Each chunk adds 12 bytes around its data: 4 of length, 4 of type and 4 of CRC. IHDR's 13 data
  // bytes likewise put IDAT at 8 + 12 + 13 = 33.
  const std::size_t iend = kIdat + 12 + idat_length;
  ASSERT_EQ(iend + 12, kPng.size());
  const std::vector<std::uint8_t> signature(kPng.begin(), kPng.begin() + 8);
  const std::vector<std::uint8_t> ihdr(kPng.begin() + 8, kPng.begin() + kIdat);
  const std::vector<std::uint8_t> idat(kPng.begin() + kIdat, kPng.begin() + static_cast<std::ptrdiff_t>(iend));
  const std::vector<std::uint8_t> iend_chunk(kPng.begin() + static_cast<std::ptrdiff_t>(iend), kPng.end());
  // Three data bytes and 12 around them make the 15 bytes expected after IEND in the last case.
  const std::vector<std::uint8_t> text = png_chunk("tEXt", std::vector<std::uint8_t>{'a', 0, 'b'});
  // Works on a copy, so kPng stays intact and calls can nest, as the four that set a length to
  // 0xFFFFFFFF do. Flipping a bit with ^ guarantees a changed byte whatever the old value was.
  const auto changed = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  std::vector<std::uint8_t> cut_short = kPng;
  // Leaves 11 bytes of IEND, one fewer than the smallest chunk needs.
  cut_short.pop_back();
  const struct {
    const char* label;
    std::vector<std::uint8_t> png;
    std::string why;  // empty: taken
  } cases[] = {
      {"sound", kPng, ""},
      {"a chunk it does not know, before IDAT", joined(joined(joined(joined(signature, ihdr), text), idat), iend_chunk),
       ""},
      {"the image data in two IDAT chunks",
       joined(joined(joined(joined(signature, ihdr), idat), png_chunk("IDAT")), iend_chunk), ""},
      {"a damaged IDAT", changed(kPng, kIdat + 9, kPng[kIdat + 9] ^ 1),
       "its IDAT chunk at byte 33 fails its CRC check"},
      {"a damaged IHDR CRC", changed(kPng, kIdat - 1, kPng[kIdat - 1] ^ 0x80),
       "its IHDR chunk at byte 8 fails its CRC check"},
      {"a damaged IEND CRC", changed(kPng, kPng.size() - 1, kPng.back() ^ 1),
       "its IEND chunk at byte " + std::to_string(iend) + " fails its CRC check"},
      {"no IDAT", joined(joined(signature, ihdr), iend_chunk), "it has no IDAT chunk (no image data)"},
      {"no IEND", joined(joined(signature, ihdr), idat), "it does not end with an IEND chunk"},
      {"IEND cut short", cut_short, "its chunk at byte " + std::to_string(iend) + " runs past the end of the PNG"},
      {"an IDAT length past the end", changed(kPng, kIdat + 1, 1), "its chunk at byte 33 runs past the end of the PNG"},
      {"an IDAT length of 4 GiB less one",
       changed(changed(changed(changed(kPng, kIdat, 0xFF), kIdat + 1, 0xFF), kIdat + 2, 0xFF), kIdat + 3, 0xFF),
       "its chunk at byte 33 runs past the end of the PNG"},
      {"IHDR not first", joined(joined(joined(joined(signature, text), ihdr), idat), iend_chunk),
       "it does not start with its IHDR header"},
      {"IDAT before IHDR", joined(joined(joined(signature, idat), ihdr), iend_chunk),
       "it does not start with its IHDR header"},
      {"a type that is not four letters",
       joined(joined(joined(joined(signature, ihdr), png_chunk("ID1T")), idat), iend_chunk),
       "its chunk at byte 33 has a type that is not four letters"},
      {"bytes after IEND", joined(kPng, {0, 0, 0}), "3 bytes follow its IEND chunk"},
      {"a chunk after IEND", joined(kPng, text), "15 bytes follow its IEND chunk"},
  };
  for (const auto& c : cases) {
    const auto alone = parse_icon_file(c.png, "logo.png");
    const auto inside = parse_icon_file(icon_file(1, static_cast<std::uint32_t>(c.png.size()), 22, c.png), "app.ico");
    if (c.why.empty()) {
      EXPECT_TRUE(alone) << c.label << ": " << alone.failure().text();
      EXPECT_TRUE(inside) << c.label << ": " << inside.failure().text();
      continue;
    }
    ASSERT_FALSE(alone) << c.label;
    // Both routes share png_header, so the reason is the same and only the prefix differs.
    EXPECT_EQ(alone.failure().text(), "logo.png is not a valid PNG: " + c.why) << c.label;
    ASSERT_FALSE(inside) << c.label;
    EXPECT_EQ(inside.failure().text(), "app.ico: image 1 is not a valid PNG: " + c.why) << c.label;
  }
}

// A PNG it cannot take, or another format, is refused in one line that says
// what the file is.
TEST(ParseIconFileTest, RefusesOtherFormatsNamingThem) {
  std::vector<std::uint8_t> not_ihdr = png_file(16, 16, 8, 6);
  // Byte 12 is the first letter of the type, after the 8-byte signature and 4-byte length. The CRC
  // is left stale, which does not matter because the IHDR test runs before the chunk walk.
  not_ihdr[12] = 'i';
  std::vector<std::uint8_t> long_ihdr = png_file(16, 16, 8, 6);
  // Byte 11 is the low byte of IHDR's length, which must be exactly 13.
  long_ihdr[11] = 14;
  const std::vector<std::uint8_t> png_signature(kPng.begin(), kPng.begin() + 8);
  std::vector<std::uint8_t> ihdr_cut_short = png_file(16, 16, 8, 6);
  // One byte short of the 8 + 8 + 13 = 29 that the signature, length, type and IHDR data take.
  ihdr_cut_short.resize(28);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"logo.png", png_file(4097, 16, 8, 6),
       "logo.png is 4097 x 16 pixels, larger than the 4096 x 4096 an icon is scaled down from: scale it down to 256 "
       "pixels or less"},
      {"logo.png", png_file(5000, 5000, 8, 6),
       "logo.png is 5000 x 5000 pixels, larger than the 4096 x 4096 an icon is scaled down from: scale it down to 256 "
       "pixels or less"},
      {"logo.png", png_file(16, 70000, 8, 6),
       "logo.png is 16 x 70000 pixels, larger than the 4096 x 4096 an icon is scaled down from: scale it down to 256 "
       "pixels or less"},
      {"logo.png", png_signature, "logo.png is not a valid PNG: its header is cut short"},
      {"logo.png", ihdr_cut_short, "logo.png is not a valid PNG: its header is cut short"},
      {"logo.png", not_ihdr, "logo.png is not a valid PNG: it does not start with its IHDR header"},
      {"logo.png", long_ihdr, "logo.png is not a valid PNG: it does not start with its IHDR header"},
      {"logo.png", png_file(0, 16, 8, 6), "logo.png is not a valid PNG: its width or height is 0"},
      {"logo.png", png_file(16, 0, 8, 6), "logo.png is not a valid PNG: its width or height is 0"},
      {"logo.png", png_file(16, 16, 3, 2),
       "logo.png is not a valid PNG: its colour type 2 with bit depth 3 is not one the format has"},
      {"logo.png", png_file(16, 16, 16, 3),
       "logo.png is not a valid PNG: its colour type 3 with bit depth 16 is not one the format has"},
      {"logo.png", png_file(16, 16, 8, 5),
       "logo.png is not a valid PNG: its colour type 5 with bit depth 8 is not one the format has"},
      {"logo.png", png_file(16, 16, 8, 6, 2),
       "logo.png is not a valid PNG: its compression, filter or interlace method is not one the format has"},
      {"logo.bmp", bytes_of("BM\x36\x04\0\0"), "logo.bmp is a BMP image, not an icon or PNG"},
      {"logo.jpg",
       {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'},
       "logo.jpg is a JPEG image, not an icon or PNG"},
      {"logo.gif", bytes_of("GIF89a\x10\0\x10\0"), "logo.gif is a GIF image, not an icon or PNG"},
      {"old.gif", bytes_of("GIF87a\x10\0\x10\0"), "old.gif is a GIF image, not an icon or PNG"},
      {"arrow.cur", {0, 0, 2, 0, 1, 0}, "arrow.cur is a cursor, not an icon or PNG"},
      {"App.exe", bytes_of("MZ\x90\0\3\0"), "App.exe is a Windows program, not an icon or PNG"},
      {"logo.svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "logo.svg is not an icon or PNG file"},
      {"app.ico", {}, "app.ico is not an icon or PNG file"},
      {"app.ico", {0, 0, 1}, "app.ico is not an icon or PNG file"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_icon_file(c.bytes, c.name);
    ASSERT_FALSE(parsed) << c.message;
    // The whole message is compared, so a change of wording in the parser must be made here too.
    EXPECT_EQ(parsed.failure().text(), c.message);
  }
}

}  // namespace
}  // namespace pe_edit
