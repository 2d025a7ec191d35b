/*
 * Builds small PE images in memory, reads them into the model, changes the model, writes it out
 * and compares the result's headers and bytes. Data runs from a TestImage fixture through
 * build_test_image and read_pe_image to write_pe_image, and written images then go through
 * expect_sound, which reads them again and recomputes the dependent header fields. The refusal
 * tests stop at the reader: they change a fixture or patch single fields of a built image and look
 * for words of the reason. Header fields are addressed by fixed offsets, so the tests rely on the
 * builder's header layout.
 */
#include "pe_edit/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace pe_edit {
namespace {

using testing::build_test_image;
using testing::launcher_like_resources;
using testing::test_resource;
using testing::TestImage;

// The PE header starts at 0x40; its 4-byte signature and the 20-byte COFF header put the optional
// header at 0x58. Every field offset below counts from there.
constexpr std::size_t kOptional = 0x40 + 24;  // the test images' optional header

// The value is dereferenced without a test, so `offset` must leave four bytes inside `image`.
std::uint32_t field(const std::vector<std::uint8_t>& image, std::size_t offset) { return *u32_at(image, offset); }

// The headers' promises, checked on written bytes: sections in order and
// aligned, raw data inside the file, SizeOfImage from the virtual sizes,
// the resource directory at its section's start, the checksum.
void expect_sound(const std::vector<std::uint8_t>& bytes, const std::string& label) {
  // An ASSERT here leaves only this helper, not the calling test, which goes on after the failure
  // is recorded.
  const auto image = read_pe_image(bytes);
  ASSERT_TRUE(image) << label << ": " << image.failure().text();
  std::uint64_t end_of_image = 0, initialized = 0;
  for (const PeSection& section : image->sections) {
    EXPECT_EQ(section.virtual_address % image->section_alignment, 0u) << label << " " << section.name;
    EXPECT_EQ(section.raw_offset % image->file_alignment, 0u) << label << " " << section.name;
    EXPECT_EQ(section.raw_size % image->file_alignment, 0u) << label << " " << section.name;
    // Holds because the fixtures' sections keep all their contents in the file; a section with a
    // zero-filled tail would have less raw than virtual size.
    EXPECT_GE(section.raw_size, section.virtual_size) << label << " " << section.name;
    // Overwritten on each pass, so the last section's end remains; this is the image's end only
    // because the reader refuses sections that are out of order.
    end_of_image = section.virtual_address + section.virtual_size;
    // 0x40 is the characteristics flag for initialized data. Raw sizes are summed, not virtual
    // ones, so the padding counts too.
    if (section.characteristics & 0x40) initialized += section.raw_size;
  }
  // Nothing may follow the last section's raw data, so this also shows that no certificate table
  // was written.
  EXPECT_EQ(bytes.size(), image->sections.back().raw_offset + image->sections.back().raw_size) << label;
  // Rounds up to a 0x1000 page, the alignment assumed of the test images: a last section at 0x3000
  // with 12 bytes ends at 0x300C, which gives 0x4000.
  EXPECT_EQ(field(bytes, kOptional + 56), (end_of_image + 0xFFF) / 0x1000 * 0x1000) << label << ": SizeOfImage";
  EXPECT_EQ(field(bytes, kOptional + 8), initialized) << label << ": SizeOfInitializedData";
  // Even a model with no resources left must keep its resource section, so the helper fits only
  // images that have one.
  ASSERT_TRUE(image->resource_section) << label;
  const PeSection& resources = image->sections[*image->resource_section];
  // Directory entries take 8 bytes, so entry 2, the resources, has its RVA at 16 and its size at
  // 20.
  EXPECT_EQ(field(bytes, kOptional + 112 + 16), resources.virtual_address) << label;
  EXPECT_EQ(field(bytes, kOptional + 112 + 20), resources.virtual_size) << label;
  EXPECT_EQ(field(bytes, kOptional + 64), pe_checksum(bytes, kOptional + 64)) << label << ": checksum";
}

// An offset of 100 lies past the bytes, so no field is skipped in those cases. The carry case adds
// 0xFFFF and 2 to 0x10001, folds that to 2 and adds the length 4. In the last case four bytes
// count as zero, yet the length is still 8.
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

TEST(PeImageTest, RewriteKeepsEverySectionAndResource) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  const auto bytes = build_test_image(fixture);
  const auto image = read_pe_image(bytes);
  ASSERT_TRUE(image) << image.failure().text();
  EXPECT_EQ(image->resources.size(), fixture.resources.size());
  const auto written = write_pe_image(*image);
  ASSERT_TRUE(written) << written.failure().text();
  // Byte equality holds only while the fixture builder and the writer lay out the resource tree
  // and padding alike; a change of layout in one must be made in the other.
  EXPECT_EQ(*written, bytes) << "an unchanged model writes the same image";
  expect_sound(*written, "unchanged");
}

