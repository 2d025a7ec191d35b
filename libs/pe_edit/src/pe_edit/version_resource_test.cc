#include "pe_edit/version_resource.h"

#include <gtest/gtest.h>

namespace pe_edit {
namespace {

// Lengths and alignment as the format wants them; that the system reads the
// record is checked under Windows.
TEST(VersionResourceTest, LengthsAndAlignment) {
  VersionRecord record;
  record.file_version = {1, 2, 3, 4};
  record.strings = {{u"ProductName", u"App"}, {u"CompanyName", u"Maker"}};
  const auto written = version_resource(record);
  ASSERT_TRUE(written) << written.failure().text();
  const std::vector<std::uint8_t>& bytes = *written;
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(bytes.size()));
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), 52);  // the fixed file info
  // "VS_VERSION_INFO" and its terminator end at 6 + 32 = 38; the value starts at 40.
  EXPECT_EQ(std::uint32_t{bytes[40]} | (std::uint32_t{bytes[41]} << 8) | (std::uint32_t{bytes[42]} << 16) |
                (std::uint32_t{bytes[43]} << 24),
            0xFEEF04BDu);
  EXPECT_EQ(bytes[48] | (bytes[49] << 8), 2);  // file version, high word: 1.2
  EXPECT_EQ(bytes[50] | (bytes[51] << 8), 1);
  const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  const std::size_t key = text.find(u"ProductName");
  ASSERT_NE(key, std::u16string::npos);
  // Each string node starts on four bytes; its value follows the padded key.
  const std::size_t node = (key - 3) * 2;
  EXPECT_EQ(node % 4, 0u);
  EXPECT_EQ(bytes[node + 2], 4);  // "App" and its terminator, in UTF-16 units
  EXPECT_EQ(text.substr(key + 13, 4), std::u16string(u"App\0", 4));
}

// Every length in the record is 16 bits: a record that would pass them is
// refused rather than written with lengths that wrapped.
TEST(VersionResourceTest, RefusesRecordsPastSixteenBitLengths) {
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
      EXPECT_NE(written.failure().text().find("65535"), std::string::npos)
          << c.label << ": " << written.failure().text();
    }
  }
}

}  // namespace
}  // namespace pe_edit
