#include "copy/program_start_slot.h"

#include <gtest/gtest.h>

#include "copy/build_stamp.h"
#include "copy/copy_test_support.h"
#include "extraction/extract_folder.h"
#include "package/compiled_layout.h"
#include "package/package_checks.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace twpack {
namespace {

using portable::launcher::ProgramStart;
using portable::launcher::WorkingFolder;
using test_support::embed_in_image;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The section ".twpkg" as the launcher's build lays it out: the package and
// each slot from the next multiple of 8, the program start slot (holding
// `start`) only `with_start_slot`.
std::vector<std::uint8_t> compiled_section(std::string_view package, bool with_start_slot,
                                           const ProgramStart& start = {}) {
  std::vector<std::uint8_t> section;
  pe_edit::put_u64(section, package.size());
  section.insert(section.end(), package.begin(), package.end());
  std::vector<std::string> slots = {stamp_line(1796701390937u), portable::extraction::extract_folder_slot(""),
                                    portable::package::package_checks_slot({})};
  if (with_start_slot) slots.push_back(portable::launcher::program_start_slot(start));
  for (const std::string& slot : slots) {
    while (section.size() % 8 != 0) section.push_back(0);
    pe_edit::put_u64(section, slot.size());
    section.insert(section.end(), slot.begin(), slot.end());
  }
  return section;
}

pe_edit::PeImage launcher_image(std::vector<std::uint8_t> section) {
  pe_edit::testing::TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  fixture.resources = pe_edit::testing::launcher_like_resources();
  return pe_edit::read_pe_image(pe_edit::testing::build_test_image(fixture)).value();
}

std::optional<ProgramStart> start_of(std::span<const std::uint8_t> image) {
  const auto section = pe_edit::find_section(image, ".twpkg");
  return section ? carried_program_start(*section) : std::nullopt;
}

constexpr std::string_view kPackage = "tarnwicktarnwick.\\One.exe";

TEST(ProgramStartSlot, ACopyGetsWhatIsAskedForAndOtherwiseKeepsTheLaunchers) {
  const ProgramStart old{{"old.js"}, WorkingFolder::kProgram, true};
  const auto launcher = launcher_image(compiled_section("tarnwicktarnwick", true, old));
  EXPECT_EQ(start_of(launcher.file), old);
  Branding branding;
  branding.program_args = {"{folder}\\app\\main.js", "--flag"};
  const auto asked = embed_in_image(launcher, bytes_of(kPackage), branding, "Tool.exe");
  ASSERT_TRUE(asked) << asked.failure().text();
  // A setting not given is the default, not the launcher's.
  EXPECT_EQ(start_of(*asked), (ProgramStart{{"{folder}\\app\\main.js", "--flag"}, WorkingFolder::kCaller, true}));
  branding = {};
  branding.working_folder = WorkingFolder::kProgram;
  const auto folder = embed_in_image(launcher, bytes_of(kPackage), branding, "Tool.exe");
  ASSERT_TRUE(folder) << folder.failure().text();
  EXPECT_EQ(start_of(*folder), (ProgramStart{{}, WorkingFolder::kProgram, true}));
  branding = {};
  branding.no_name_rules = true;
  const auto no_rules = embed_in_image(launcher, bytes_of(kPackage), branding, "Tool.exe");
  ASSERT_TRUE(no_rules) << no_rules.failure().text();
  EXPECT_EQ(start_of(*no_rules), (ProgramStart{{}, WorkingFolder::kCaller, false}));
  const auto kept = embed_in_image(launcher, bytes_of(kPackage), {}, "Tool.exe");
  ASSERT_TRUE(kept) << kept.failure().text();
  EXPECT_EQ(start_of(*kept), old);
}

TEST(ProgramStartSlot, RefusesALauncherWithoutASlotAndArgumentsThatDoNotFit) {
  const auto old_kit = launcher_image(compiled_section("tarnwicktarnwick", false));
  EXPECT_EQ(start_of(old_kit.file), std::nullopt);
  Branding branding;
  branding.program_args = {"main.js"};
  const auto written = embed_in_image(old_kit, bytes_of(kPackage), branding, "Out.exe");
  ASSERT_FALSE(written);
  EXPECT_NE(written.failure().text().find("it has no program start slot (a launcher of an older kit)"),
            std::string::npos)
      << written.failure().text();
  EXPECT_TRUE(embed_in_image(old_kit, bytes_of(kPackage), {}, "Out.exe")) << "without the options it needs none";

  const auto launcher = launcher_image(compiled_section("tarnwicktarnwick", true));
  branding.program_args.assign(portable::launcher::kMostProgramArguments + 1, "x");
  const auto refused = embed_in_image(launcher, bytes_of(kPackage), branding, "Out.exe");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure().text(), "--arg: there are 65 program arguments; at most 64 fit");
}

}  // namespace
}  // namespace twpack