TEST(PeImageTest, GrowingAndShrinkingTheResourcesMovesTheRelocations) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  // The extra section puts two sections before the resources, so the resources are at index 2 and
  // the relocations at 3.
  fixture.sections.push_back({".data", std::vector<std::uint8_t>(0x1234, 0x5A)});
  const auto bytes = build_test_image(fixture);
  const auto original = read_pe_image(bytes);
  ASSERT_TRUE(original) << original.failure().text();
  const struct {
    const char* label;
    std::size_t resource_size;
  } cases[] = {{"grown by pages", 0x5100}, {"grown by a little", 0x300}, {"shrunk to nothing", 0}};
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so its sizes are measured against the original and not
    // against the case before.
    PeImage image = *original;
    image.resources.clear();
    if (c.resource_size)
      image.resources.push_back(test_resource(kRcdataType, 7, 0, std::vector<std::uint8_t>(c.resource_size, 1)));
    const auto written = write_pe_image(image);
    ASSERT_TRUE(written) << c.label << ": " << written.failure().text();
    expect_sound(*written, c.label);
    const auto back = read_pe_image(*written);
    ASSERT_TRUE(back) << c.label;
    EXPECT_EQ(back->resources.size(), image.resources.size()) << c.label;
    // The sections before the resources are where they were, byte for byte.
    for (std::size_t i = 0; i < 2; ++i) {
      const PeSection& before = original->sections[i];
      EXPECT_EQ(back->sections[i].virtual_address, before.virtual_address) << c.label;
      EXPECT_TRUE(std::equal(bytes.begin() + before.raw_offset, bytes.begin() + before.raw_offset + before.raw_size,
                             written->begin() + back->sections[i].raw_offset))
          << c.label;
    }
    // The relocations follow their section and keep their bytes.
    const PeSection& resources = back->sections[2];
    const PeSection& relocations = back->sections[3];
    EXPECT_EQ(relocations.name, ".reloc");
    // The next section starts on the first page after the resources. The minimum of 1 keeps an
    // empty section from sharing its address: at 0x4000 with size 0, 0x4000 + 1 + 0xFFF gives
    // 0x5000.
    EXPECT_EQ(
        relocations.virtual_address,
        (resources.virtual_address + std::max<std::uint32_t>(resources.virtual_size, 1) + 0xFFF) / 0x1000 * 0x1000)
        << c.label;
    // Entry 5, the base relocations, is at 5 * 8 = 40; its RVA must follow the moved section while
    // its size stays the same.
    EXPECT_EQ(field(*written, kOptional + 112 + 40), relocations.virtual_address) << c.label;
    EXPECT_EQ(field(*written, kOptional + 112 + 44), 12u) << c.label;
    // The block names a page before the resources, which does not move, so its bytes stay right
    // wherever the section itself lands.
    EXPECT_EQ(field(*written, relocations.raw_offset), 0x1000u) << c.label << ": the block's page";
  }
}

TEST(PeImageTest, ImageWithoutResourcesGetsANewLastSection) {
  TestImage fixture;
  fixture.no_resources = true;
  // With the relocations gone too, .text is the only section, and the new one becomes the second.
  fixture.relocations = false;
  const auto image = read_pe_image(build_test_image(fixture));
  ASSERT_TRUE(image) << image.failure().text();
  EXPECT_FALSE(image->resource_section);
  PeImage changed = *image;
  changed.resources.push_back(test_resource(kManifestType, 1, kUsEnglish, {'<', '/', '>'}));
  const auto written = write_pe_image(changed);
  ASSERT_TRUE(written) << written.failure().text();
  expect_sound(*written, "new section");
  const auto back = read_pe_image(*written);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->sections.size(), 2u);
  EXPECT_EQ(back->sections[1].name, ".rsrc");
  EXPECT_EQ(back->resources.size(), 1u);
}

