#include "pe_edit/pe_headers.h"

#include <gtest/gtest.h>

#include <vector>

#include "pe_edit/test_image.h"

namespace pe_edit {
namespace {

using testing::build_test_image;
using testing::launcher_like_resources;
using testing::TestImage;

// One pair of functions reads and writes a section table entry: what one
// writes the other reads back, name padding and unused fields as they stood.
TEST(PeSectionEntryTest, WrittenEntryReadsBack) {
  const PeSection section{".rsrc", 0x1234, 0x5000, 0x1400, 0x2600, 0x40000040};
  std::vector<std::uint8_t> bytes(4 + kSectionEntrySize + 4, 0xEE);
  write_section_entry(bytes, 4, section);
  const auto read = read_section_entry(bytes, 4);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, section.name);
  EXPECT_EQ(read->virtual_size, section.virtual_size);
  EXPECT_EQ(read->virtual_address, section.virtual_address);
  EXPECT_EQ(read->raw_size, section.raw_size);
  EXPECT_EQ(read->raw_offset, section.raw_offset);
  EXPECT_EQ(read->characteristics, section.characteristics);
  EXPECT_EQ(bytes[4 + 5], 0) << "the name is padded with zeros";
  EXPECT_EQ(bytes[4 + 24], 0xEE) << "the relocation fields are left as they were";
  EXPECT_EQ(bytes[3], 0xEE);
  EXPECT_EQ(bytes[4 + kSectionEntrySize], 0xEE) << "nothing past the entry is written";

  EXPECT_FALSE(read_section_entry(bytes, 9)) << "an entry past the bytes";
  EXPECT_FALSE(read_section_entry(bytes, bytes.size() + 1));
}

TEST(PeImageTest, ReadOnlyLooksFindSectionsAndTheNamedResource) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  fixture.resources.push_back({{{kRcdataType, {}}, {0, u"TWPKG"}, 0}, {'p', 'k', 'g'}});
  const auto bytes = build_test_image(fixture);
  EXPECT_TRUE(is_pe_image(bytes));
  const auto text = find_section(bytes, ".text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 0x30u);
  EXPECT_FALSE(find_section(bytes, ".twpkg"));
  const auto package = find_rcdata_resource(bytes, "twpkg");
  ASSERT_TRUE(package);
  EXPECT_EQ(std::vector<std::uint8_t>(package->begin(), package->end()), (std::vector<std::uint8_t>{'p', 'k', 'g'}));
  EXPECT_FALSE(find_rcdata_resource(bytes, "OTHER"));
}

}  // namespace
}  // namespace pe_edit
