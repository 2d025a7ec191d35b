/*
 * Tests version parsing, icon preparation and version records through the public functions, mostly
 * with tables of cases run by one loop. The icon tests write files to the temporary folder, hand
 * their paths to prepare_branding as the command would, and remove them at the end. The version
 * record test works on values in memory and touches no file.
 */
#include "copy/branding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pe_edit/test_png.h"

namespace twpack {
namespace {

// Two to four numbers, as .NET's version strings: the parts not given are 0.
TEST(ParseVersionTest, AcceptsTwoToFourNumbersUpTo65535) {
  // The cases sit on both sides of each limit: 65535 passes and 65536 does not, two and four parts
  // pass while one and five do not, and a part of three digits passes where one of six fails on
  // its length alone.
  const struct {
    const char* text;
    std::optional<std::array<std::uint16_t, 4>> expected;
  } cases[] = {
      {"1.2.3.4", std::array<std::uint16_t, 4>{1, 2, 3, 4}},
      {"0.0.0.0", std::array<std::uint16_t, 4>{0, 0, 0, 0}},
      {"65535.0.10.65535", std::array<std::uint16_t, 4>{65535, 0, 10, 65535}},
      {"1.2", std::array<std::uint16_t, 4>{1, 2, 0, 0}},
      {"1.2.3", std::array<std::uint16_t, 4>{1, 2, 3, 0}},
      {"65535.65535", std::array<std::uint16_t, 4>{65535, 65535, 0, 0}},
      {"1", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"1.65536", std::nullopt},
      {"001.2", std::array<std::uint16_t, 4>{1, 2, 0, 0}},
      {"000001.2", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3.4", std::nullopt},
      {"65536.0.0.0", std::nullopt},
      {"1.2.3.x", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"v1.2.3.4", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
}

// Without version options the record is the output's own: no name of the
// launcher it was copied from survives.
// An icon is looked at before it is read: what is not a regular file, or
// takes more than 16 MiB, is refused in one line naming it.
TEST(PrepareBrandingTest, RefusesIconsThatAreNoFilesOrTooLarge) {
  // The process id keeps test runs at the same time from sharing a file.
  const std::filesystem::path large =
      std::filesystem::temp_directory_path() / ("twpack-large-icon-" + std::to_string(::getpid()) + ".png");
  // Creates the file empty; resize_file needs one that exists. It then grows to 16777217 bytes,
  // one past the limit.
  std::ofstream(large).close();
  std::filesystem::resize_file(large, (std::uint64_t{16} << 20) + 1);  // sparse: nothing is written
  // Reading /dev/zero would never come to an end, so this case passes only if the kind of file is
  // looked at before its bytes.
  const struct {
    const char* label;
    std::filesystem::path icon;
    std::string message;
  } cases[] = {
      {"a device", "/dev/zero", "/dev/zero is a character device, not a regular file"},
      {"a folder", "/tmp", "/tmp is a folder, not a regular file"},
      {"past 16 MiB", large,
       large.string() + " takes 16777217 bytes, more than the 16777216 bytes (16 MiB) an icon file may take"},
  };
  for (const auto& c : cases) {
    Branding branding;
    branding.icon = c.icon;
    const auto prepared = prepare_branding(branding, "App.exe");
    // Stops the test on a success, since the next line takes the failure out of the result.
    ASSERT_FALSE(prepared.ok()) << c.label;
    EXPECT_EQ(prepared.failure().text(), c.message) << c.label;
  }
  std::filesystem::remove(large);
}

// A PNG larger than an icon is scaled down, and the command says so in one
// line; one of 256 pixels goes in as it is, without a word.
TEST(PrepareBrandingTest, APngLargerThanAnIconIsScaledDownWithANote) {
  const std::filesystem::path icon =
      std::filesystem::temp_directory_path() / ("twpack-large-png-" + std::to_string(::getpid()) + ".png");
  // The first case is past 256 on both... its width alone, which is enough for the note; the
  // second is exactly at the limit and gets none.
  const struct {
    std::uint32_t width, height;
    std::string notes;
  } cases[] = {
      {300, 200,
       "twpack: note: " + icon.string() +
           " is 300 x 200 pixels, larger than an icon's 256 x 256: scaled down to 256 (give an .ico to choose its "
           "pixels)\n"},
      {256, 256, ""},
  };
  for (const auto& c : cases) {
    // Four bytes a pixel, all the same value: the test looks at sizes and notes, not at colours.
    const std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height * 4, 0x80);
    const std::vector<std::uint8_t> png = pe_edit::testing::rgba_png(c.width, c.height, pixels);
    // The unnamed stream closes at the end of this statement, so the whole PNG is on disk before
    // prepare_branding reads it. The second case overwrites the first one's file.
    std::ofstream(icon, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    Branding branding;
    branding.icon = icon;
    const auto prepared = prepare_branding(branding, "App.exe");
    ASSERT_TRUE(prepared) << c.width << ": " << prepared.failure().text();
    EXPECT_EQ(prepared->notes, c.notes) << c.width;
    ASSERT_TRUE(prepared->icon);
    // Both PNGs give four images, so the scaled one gets the same set of sizes as the one that
    // fits.
    EXPECT_EQ(prepared->icon->size(), 4u) << c.width;
  }
  std::filesystem::remove(icon);
}

TEST(VersionRecordTest, NamesComeFromTheOutputUnlessGiven) {
  using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
  Branding given;
  given.product_name = "Vendor App";
  given.company = "Vendor Ltd";
  given.description = "The app";
  given.file_version = "1.2.3.4";
  given.copyright = "\xC2\xA9 Vendor";
  const struct {
    const char* label;
    Branding branding;
    const char* output_name;
    // An empty initializer means four zeros, the numbers expected when no version is given.
    std::array<std::uint16_t, 4> file_version, product_version;
    Strings strings;
  } cases[] = {
      {"nothing given",
       {},
       "My App.exe",
       {},
       {},
       {{u"FileDescription", u"My App"},
        {u"FileVersion", u"0.0.0.0"},
        {u"InternalName", u"My App"},
        {u"OriginalFilename", u"My App.exe"},
        {u"ProductName", u"My App"},
        {u"ProductVersion", u"0.0.0.0"}}},
      {"everything given, one version serves for both",
       given,
       "app.exe",
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       {{u"CompanyName", u"Vendor Ltd"},
        {u"FileDescription", u"The app"},
        {u"FileVersion", u"1.2.3.4"},
        {u"InternalName", u"app"},
        {u"LegalCopyright", u"\u00a9 Vendor"},
        {u"OriginalFilename", u"app.exe"},
        {u"ProductName", u"Vendor App"},
        {u"ProductVersion", u"1.2.3.4"}}},
      {"a name without an extension, non-ASCII",
       {},
       "\xC3\xA9t\xC3\xA9",
       {},
       {},
       {{u"FileDescription", u"\u00e9t\u00e9"},
        {u"FileVersion", u"0.0.0.0"},
        {u"InternalName", u"\u00e9t\u00e9"},
        {u"OriginalFilename", u"\u00e9t\u00e9"},
        {u"ProductName", u"\u00e9t\u00e9"},
        {u"ProductVersion", u"0.0.0.0"}}},
  };
  for (const auto& c : cases) {
    const pe_edit::VersionRecord record = version_record(c.branding, c.output_name);
    EXPECT_EQ(record.file_version, c.file_version) << c.label;
    EXPECT_EQ(record.product_version, c.product_version) << c.label;
    // Compares the whole list, so a key too many, such as an empty CompanyName, or another order
    // fails as well.
    EXPECT_EQ(record.strings, c.strings) << c.label;
  }
}

}  // namespace
}  // namespace twpack
