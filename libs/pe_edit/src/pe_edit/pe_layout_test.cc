#include "pe_edit/pe_layout.h"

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

constexpr std::size_t kOptional = 0x40 + 24;  // the test images' optional header

std::uint32_t field(const std::vector<std::uint8_t>& image, std::size_t offset) { return *u32_at(image, offset); }

// The headers' promises, checked on written bytes: sections in order and
// aligned, raw data inside the file, SizeOfImage from the virtual sizes,
// the resource directory at its section's start, the checksum.
void expect_sound(const std::vector<std::uint8_t>& bytes, const std::string& label) {
  const auto image = read_pe_image(bytes);
  ASSERT_TRUE(image) << label << ": " << image.failure().text();
  std::uint64_t end_of_image = 0, initialized = 0;
  for (const PeSection& section : image->sections) {
    EXPECT_EQ(section.virtual_address % image->section_alignment, 0u) << label << " " << section.name;
    EXPECT_EQ(section.raw_offset % image->file_alignment, 0u) << label << " " << section.name;
    EXPECT_EQ(section.raw_size % image->file_alignment, 0u) << label << " " << section.name;
    EXPECT_GE(section.raw_size, section.virtual_size) << label << " " << section.name;
    end_of_image = section.virtual_address + section.virtual_size;
    if (section.characteristics & 0x40) initialized += section.raw_size;
  }
  EXPECT_EQ(bytes.size(), image->sections.back().raw_offset + image->sections.back().raw_size) << label;
  EXPECT_EQ(field(bytes, kOptional + 56), (end_of_image + 0xFFF) / 0x1000 * 0x1000) << label << ": SizeOfImage";
  EXPECT_EQ(field(bytes, kOptional + 8), initialized) << label << ": SizeOfInitializedData";
  ASSERT_TRUE(image->resource_section) << label;
  const PeSection& resources = image->sections[*image->resource_section];
  EXPECT_EQ(field(bytes, kOptional + 112 + 16), resources.virtual_address) << label;
  EXPECT_EQ(field(bytes, kOptional + 112 + 20), resources.virtual_size) << label;
  EXPECT_EQ(field(bytes, kOptional + 64), pe_checksum(bytes, kOptional + 64)) << label << ": checksum";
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
  EXPECT_EQ(*written, bytes) << "an unchanged model writes the same image";
  expect_sound(*written, "unchanged");
}

TEST(PeImageTest, GrowingAndShrinkingTheResourcesMovesTheRelocations) {
  TestImage fixture;
  fixture.resources = launcher_like_resources();
  fixture.sections.push_back({".data", std::vector<std::uint8_t>(0x1234, 0x5A)});
  const auto bytes = build_test_image(fixture);
  const auto original = read_pe_image(bytes);
  ASSERT_TRUE(original) << original.failure().text();
  const struct {
    const char* label;
    std::size_t resource_size;
  } cases[] = {{"grown by pages", 0x5100}, {"grown by a little", 0x300}, {"shrunk to nothing", 0}};
  for (const auto& c : cases) {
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
    EXPECT_EQ(
        relocations.virtual_address,
        (resources.virtual_address + std::max<std::uint32_t>(resources.virtual_size, 1) + 0xFFF) / 0x1000 * 0x1000)
        << c.label;
    EXPECT_EQ(field(*written, kOptional + 112 + 40), relocations.virtual_address) << c.label;
    EXPECT_EQ(field(*written, kOptional + 112 + 44), 12u) << c.label;
    EXPECT_EQ(field(*written, relocations.raw_offset), 0x1000u) << c.label << ": the block's page";
  }
}

TEST(PeImageTest, ImageWithoutResourcesGetsANewLastSection) {
  TestImage fixture;
  fixture.no_resources = true;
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
  EXPECT_EQ(field(*written, kOptional + 112 + 32), 0u);
  EXPECT_EQ(field(*written, kOptional + 112 + 36), 0u);
}

TEST(PeSubsystemTest, ReadsAndSetsTheHeadersField) {
  const std::vector<std::uint8_t> windowed = build_test_image(TestImage{});
  EXPECT_EQ(pe_subsystem(windowed), Subsystem::kWindows);
  auto image = read_pe_image(windowed);
  ASSERT_TRUE(image) << image.failure().text();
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
  const std::vector<std::uint8_t> text = {'M', 'Z', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};
  EXPECT_EQ(pe_subsystem(text), std::nullopt);
  EXPECT_EQ(pe_subsystem(std::span(windowed).first(kOptional + 60)), std::nullopt);
  EXPECT_EQ(subsystem_name(Subsystem::kConsole), "console");
  EXPECT_EQ(subsystem_name(Subsystem::kWindows), "windows");
}

}  // namespace
}  // namespace pe_edit
