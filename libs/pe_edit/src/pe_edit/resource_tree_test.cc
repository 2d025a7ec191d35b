/*
 * Checks the resource directory code mostly by round trip: sections are written at a fixed RVA,
 * parsed again and compared with the resources that went in. The damage tests start from a valid
 * section and overwrite single fields, so they depend on the writer's exact layout. The last test
 * covers editing and name matching on the plain list, without writing a section.
 */
#include "pe_edit/resource_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace pe_edit {
namespace {

using testing::launcher_like_resources;
using testing::test_resource;

// Not zero, so a section offset written where an RVA belongs would show up.
constexpr std::uint32_t kSectionRva = 0x5000;

// The bytes each leaf names, read back from a section written at kSectionRva.
std::vector<Resource> read_back(const std::vector<std::uint8_t>& section) {
  const auto leaves = read_resource_directory(section);
  EXPECT_TRUE(leaves) << leaves.failure().text();
  std::vector<Resource> resources;
  if (!leaves) return resources;
  for (const ResourceLocation& leaf : *leaves) {
    EXPECT_GE(leaf.rva, kSectionRva);
    EXPECT_EQ(leaf.rva % 4, 0u) << "each resource starts on four bytes";
    const std::size_t at = leaf.rva - kSectionRva;
    EXPECT_LE(at + leaf.size, section.size());
    // The expectations above don't stop the loop, so a bad range must be skipped before iterators
    // are made from it. An RVA below the section wraps to a large offset and is skipped here too.
    if (at + leaf.size > section.size()) continue;
    const auto begin = section.begin() + static_cast<std::ptrdiff_t>(at);
    resources.push_back({leaf.key, {begin, begin + static_cast<std::ptrdiff_t>(leaf.size)}, leaf.code_page});
  }
  return resources;
}

// Takes copies so it can sort them, which leaves order out of the comparison; the four-iterator
// form of std::equal also fails on different lengths.
bool same(std::vector<Resource> a, std::vector<Resource> b) {
  const auto by_key = [](const Resource& x, const Resource& y) { return x.key < y.key; };
  std::sort(a.begin(), a.end(), by_key);
  std::sort(b.begin(), b.end(), by_key);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Resource& x, const Resource& y) {
    return x.key == y.key && x.bytes == y.bytes && x.code_page == y.code_page;
  });
}

TEST(ResourceTreeTest, WritesWhatItReadsBackInKeyOrder) {
  std::vector<Resource> resources = launcher_like_resources();
  // B goes in before A, and both after the fixture's resources, so the order checked below can
  // only come from sorting.
  resources.push_back({{{0, u"CUSTOM"}, {0, u"B"}, 0x0407}, {1, 2, 3}, 1252});
  resources.push_back({{{0, u"CUSTOM"}, {0, u"A"}, 0x0407}, {4}});
  // Five bytes need padding to 8, so a size that included the padding would make the bytes differ.
  resources.push_back(test_resource(kManifestType, 1, 0x0407, {5, 6, 7, 8, 9}));
  const auto section = write_resource_section(resources, kSectionRva);
  const std::vector<Resource> back = read_back(section);
  EXPECT_TRUE(same(back, resources));
  // Texts before numbers at every level, each ascending, as the system
  // searches them.
  ASSERT_EQ(back.size(), resources.size());
  // Strictly less, which also rules out repeated keys.
  for (std::size_t i = 1; i < back.size(); ++i) EXPECT_LT(back[i - 1].key, back[i].key) << i;
  EXPECT_EQ(back.front().key.type.text, u"CUSTOM");
  EXPECT_EQ(back.front().key.name.text, u"A");
}

TEST(ResourceTreeTest, SameResourcesInAnyOrderGiveTheSameBytes) {
  std::vector<Resource> resources = launcher_like_resources();
  const auto first = write_resource_section(resources, kSectionRva);
  std::reverse(resources.begin(), resources.end());
  EXPECT_EQ(write_resource_section(resources, kSectionRva), first);
}

