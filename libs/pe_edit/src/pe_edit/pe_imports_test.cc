#include "pe_edit/pe_imports.h"

#include <gtest/gtest.h>

#include "pe_edit/little_endian.h"
#include "pe_edit/pe_headers.h"
#include "pe_edit/test_image.h"

namespace pe_edit {
namespace {

using testing::build_test_image;
using testing::TestImage;

// The section after ".text", where the image builder puts it.
constexpr std::uint32_t kImportsAt = 0x2000;

// An ".idata" section: the import descriptors of `names` at 0, the delay
// descriptors of `delayed` at 0x200 (attribute 1: relative addresses), the
// names from 0x400 on.
std::vector<std::uint8_t> import_section(const std::vector<std::string>& names,
                                         const std::vector<std::string>& delayed) {
  std::vector<std::uint8_t> section(0x800, 0);
  std::uint32_t name_at = 0x400;
  const auto put_name = [&](const std::string& name) {
    std::copy(name.begin(), name.end(), section.begin() + name_at);
    const std::uint32_t rva = kImportsAt + name_at;
    name_at += static_cast<std::uint32_t>(name.size() + 1);
    return rva;
  };
  for (std::size_t i = 0; i < names.size(); ++i) set_u32(section, 20 * i + 12, put_name(names[i]));
  for (std::size_t i = 0; i < delayed.size(); ++i) {
    set_u32(section, 0x200 + 32 * i, 1);
    set_u32(section, 0x200 + 32 * i + 4, put_name(delayed[i]));
  }
  return section;
}

std::vector<std::uint8_t> image_importing(const std::vector<std::string>& names,
                                          const std::vector<std::string>& delayed, std::uint16_t machine = 0x8664) {
  TestImage fixture;
  fixture.machine = machine;
  fixture.sections.push_back({".idata", import_section(names, delayed)});
  fixture.directories.push_back({1, kImportsAt, 20 * static_cast<std::uint32_t>(names.size() + 1)});
  if (!delayed.empty()) fixture.directories.push_back({13, kImportsAt + 0x200, 32});
  return build_test_image(fixture);
}

TEST(PeImportsTest, ListsLoadTimeAndDelayLoadedDlls) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> image;
    std::vector<std::string> dlls;
  } cases[] = {
      {"no import table", build_test_image({}), {}},
      {"load-time imports",
       image_importing({"KERNEL32.dll", "libstdc++-6.dll"}, {}),
       {"KERNEL32.dll", "libstdc++-6.dll"}},
      {"delay-loaded after them",
       image_importing({"KERNEL32.dll"}, {"libgcc_s_seh-1.dll"}),
       {"KERNEL32.dll", "libgcc_s_seh-1.dll"}},
      {"a name twice, in two cases",
       image_importing({"user32.dll", "KERNEL32.dll"}, {"User32.DLL"}),
       {"user32.dll", "KERNEL32.dll"}},
  };
  for (const auto& c : cases) {
    const auto imports = read_pe_imports(c.image);
    ASSERT_TRUE(imports) << c.label << ": " << imports.failure().text();
    EXPECT_EQ(imports->machine, kMachineAmd64) << c.label;
    EXPECT_EQ(imports->dlls, c.dlls) << c.label;
  }
}

TEST(PeImportsTest, RefusesTablesAndNamesOutsideTheFile) {
  std::vector<std::uint8_t> past_end = image_importing({"a.dll"}, {});
  TestImage far;
  far.directories.push_back({1, 0x7000000, 40});
  std::vector<std::uint8_t> unterminated = image_importing({std::string(300, 'x')}, {});
  std::vector<std::uint8_t> name_outside = image_importing({"a.dll"}, {});
  // The first descriptor's name address, moved far past every section.
  set_u32(name_outside, 0x200 + 0x200 + 12, 0x7000000);
  const struct {
    const char* label;
    std::vector<std::uint8_t> image;
    const char* reason;
  } cases[] = {
      {"no PE image", {'M', 'Z'}, "it is not a PE image"},
      {"a table outside every section", build_test_image(far), "its import table lies outside the file"},
      {"a name longer than 255 bytes", unterminated, "a DLL name is unterminated or longer than 255 bytes"},
      {"a name outside the file", name_outside, "a DLL name lies outside the file"},
  };
  for (const auto& c : cases) {
    const auto imports = read_pe_imports(c.image);
    ASSERT_FALSE(imports) << c.label;
    EXPECT_EQ(imports.failure().text(), c.reason) << c.label;
  }
}

TEST(PeImportsTest, NamesTheMachine) {
  EXPECT_EQ(read_pe_imports(image_importing({"a.dll"}, {}, kMachineI386))->machine, kMachineI386);
}

}  // namespace
}  // namespace pe_edit
