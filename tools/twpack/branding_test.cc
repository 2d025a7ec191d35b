/*
 * Checks the icon and version record code by what it returns for input built in memory, so no file
 * is read or written. The icon tests take bytes from icon_file through parse_icon_file and on to
 * icon_group. The version tests take a Branding or a hand-made VersionRecord and compare either
 * the chosen fields or the bytes of the encoded record. Most tests are tables of cases run in one
 * loop, so a failure prints the case's label or text to tell which row broke.
 */
#include "branding.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

// Builds an icon file: a 6-byte header, `count` identical 16-byte entries, then the image once.
// Size and offset are written as given, not worked out from the image, so a case can make the
// directory lie. With one entry the image starts at 6 + 16 = 22, which is the offset the
// well-formed case passes.
std::vector<std::uint8_t> icon_file(std::uint16_t count, std::uint32_t image_size, std::uint32_t offset,
                                    std::vector<std::uint8_t> image) {
  // The count's high byte is fixed at 0, so only counts up to 255 come out as given.
  std::vector<std::uint8_t> bytes = {0, 0, 1, 0, static_cast<std::uint8_t>(count), 0};
  for (std::uint16_t i = 0; i < count; ++i) {
    // A 16 by 16 image with one plane and 32 bits per pixel. Size and offset are little-endian and
    // only their low 16 bits are kept: 4000 (0x0FA0) becomes the bytes A0 0F.
    const std::uint8_t entry[16] = {16, 16, 0, 0, 1, 0, 32, 0,
                                    static_cast<std::uint8_t>(image_size), static_cast<std::uint8_t>(image_size >> 8),
                                    0, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                                    0, 0};
    bytes.insert(bytes.end(), entry, entry + 16);
  }
  bytes.insert(bytes.end(), image.begin(), image.end());
  return bytes;
}

// The eight-byte PNG signature and four filler bytes, 12 in all, which is the size the well-formed
// case declares. No picture data follows it.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4};

// The edges are 65535, the most 16 bits hold, and 65536, one more. The other refusals are a wrong
// number of parts, an empty part, and a sign or letter where a digit belongs.
TEST(ParseVersionTest, AcceptsOnlyFourNumbersUpTo65535) {
  const struct {
    const char* text;
    std::optional<std::array<std::uint16_t, 4>> expected;
  } cases[] = {
      {"1.2.3.4", std::array<std::uint16_t, 4>{1, 2, 3, 4}},
      {"0.0.0.0", std::array<std::uint16_t, 4>{0, 0, 0, 0}},
      {"65535.0.10.65535", std::array<std::uint16_t, 4>{65535, 0, 10, 65535}},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3.4", std::nullopt},
      {"65536.0.0.0", std::nullopt},
      {"1.2.3.x", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"v1.2.3.4", std::nullopt},
  };
  // An empty optional equals only another empty one, so this one comparison covers both the
  // refusals and the parsed numbers.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

TEST(ParseIconFileTest, ReadsEveryImageAndItsSize) {
  const auto parsed = parse_icon_file(icon_file(1, 12, 22, kPng), "app.ico");
  ASSERT_TRUE(parsed) << parsed.failure().text();
  const std::vector<IconImage>& images = *parsed;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].bytes, kPng);
  // The image bytes hold no depth of their own, so this value comes from the directory entry.
  EXPECT_EQ(images[0].bits_per_pixel, 32);
  // The group entry: the directory's fields, the size, then the resource id.
  const std::vector<std::uint8_t> group = icon_group(images, 7);
  // A group entry is 14 bytes where the file's entry has 16: the four-byte offset gives way to a
  // two-byte resource id, here 7. The size before it, 12, keeps its four bytes.
  EXPECT_EQ(group, (std::vector<std::uint8_t>{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 12, 0, 0, 0, 7, 0}));
}

// Each case breaks one thing and names a part of the message it must give. A count of 2 promises 6
// + 32 = 38 bytes where only 8 are there; an image of 200 bytes at offset 22 would end at 222 in a
// file of 34.
TEST(ParseIconFileTest, RefusesMalformedFiles) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"empty", {}, "no icon directory"},
      {"a cursor", {0, 0, 2, 0, 1, 0}, "no icon directory"},
      {"no image", {0, 0, 1, 0, 0, 0}, "holds no image"},
      {"directory cut short", {0, 0, 1, 0, 2, 0, 16, 16}, "cut short"},
      {"image past the end", icon_file(1, 200, 22, kPng), "outside the file"},
      {"offset past the end", icon_file(1, 12, 4000, kPng), "outside the file"},
      {"not an image", icon_file(1, 12, 22, std::vector<std::uint8_t>(12, 'x')), "neither PNG nor a bitmap"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_icon_file(c.bytes, "app.ico");
    ASSERT_FALSE(parsed) << c.label;
    const std::string& error = parsed.failure().text();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(error.rfind("app.ico is not an icon file: ", 0), 0u) << c.label << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.label << ": " << error;
  }
}

