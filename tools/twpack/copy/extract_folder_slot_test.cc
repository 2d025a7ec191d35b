/*
 * Builds a small ".twpkg" section by hand, then checks that the folder text can be read from it
 * and carried into launcher copies. compiled_section makes the raw bytes, launcher_image wraps
 * them in a parsed PE image, embed_in_image makes a copy from that, and folder_of reads the folder
 * back from the copy's bytes. The first test works on bare sections; the other two go through
 * whole images, so they also cover finding the section again in the output.
 */
#include "copy/extract_folder_slot.h"

#include <gtest/gtest.h>

#include "copy/build_stamp.h"
#include "copy/copy_test_support.h"
#include "extraction/extract_folder.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace twpack {
namespace {

using test_support::embed_in_image;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The section ".twpkg" as the launcher's build lays it out: the package,
// the stamp slot, then, unless `with_folder_slot` is false, the extract
// folder slot holding `folder`.
std::vector<std::uint8_t> compiled_section(std::string_view package, bool with_folder_slot,
                                           std::string_view folder = "") {
  // Each of the three parts is a little-endian 8-byte length followed by that many bytes, and
  // zeros bring the next length to a multiple of 8. With kBare, 8 + 16 = 24 needs no zeros; with
  // kOdd, 8 + 23 = 31 gets one.
  std::vector<std::uint8_t> section;
  pe_edit::put_u64(section, package.size());
  section.insert(section.end(), package.begin(), package.end());
  while (section.size() % 8 != 0) section.push_back(0);
  const std::string line = stamp_line(1796701390937u);
  pe_edit::put_u64(section, line.size());
  section.insert(section.end(), line.begin(), line.end());
  // The section then ends right at the stamp line's last byte, with no padding, so a search for
  // the folder slot runs into the end of the data.
  if (!with_folder_slot) return section;
  while (section.size() % 8 != 0) section.push_back(0);
  const std::string slot = portable::extraction::extract_folder_slot(folder);
  pe_edit::put_u64(section, slot.size());
  section.insert(section.end(), slot.begin(), slot.end());
  return section;
}

pe_edit::PeImage launcher_image(std::vector<std::uint8_t> section) {
  pe_edit::testing::TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  fixture.resources = pe_edit::testing::launcher_like_resources();
  return pe_edit::read_pe_image(pe_edit::testing::build_test_image(fixture)).value();
}

// A missing section and a slot that names no folder both give nullopt here, so the tests use this
// for copies expected to name a folder.
std::optional<std::string> folder_of(std::span<const std::uint8_t> image) {
  const auto section = pe_edit::find_section(image, ".twpkg");
  return section ? carried_extract_folder(*section) : std::nullopt;
}

constexpr std::string_view kBare = "tarnwicktarnwick";
constexpr std::string_view kOdd = "tarnwicktarnwick.\\A.exe";  // the stamp slot starts after zeros

TEST(ExtractFolderSlot, IsFoundAfterTheStampAndRead) {
  for (const std::string_view package : {kBare, kOdd}) {
    EXPECT_EQ(carried_extract_folder(compiled_section(package, true, "Quill Software/QuillPad")),
              std::optional<std::string>("Quill Software/QuillPad"))
        << package;
    EXPECT_EQ(carried_extract_folder(compiled_section(package, true)), std::nullopt) << "an empty slot names none";
    const auto old_kit = compiled_section(package, false);
    EXPECT_EQ(carried_extract_folder(old_kit), std::nullopt);
    // carried_extract_folder answers nullopt for an empty slot and for an absent one alike; the
    // offset lookup tells them apart, as it fails with a reason when there is no slot.
    const auto offset = extract_folder_slot_offset(old_kit);
    ASSERT_FALSE(offset);
    EXPECT_EQ(offset.failure().text(),
              "it has no extract folder slot after its build stamp (a launcher of an older kit)");
  }
}

TEST(ExtractFolderSlot, ACopyGetsTheFolderAskedForAndOtherwiseKeepsTheLaunchers) {
  const auto launcher = launcher_image(compiled_section(kOdd, true, "Old Vendor/Old"));
  const auto package = bytes_of("tarnwicktarnwick.\\One.exe");
  Branding branding;
  // The backslash is deliberate: the text must come back as it was given, not rewritten to the "/"
  // that the launcher's own folder uses.
  branding.extract_folder = "Quill Software\\QuillPad";
  const auto named = embed_in_image(launcher, package, branding, "Tool.exe");
  ASSERT_TRUE(named) << named.failure().text();
  EXPECT_EQ(folder_of(*named), std::optional<std::string>("Quill Software\\QuillPad"));
  // An empty Branding has no extract_folder, so the launcher's slot must come through the copy
  // with its old text.
  const auto kept = embed_in_image(launcher, package, {}, "Tool.exe");
  ASSERT_TRUE(kept) << kept.failure().text();
  EXPECT_EQ(folder_of(*kept), std::optional<std::string>("Old Vendor/Old"));
}

TEST(ExtractFolderSlot, RefusesALauncherWithoutASlotAndANameWindowsCannotHold) {
  const auto old_kit = launcher_image(compiled_section(kBare, false));
  const auto package = bytes_of("tarnwicktarnwick.\\One.exe");
  Branding branding;
  branding.extract_folder = "Quill/QuillPad";
  const auto written = embed_in_image(old_kit, package, branding, "Out.exe");
  ASSERT_FALSE(written);
  EXPECT_NE(written.failure().text().find("no extract folder slot"), std::string::npos) << written.failure().text();
  // The same launcher that was just refused is accepted once no folder is asked for: the slot is a
  // requirement of the request, not of launchers in general.
  EXPECT_TRUE(embed_in_image(old_kit, package, {}, "Out.exe")) << "without --extract-folder it needs none";

  // This launcher does have a slot, though an empty one, so the refusal below can come only from
  // the name.
  const auto launcher = launcher_image(compiled_section(kBare, true));
  branding.extract_folder = "Quill/../Elsewhere";
  const auto refused = embed_in_image(launcher, package, branding, "Out.exe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().text(), "--extract-folder Quill/../Elsewhere: \"..\" cannot be one of its components");
}

}  // namespace
}  // namespace twpack
