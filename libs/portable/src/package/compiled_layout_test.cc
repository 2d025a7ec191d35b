#include "package/compiled_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portable::package {
namespace {

// A section as the assembly lays it out: the package, then `slots`, each
// from the next multiple of 8.
std::vector<std::uint8_t> section_of(const std::string& package, const std::vector<CompiledSlot>& slots) {
  std::vector<std::uint8_t> section;
  const auto put_u64 = [&](std::uint64_t value) {
    for (int i = 0; i < 8; ++i) section.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put_u64(package.size());
  section.insert(section.end(), package.begin(), package.end());
  for (const CompiledSlot& slot : slots) {
    while (section.size() % 8 != 0) section.push_back(0);
    put_u64(slot.length);
    std::string text(slot.prefix);
    text.resize(slot.length, '\0');
    section.insert(section.end(), text.begin(), text.end());
  }
  section.resize(section.size() + 100, 0);  // the section rounded up
  return section;
}

TEST(CompiledLayoutTest, FindsEachSlotAfterThePackage) {
  const std::string package = "tarnwicktarnwick.\\App.exe";  // 25 bytes: the next slot is padded
  const auto section = section_of(package, {kStampSlot, kExtractFolderSlot, kPackageChecksSlot});
  const auto layout = compiled_layout(section);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->package_offset, 8u);
  EXPECT_EQ(layout->package_size, package.size());
  // Each slot's text, after its length field: 8 + 25 -> 40, + 8; 48 + 34
  // -> 88, + 8; 96 + 256 = 352, + 8.
  EXPECT_EQ(layout->stamp, std::optional<std::size_t>(48u));
  EXPECT_EQ(layout->extract_folder, std::optional<std::size_t>(96u));
  EXPECT_EQ(layout->package_checks, std::optional<std::size_t>(360u));
}

TEST(CompiledLayoutTest, OlderLaunchersLackTheLaterSlots) {
  const std::string package = "tarnwicktarnwick";
  const struct {
    std::vector<CompiledSlot> slots;
    bool stamp, folder, checks;
  } cases[] = {
      {{}, false, false, false},
      {{kStampSlot}, true, false, false},
      {{kStampSlot, kExtractFolderSlot}, true, true, false},
      // A slot out of place ends the search.
      {{kExtractFolderSlot, kPackageChecksSlot}, false, false, false},
  };
  for (const auto& c : cases) {
    const auto layout = compiled_layout(section_of(package, c.slots));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->stamp.has_value(), c.stamp) << c.slots.size();
    EXPECT_EQ(layout->extract_folder.has_value(), c.folder) << c.slots.size();
    EXPECT_EQ(layout->package_checks.has_value(), c.checks) << c.slots.size();
  }
}

TEST(CompiledLayoutTest, TheProgramStartSlotFollowsThePackageChecks) {
  const std::string package = "tarnwicktarnwick";
  const auto all =
      compiled_layout(section_of(package, {kStampSlot, kExtractFolderSlot, kPackageChecksSlot, kProgramStartSlot}));
  ASSERT_TRUE(all);
  // 24 + 8 + 34 -> 72; + 8 + 256 = 336; + 8 + 50 -> 400, + 8.
  EXPECT_EQ(all->program_start, std::optional<std::size_t>(408u));
  const auto older = compiled_layout(section_of(package, {kStampSlot, kExtractFolderSlot, kPackageChecksSlot}));
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->package_checks);
  EXPECT_FALSE(older->program_start) << "a launcher of the kit before";
}

TEST(CompiledLayoutTest, ALengthPastTheEndIsNoLayout) {
  std::vector<std::uint8_t> section = {7, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  EXPECT_FALSE(compiled_layout(section));
  section.resize(15);
  EXPECT_TRUE(compiled_layout(section));
  EXPECT_FALSE(compiled_layout(std::vector<std::uint8_t>(7)));
  std::vector<std::uint8_t> huge(16, 0xFF);
  EXPECT_FALSE(compiled_layout(huge));
}

}  // namespace
}  // namespace portable::package