// Lengths and alignment as the format wants them; that the system reads the
// record is checked under Windows.
TEST(VersionResourceTest, LengthsAndAlignment) {
  VersionRecord record;
  record.file_version = {1, 2, 3, 4};
  record.strings = {{u"ProductName", u"App"}, {u"CompanyName", u"Maker"}};
  const auto written = version_resource(record);
  ASSERT_TRUE(written) << written.failure().text();
  const std::vector<std::uint8_t>& bytes = *written;
  // The first 16-bit word is the length of the whole record, its own header included.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(bytes.size()));
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 52);  // the fixed file info
  // "VS_VERSION_INFO" and its terminator end at 6 + 32 = 38; the value starts at 40.
  EXPECT_EQ(std::uint32_t{bytes[40]} | (std::uint32_t{bytes[41]} << 8) | (std::uint32_t{bytes[42]} << 16) |
                (std::uint32_t{bytes[43]} << 24),
            0xFEEF04BDu);
  // The value starts at 40 with a four-byte signature and a four-byte structure version, so the
  // file version is at 48. 1.2 is stored as 0x00010002 in little-endian order, so the 2 comes
  // before the 1.
  EXPECT_EQ(bytes[48] | (bytes[49] << 8), 2);  // file version, high word: 1.2
  EXPECT_EQ(bytes[50] | (bytes[51] << 8), 1);
  // Reading the bytes as 16-bit units lets the search work on text; a unit's index times two is
  // its byte offset.
  const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  // Three 16-bit words (length, value length, type) stand between the start of a node and its key,
  // so the node begins three units before the index found here.
  const std::size_t key = text.find(u"ProductName");
  ASSERT_NE(key, std::u16string::npos);
  // Each string node starts on four bytes; its value follows the padded key.
  const std::size_t node = (key - 3) * 2;
  EXPECT_EQ(node % 4, 0u);
  EXPECT_EQ(bytes[node + 2], 4);  // "App" and its terminator, in UTF-16 units
  // The key takes 11 units and a terminator. With the 6 bytes before it that makes 30, padded to
  // 32, so the value is 26 bytes, or 13 units, after the start of the key.
  EXPECT_EQ(text.substr(key + 13, 4), std::u16string(u"App\0", 4));
}

// Every length in the record is 16 bits: a record that would pass them is
// refused rather than written with lengths that wrapped.
TEST(VersionResourceTest, RefusesRecordsPastSixteenBitLengths) {
  // 30000 units are 60000 bytes and leave room for the rest of the record; 33000 units are 66000
  // bytes and do not fit. 70000 is past 16 bits even when counted in units, and would wrap to
  // 4464.
  const struct {
    const char* label;
    std::size_t value_units;
    bool fits;
  } cases[] = {
      {"a long text that fits", 30000, true},
      {"one value past 65535 bytes", 33000, false},
      {"a value past 65535 units", 70000, false},
  };
  for (const auto& c : cases) {
    VersionRecord record;
    record.strings = {{u"CompanyName", std::u16string(c.value_units, u'x')}};
    const auto written = version_resource(record);
    EXPECT_EQ(static_cast<bool>(written), c.fits) << c.label;
    if (written) {
      EXPECT_LE(written->size(), 0xFFFFu) << c.label;
    } else {
      EXPECT_NE(written.failure().text().find("65535"), std::string::npos) << c.label << ": " << written.failure().text();
    }
  }
}

// Without version options the record is the output's own: no name of the
// launcher it was copied from survives.
TEST(VersionRecordTest, NamesComeFromTheOutputUnlessGiven) {
  using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
  Branding given;
  given.product_name = "Vendor App";
  given.company = "Vendor Ltd";
  given.description = "The app";
  given.file_version = "1.2.3.4";
  given.copyright = "\xC2\xA9 Vendor";
  // The strings are compared as a sequence, so their order counts too. CompanyName and
  // LegalCopyright have no default: they are absent, not empty, when not given.
  const struct {
    const char* label;
    Branding branding;
    const char* output_name;
    std::array<std::uint16_t, 4> file_version, product_version;
    Strings strings;
  } cases[] = {
      {"nothing given", {}, "My App.exe", {}, {},
       {{u"FileDescription", u"My App"}, {u"FileVersion", u"0.0.0.0"}, {u"InternalName", u"My App"},
        {u"OriginalFilename", u"My App.exe"}, {u"ProductName", u"My App"}, {u"ProductVersion", u"0.0.0.0"}}},
      {"everything given, one version serves for both", given, "app.exe", {1, 2, 3, 4}, {1, 2, 3, 4},
       {{u"CompanyName", u"Vendor Ltd"}, {u"FileDescription", u"The app"}, {u"FileVersion", u"1.2.3.4"},
        {u"InternalName", u"app"}, {u"LegalCopyright", u"\u00a9 Vendor"}, {u"OriginalFilename", u"app.exe"},
        {u"ProductName", u"Vendor App"}, {u"ProductVersion", u"1.2.3.4"}}},
      {"a name without an extension, non-ASCII", {}, "\xC3\xA9t\xC3\xA9", {}, {},
       {{u"FileDescription", u"\u00e9t\u00e9"}, {u"FileVersion", u"0.0.0.0"}, {u"InternalName", u"\u00e9t\u00e9"},
        {u"OriginalFilename", u"\u00e9t\u00e9"}, {u"ProductName", u"\u00e9t\u00e9"},
        {u"ProductVersion", u"0.0.0.0"}}},
  };
  for (const auto& c : cases) {
    const VersionRecord record = version_record(c.branding, c.output_name);
    EXPECT_EQ(record.file_version, c.file_version) << c.label;
    EXPECT_EQ(record.product_version, c.product_version) << c.label;
    EXPECT_EQ(record.strings, c.strings) << c.label;
  }
}

}  // namespace
}  // namespace twpack
