#include "pe_edit/pe_checksum.h"

#include <gtest/gtest.h>

#include <vector>

namespace pe_edit {
namespace {

TEST(PeChecksumTest, FoldsCarriesAndAddsTheLength) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::size_t checksum_offset;
    std::uint32_t expected;
  } cases[] = {
      {"two words", {1, 0, 2, 0}, 100, 3 + 4},
      {"a carry folds back", {0xFF, 0xFF, 2, 0}, 100, 2 + 4},
      {"an odd last byte counts as its low half", {1, 0, 5}, 100, 6 + 3},
      {"the field counts as zero", {1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 2, 0}, 2, 3 + 8},
  };
  for (const auto& c : cases) EXPECT_EQ(pe_checksum(c.bytes, c.checksum_offset), c.expected) << c.label;
}

}  // namespace
}  // namespace pe_edit