TEST(PeImageTest, SignatureIsLeftOut) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  fixture.trailing = std::vector<std::uint8_t>(24, 0x30);
  fixture.trailing_is_signature = true;
  const auto image = read_pe_image(build_test_image(fixture));
  ASSERT_TRUE(image) << image.failure().text();
  EXPECT_TRUE(image->was_signed);
  const auto written = write_pe_image(*image);
  ASSERT_TRUE(written);
  expect_sound(*written, "signed");
  // Entry 4, the security directory, is at 4 * 8 = 32. Offset and size must both be zero, since
  // the table they named is no longer in the file.
  EXPECT_EQ(field(*written, kOptional + 112 + 32), 0u);
  EXPECT_EQ(field(*written, kOptional + 112 + 36), 0u);
}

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

TEST(PeImageTest, ReadOnlyLooksFindSectionsAndTheNamedResource) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  fixture.resources.push_back({{{kRcdataType, {}}, {0, u"TWPKG"}, 0}, {'p', 'k', 'g'}});
  const auto bytes = build_test_image(fixture);
  EXPECT_TRUE(is_pe_image(bytes));
  const auto text = find_section(bytes, ".text");
  ASSERT_TRUE(text);
  // The length is the virtual size, 0x30, without the padding that fills the raw data up to the
  // file alignment.
  EXPECT_EQ(text->size(), 0x30u);
  EXPECT_FALSE(find_section(bytes, ".twpkg"));
  // Asked for in lower case though stored in upper case, to cover the comparison without case.
  const auto package = find_rcdata_resource(bytes, "twpkg");
  ASSERT_TRUE(package);
  EXPECT_EQ(std::vector<std::uint8_t>(package->begin(), package->end()), (std::vector<std::uint8_t>{'p', 'k', 'g'}));
  EXPECT_FALSE(find_rcdata_resource(bytes, "OTHER"));
}

TEST(PeSubsystemTest, ReadsAndSetsTheHeadersField) {
  const std::vector<std::uint8_t> windowed = build_test_image(TestImage{});
  EXPECT_EQ(pe_subsystem(windowed), Subsystem::kWindows);
  auto image = read_pe_image(windowed);
  ASSERT_TRUE(image) << image.failure().text();
  // Must come before the write, which computes the checksum over the changed field.
  set_subsystem(*image, Subsystem::kConsole);
  const auto console = write_pe_image(*image);
  ASSERT_TRUE(console) << console.failure().text();
  EXPECT_EQ(pe_subsystem(*console), Subsystem::kConsole);
  EXPECT_EQ(*u16_at(*console, kOptional + 68), 3);
  EXPECT_EQ(field(*console, kOptional + 64), pe_checksum(*console, kOptional + 64));
  expect_sound(*console, "console");

  // Any subsystem but the console's is windowed; no PE image, no answer.
  std::vector<std::uint8_t> native = windowed;
  set_u16(native, kOptional + 68, 1);
  EXPECT_EQ(pe_subsystem(native), Subsystem::kWindows);
  // Starts with "MZ" but ends long before 0x3C, where the PE header's offset would be.
  const std::vector<std::uint8_t> text = {'M', 'Z', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};
  EXPECT_EQ(pe_subsystem(text), std::nullopt);
  // Cut after 60 bytes of the optional header: the PE signature is there, but the subsystem field
  // at 68 is not.
  EXPECT_EQ(pe_subsystem(std::span(windowed).first(kOptional + 60)), std::nullopt);
  EXPECT_EQ(subsystem_name(Subsystem::kConsole), "console");
  EXPECT_EQ(subsystem_name(Subsystem::kWindows), "windows");
}

}  // namespace
}  // namespace pe_edit