TEST(ResourceTreeTest, EmptySetIsAnEmptyRootTable) {
  const auto section = write_resource_section({}, kSectionRva);
  // Just the table header, with both entry counts zero.
  EXPECT_EQ(section.size(), 16u);
  const auto leaves = read_resource_directory(section);
  ASSERT_TRUE(leaves);
  EXPECT_TRUE(leaves->empty());
}

TEST(ResourceTreeTest, RefusesDamagedDirectories) {
  const std::vector<Resource> one = {test_resource(kManifestType, 1, kUsEnglish, {1, 2, 3, 4})};
  const std::vector<std::uint8_t> good = write_resource_section(one, kSectionRva);
  // The layout of one resource: the root (16 + 8), the type's table at 24,
  // the name's at 48, the data entry at 72.
  const struct {
    const char* label;
    std::size_t offset;
    std::uint32_t value;
    const char* why;
  } cases[] = {
      {"a root of 0x2000 entries", 12, 0x20000000u, "run past"},
      {"a type that is its own table", 20, 0x80000000u, "reached twice"},
      {"a type holding data", 20, 72, "holds data instead of names"},
      {"a name holding data", 44, 72, "holds data instead of languages"},
      {"a language holding a table", 68, 0x80000018u, "holds a table"},
      {"a language past 16 bits", 64, 0x10409, "not a 16-bit number"},
      {"a name past 16 bits", 40, 0x10001, "passes 16 bits"},
      {"a text name past the end", 40, 0x8000FFF0u, "outside"},
      {"a data entry past the end", 68, 0xFFF0, "outside"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so only one field is wrong at a time.
    std::vector<std::uint8_t> bytes = good;
    set_u32(bytes, c.offset, c.value);
    const auto read = read_resource_directory(bytes);
    // Must stop the test here, since the next line asks for a failure that a successful read
    // wouldn't have.
    ASSERT_FALSE(read) << c.label;
    EXPECT_NE(read.failure().text().find(c.why), std::string::npos) << c.label << ": " << read.failure().text();
  }
}

TEST(ResourceTreeTest, RefusesAResourceListedTwice) {
  // Two type entries of the same number, each with the same name and language.
  std::vector<Resource> resources = {test_resource(kIconType, 1, 0, {1}), test_resource(kVersionType, 1, 0, {2})};
  std::vector<std::uint8_t> bytes = write_resource_section(resources, kSectionRva);
  // The root's second entry starts at 24 with its name field. The two types still have separate
  // tables, so the reader gets past the check for tables reached twice and finds the repeat by
  // key.
  set_u32(bytes, 16 + 8, kIconType);  // the second type entry now names RT_ICON too
  const auto read = read_resource_directory(bytes);
  ASSERT_FALSE(read);
  EXPECT_NE(read.failure().text().find("listed twice"), std::string::npos) << read.failure().text();
}

TEST(ResourceTreeTest, EditsKeepEverythingElse) {
  std::vector<Resource> resources = launcher_like_resources();
  // Relies on the fixture already holding version resource 1 in US English; otherwise the list
  // would grow by one.
  set_resource(resources, test_resource(kVersionType, 1, kUsEnglish, {9}));
  EXPECT_EQ(resources.size(), launcher_like_resources().size()) << "the record with the same key is replaced";
  remove_resources(resources, [](const ResourceKey& key) { return key.type == ResourceName{kIconType, {}}; });
  // The fixture holds exactly one icon, so one record goes.
  EXPECT_EQ(resources.size(), launcher_like_resources().size() - 1);
  EXPECT_TRUE(std::any_of(resources.begin(), resources.end(), [](const Resource& r) {
    return r.key == ResourceKey{{kManifestType, {}}, {1, {}}, kUsEnglish};
  }));
  EXPECT_TRUE(is_named({0, u"twpkg"}, "TWPKG"));
  // One extra unit is enough to fail: the lengths must agree, so a prefix doesn't match.
  EXPECT_FALSE(is_named({0, u"TWPKG2"}, "TWPKG"));
  // A number has no text and so doesn't match its own digits.
  EXPECT_FALSE(is_named({10, {}}, "10"));
}

}  // namespace
}  // namespace pe_edit
