/*
 * Tests the stamp at two levels. Hand-built sections check where the slot is found and which lines
 * are refused; whole launcher images, copied in memory through embed_in_image, check which stamp a
 * copy ends up with. The image tests start from a launcher with a known stamp, so that a kept, a
 * given and a computed stamp can be told apart, and they recompute the expected value with
 * content_build_stamp.
 */
#include "copy/build_stamp.h"

#include <gtest/gtest.h>

#include "copy/copy_test_support.h"
#include "copy/embed.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace twpack {
namespace {

using test_support::embed_in_image;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The section ".twpkg" as the launcher's build lays it out: the package's
// length and bytes, zeros to a multiple of 8, the slot's length and the
// stamp line (`line`, 34 bytes unless a test breaks it).
std::vector<std::uint8_t> compiled_section(std::string_view package, std::string_view line) {
  std::vector<std::uint8_t> section;
  // The low word and then a zero high word make up the 8-byte little-endian length that the reader
  // takes with u64_at; the slot's length below is built the same way.
  pe_edit::put_u32(section, static_cast<std::uint32_t>(package.size()));
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), package.begin(), package.end());
  while (section.size() % 8 != 0) section.push_back(0);
  pe_edit::put_u32(section, static_cast<std::uint32_t>(line.size()));
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), line.begin(), line.end());
  return section;
}

std::vector<std::uint8_t> launcher_image(std::vector<std::uint8_t> section) {
  pe_edit::testing::TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  fixture.resources = pe_edit::testing::launcher_like_resources();
  return pe_edit::testing::build_test_image(fixture);
}

constexpr std::string_view kBare = "tarnwicktarnwick";         // 16 bytes: the slot follows at once
constexpr std::string_view kOdd = "tarnwicktarnwick.\\A.exe";  // 23 bytes: one zero before the slot

// std::nullopt stands for both a missing section and a section without a slot, so a test that
// needs a stamp asserts on it before dereferencing.
std::optional<std::uint64_t> stamp_of(std::span<const std::uint8_t> image) {
  const auto section = pe_edit::find_section(image, ".twpkg");
  return section ? carried_build_stamp(*section) : std::nullopt;
}

TEST(BuildStamp, TheSlotIsFoundAfterThePackageAndRead) {
  // The two packages cover both sides of the rounding: 8 + 16 = 24 is already a multiple of 8,
  // while 8 + 23 = 31 needs one zero byte to reach 32.
  for (const std::string_view package : {kBare, kOdd}) {
    const auto section = compiled_section(package, "timestamp = 00000001796701390937\r\n");
    EXPECT_EQ(carried_build_stamp(section), std::optional<std::uint64_t>(1796701390937u)) << package;
  }
  // 13 digits get 7 leading zeros; the largest value on the next line fills all 20 places and gets
  // none.
  EXPECT_EQ(stamp_line(1796701390937u), "timestamp = 00000001796701390937\r\n");
  EXPECT_EQ(stamp_line(UINT64_MAX), "timestamp = 18446744073709551615\r\n");
}

TEST(BuildStamp, SectionsWithoutASlotHaveNoStamp) {
  // The cases fail at different checks. The 27-byte old line leaves 35 bytes from the slot on,
  // fewer than the 42 needed. The lines with a letter and without CR are both 34 bytes long, so
  // they pass the length checks and fail on their text. The 7-byte section cannot even hold the
  // package's length, yet is reported as having no slot too.
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"package only",
       [] {
         auto section = compiled_section(kBare, "");
         // 8 length bytes and 16 package bytes: the cut falls exactly where the slot would begin,
         // so the offset equals the section's size.
         section.resize(24);
         return section;
       }()},
      {"old stamp text, not fixed width", compiled_section(kBare, "timestamp = 1796701390937\r\n")},
      {"letters in the digits", compiled_section(kBare, "timestamp = 0000000179670139093x\r\n")},
      {"no CR LF", compiled_section(kBare, "timestamp = 000000017967013909371\n")},
      {"too short", bytes_of("1234567")},
  };
  for (const auto& [label, section] : cases) {
    EXPECT_FALSE(carried_build_stamp(section)) << label;
    const auto offset = stamp_line_offset(section);
    ASSERT_FALSE(offset) << label;
    // The text is checked as well, since each of these failures must give the same reason,
    // whichever check refused the section.
    EXPECT_NE(offset.failure().text().find("no build stamp slot"), std::string::npos) << label;
  }
}

