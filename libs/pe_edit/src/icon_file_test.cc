/*
 * Checks parse_icon_file and icon_group on small files built in memory. The icon_file helper takes
 * the size and offset fields separately from the image it appends, so it can make both valid and
 * broken files. One test follows a valid image through parsing into its group bytes; the other
 * runs a table of broken inputs and checks each message.
 */
#include "icon_file.h"

#include <gtest/gtest.h>

namespace twpack {
namespace {

std::vector<std::uint8_t> icon_file(std::uint16_t count, std::uint32_t image_size, std::uint32_t offset,
                                    std::vector<std::uint8_t> image) {
  std::vector<std::uint8_t> bytes = {0, 0, 1, 0, static_cast<std::uint8_t>(count), 0};
  for (std::uint16_t i = 0; i < count; ++i) {
    // Size and offset are stored in their two low bytes only, so both must stay below 65536; 4000
    // becomes 0xA0, 0x0F.
    const std::uint8_t entry[16] = {16, 16, 0, 0, 1, 0, 32, 0,
                                    static_cast<std::uint8_t>(image_size), static_cast<std::uint8_t>(image_size >> 8),
                                    0, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                                    0, 0};
    bytes.insert(bytes.end(), entry, entry + 16);
  }
  bytes.insert(bytes.end(), image.begin(), image.end());
  return bytes;
}

const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4};

TEST(ParseIconFileTest, ReadsEveryImageAndItsSize) {
  // With one entry the image starts at 6 + 16 = 22, and kPng has 12 bytes: 8 of signature and 4 of
  // filler.
  const auto parsed = parse_icon_file(icon_file(1, 12, 22, kPng), "app.ico");
  ASSERT_TRUE(parsed) << parsed.failure().text();
  const std::vector<IconImage>& images = *parsed;
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].bytes, kPng);
  EXPECT_EQ(images[0].bits_per_pixel, 32);
  // The group entry: the directory's fields, the size, then the resource id.
  const std::vector<std::uint8_t> group = icon_group(images, 7);
  EXPECT_EQ(group, (std::vector<std::uint8_t>{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 12, 0, 0, 0, 7, 0}));
}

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
    // A search with rfind from position 0 can match only at the start, so 0 means the message
    // begins with this prefix.
    EXPECT_EQ(error.rfind("app.ico is not an icon file: ", 0), 0u) << c.label << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.label << ": " << error;
  }
}

}  // namespace
}  // namespace twpack
