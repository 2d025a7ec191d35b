#include "pe_edit/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace pe_edit {
namespace {

using testing::build_test_image;
using testing::launcher_like_resources;
using testing::TestImage;

// The PE header starts at 0x40; its 4-byte signature and the 20-byte COFF header put the optional
// header at 0x58. Every field offset below counts from there.
constexpr std::size_t kOptional = 0x40 + 24;  // the test images' optional header

// The value is dereferenced without a test, so `offset` must leave four bytes inside `image`.
std::uint32_t field(const std::vector<std::uint8_t>& image, std::size_t offset) { return *u32_at(image, offset); }

TEST(PeImageTest, RefusesWhatItCannotWriteBackWhole) {
  // Each case makes one change to an image that is otherwise accepted, so the refusal can be
  // traced to that change.
  const auto with = [](auto change) {
    TestImage fixture;
    fixture.resources = launcher_like_resources();
    change(fixture);
    return build_test_image(fixture);
  };
  std::vector<std::uint8_t> plain = with([](TestImage&) {});
  std::vector<std::uint8_t> not_mz = plain;
  not_mz[0] = 'X';
  std::vector<std::uint8_t> cut_table = plain;
  // The section count is 6 bytes into the PE header: 4 for the signature and 2 for the machine.
  set_u16(cut_table, 0x40 + 6, 5);            // 5 sections: the table runs past SizeOfHeaders
  std::vector<std::uint8_t> swapped = plain;  // .rsrc's address below .text's
  // The section table follows a 240-byte optional header (112 bytes and 16 directories of 8).
  // Skipping one 40-byte entry reaches .rsrc, whose RVA is at 12.
  set_u32(swapped, kOptional + 240 + 40 + 12, 0x1000);
  std::vector<std::uint8_t> off_start = plain;  // the directory 16 bytes into its section
  set_u32(off_start, kOptional + 112 + 16, field(plain, kOptional + 112 + 16) + 16);
  std::vector<std::uint8_t> entry_outside = plain;
  // Offset 16 holds the entry point's RVA.
  set_u32(entry_outside, kOptional + 16, 0x9000);
  std::vector<std::uint8_t> bad_alignment = plain;
  set_u32(bad_alignment, kOptional + 36, 0x300);
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* why;
  } cases[] = {
      {"no MZ", not_mz, "not a PE image"},
      {"a 32-bit machine", with([](TestImage& f) { f.machine = 0x14C; }), "64-bit"},
      {"a PE32 header", with([](TestImage& f) { f.magic = 0x10B; }), "64-bit"},
      {"section table past the headers", cut_table, "headers do not fit"},
      {"sections out of order", swapped, "out of order"},
      {"file alignment not a power of two", bad_alignment, "alignment"},
      {"data after the last section", with([](TestImage& f) {
         f.trailing = {1, 2, 3};
       }),
       "data after its last section"},
      {"a data section after the relocations", with([](TestImage& f) {
         f.sections_after.push_back({".late", {1, 2, 3}});
       }),
       "cannot be moved"},
      {"the debug directory in the relocations", with([](TestImage& f) {
         // 0x3000 lies in the relocation section, which moves when the resources change size; the
         // directory would then point at the wrong bytes.
         f.directories.push_back({6, 0x3000, 8});
       }),
       "data directory 6"},
      {"the resource section shared with imports", with([](TestImage& f) {
         // 0x2010 lies inside the resource section, which is rebuilt from the tree alone, so
         // import data there would be lost.
         f.directories.push_back({1, 0x2010, 8});
       }),
       "holds other data"},
      {"the resource directory not at its section's start", off_start, "does not start a section"},
      {"the entry point past the sections", entry_outside, "entry point lies outside its sections"},
      {"a directory past the sections, where a moved section would land", with([](TestImage& f) {
         f.directories.push_back({0, 0x5000, 8});
       }),
       "data directory 0 points outside"},
  };
  for (const auto& c : cases) {
    const auto image = read_pe_image(c.bytes);
    ASSERT_FALSE(image) << c.label;
    // Looks for a part of the reason, which shows that the intended check refused the image and
    // not an earlier one.
    EXPECT_NE(image.failure().text().find(c.why), std::string::npos) << c.label << ": " << image.failure().text();
  }
}

// A certificate table that does not end the file: the writer would drop the
// bytes after it, so the reader refuses.
TEST(PeImageTest, RefusesASignatureThatDoesNotEndTheFile) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  fixture.trailing = std::vector<std::uint8_t>(64, 1);
  fixture.trailing_is_signature = true;
  std::vector<std::uint8_t> bytes = build_test_image(fixture);
  set_u32(bytes, kOptional + 112 + 36, 16);  // the table claims 16 of the 64 bytes
  const auto image = read_pe_image(bytes);
  ASSERT_FALSE(image);
  EXPECT_NE(image.failure().text().find("signature"), std::string::npos) << image.failure().text();
}

}  // namespace
}  // namespace pe_edit