TEST(BuildStamp, BuildStampsFollowTheContentAndTheChecksumFollows) {
  // embed_in_image takes the image by value, so each call below works on its own copy and starts
  // again from the stamp 1796701390937.
  const auto launcher = pe_edit::read_pe_image(launcher_image(compiled_section(kBare, stamp_line(1796701390937u))));
  ASSERT_TRUE(launcher) << launcher.failure().text();
  const auto package_one = bytes_of("tarnwicktarnwick.\\One.exe");
  const auto package_two = bytes_of("tarnwicktarnwick.\\Two.exe");
  const StampChoice from_content{.from_content = true};
  const auto one = embed_in_image(*launcher, package_one, {}, "Out.exe", from_content);
  const auto again = embed_in_image(*launcher, package_one, {}, "Out.exe", from_content);
  const auto two = embed_in_image(*launcher, package_two, {}, "Out.exe", from_content);
  // With both fields set the given number wins over the content: the copy is expected to carry 42.
  const auto given = embed_in_image(*launcher, package_one, {}, "Out.exe", {.from_content = true, .given = 42});
  const auto kept = embed_in_image(*launcher, package_one, {}, "Out.exe");
  ASSERT_TRUE(one && again && two && given && kept);

  EXPECT_EQ(*one, *again) << "the same content, the same bytes";
  const auto stamp_one = stamp_of(*one), stamp_two = stamp_of(*two);
  ASSERT_TRUE(stamp_one && stamp_two);
  EXPECT_NE(*stamp_one, *stamp_two);
  EXPECT_NE(*stamp_one, 1796701390937u);
  // Ties the stamp to its exact inputs, the launcher's compiled-in package first and the embedded
  // one second; swapping them would hash differently.
  EXPECT_EQ(*stamp_one, *content_build_stamp(bytes_of(kBare), package_one));
  EXPECT_EQ(stamp_of(*given), std::optional<std::uint64_t>(42));
  EXPECT_EQ(stamp_of(*kept), std::optional<std::uint64_t>(1796701390937u)) << "embed keeps the launcher's";
  // A new stamp changes bytes the checksum covers, so the stored field must equal a sum computed
  // afresh over the finished copy.
  for (const auto* image : {&*one, &*two, &*given}) {
    const auto offset = pe_edit::checksum_offset(*image);
    ASSERT_TRUE(offset);
    EXPECT_EQ(pe_edit::u32_at(*image, *offset), pe_edit::pe_checksum(*image, *offset));
  }
}

// embed's copy of a launcher that carries an application gets a stamp of
// its own, from both packages: another override, another folder.
TEST(BuildStamp, OutputsOfEmbedGetAStampFromBothPackages) {
  const std::string_view application = "tarnwicktarnwick.\\Base.exe";
  const auto launcher =
      pe_edit::read_pe_image(launcher_image(compiled_section(application, stamp_line(1796701390937u))));
  ASSERT_TRUE(launcher) << launcher.failure().text();
  const auto package_one = bytes_of("tarnwicktarnwick.\\One.exe");
  const auto package_two = bytes_of("tarnwicktarnwick.\\Two.exe");
  // Without a given number output_stamp has to choose the content stamp; with 7, below, it has to
  // choose that number.
  const auto one = embed_in_image(*launcher, package_one, {}, "Tool.exe", output_stamp(std::nullopt));
  const auto two = embed_in_image(*launcher, package_two, {}, "Tool.exe", output_stamp(std::nullopt));
  const auto given = embed_in_image(*launcher, package_one, {}, "Tool.exe", output_stamp(7));
  ASSERT_TRUE(one && two && given);
  const auto stamp_one = stamp_of(*one), stamp_two = stamp_of(*two);
  ASSERT_TRUE(stamp_one && stamp_two);
  EXPECT_NE(*stamp_one, 1796701390937u) << "not the launcher's";
  EXPECT_NE(*stamp_one, *stamp_two) << "another override, another stamp";
  // The application is the compiled-in package here, so the expected value is computed from it and
  // not from kBare.
  EXPECT_EQ(*stamp_one, *content_build_stamp(bytes_of(application), package_one));
  EXPECT_EQ(stamp_of(*given), std::optional<std::uint64_t>(7));
}

// The section is written by hand because compiled_section always appends a slot. Asking for a
// stamp must then fail, while the same copy without one must still succeed.
TEST(BuildStamp, ALauncherWithoutASlotCannotTakeAStamp) {
  pe_edit::testing::TestImage fixture;
  std::vector<std::uint8_t> section;
  pe_edit::put_u32(section, 16);
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), kBare.begin(), kBare.end());
  fixture.sections.push_back({".twpkg", section});
  fixture.resources = pe_edit::testing::launcher_like_resources();
  const auto launcher = pe_edit::read_pe_image(pe_edit::testing::build_test_image(fixture));
  ASSERT_TRUE(launcher);
  const auto package = bytes_of("tarnwicktarnwick.\\One.exe");
  const auto written = embed_in_image(*launcher, package, {}, "Out.exe", {.from_content = true});
  ASSERT_FALSE(written);
  EXPECT_NE(written.failure().text().find("no build stamp slot"), std::string::npos) << written.failure().text();
  EXPECT_TRUE(embed_in_image(*launcher, package, {}, "Out.exe")) << "embed without --build-stamp needs none";
}

}  // namespace
}  // namespace twpack
