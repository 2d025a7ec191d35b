/*
 * Runs windows_program over a table of generated and hand-cut file heads, checking the subsystem
 * of accepted ones and the exact message for refused ones.
 */
#include "copy/windows_program.h"

#include <gtest/gtest.h>

#include "pe_edit/little_endian.h"
#include "pe_edit/test_image.h"

namespace twpack {
namespace {

using pe_edit::testing::build_test_image;
using pe_edit::testing::TestImage;

// The default magic is PE32+, so a case that changes just the machine, such as ARM64, is refused
// for its processor alone.
std::vector<std::uint8_t> image_for(std::uint16_t machine, std::uint16_t magic = 0x20B) {
  TestImage image;
  image.machine = machine;
  image.magic = magic;
  return build_test_image(image);
}

TEST(WindowsProgramTest, TakesX64ProgramsAndSaysWhatOthersAre) {
  std::vector<std::uint8_t> console = image_for(0x8664);
  // The fixture's PE signature is at 0x40. The signature and file header take 4 + 20 = 24 bytes,
  // and the subsystem is 68 bytes into the optional header, so this writes at 0x9C.
  pe_edit::set_u16(console, 0x40 + 24 + 68, 3);
  std::vector<std::uint8_t> dll = image_for(0x8664);
  // The characteristics field is 18 bytes into the file header, at 0x56; OR-ing in the DLL bit
  // keeps the flags already set.
  pe_edit::set_u16(dll, 0x40 + 4 + 18, static_cast<std::uint16_t>(*pe_edit::u16_at(dll, 0x40 + 4 + 18) | 0x2000));
  const std::vector<std::uint8_t> text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'};
  const std::vector<std::uint8_t> cut = {'M', 'Z'};
  const std::vector<std::uint8_t> whole = image_for(0x8664);
  // 0x60 bytes keep the signature, the file header and 8 bytes of the optional header: enough to
  // be recognised as PE, too few to reach the subsystem.
  const std::vector<std::uint8_t> header_only(whole.begin(), whole.begin() + 0x60);
  const struct {
    const char* label;
    std::vector<std::uint8_t> head;
    std::optional<pe_edit::Subsystem> subsystem;  // none: refused with `message`
    const char* message;
  } cases[] = {
      {"a windowed program", image_for(0x8664), pe_edit::Subsystem::kWindows, ""},
      {"a console program", console, pe_edit::Subsystem::kConsole, ""},
      {"text", text, std::nullopt, "data/empty.txt is not a Windows program"},
      {"an empty file", {}, std::nullopt, "data/empty.txt is not a Windows program"},
      {"only MZ", cut, std::nullopt, "data/empty.txt is not a Windows program"},
      {"headers cut short", header_only, std::nullopt,
       "data/empty.txt is not a Windows program (its headers are cut short)"},
      {"32-bit", image_for(0x14C, 0x10B), std::nullopt,
       "data/empty.txt is a Windows program for 32-bit (x86); the launcher starts 64-bit (x86-64) programs only"},
      {"ARM64", image_for(0xAA64), std::nullopt,
       "data/empty.txt is a Windows program for ARM64; the launcher starts 64-bit (x86-64) programs only"},
      {"a DLL", dll, std::nullopt, "data/empty.txt is a DLL, not a program"},
  };
  for (const auto& c : cases) {
    const auto found = windows_program(c.head, "data/empty.txt");
    if (c.subsystem) {
      ASSERT_TRUE(found) << c.label << ": " << found.failure().text();
      EXPECT_EQ(*found, *c.subsystem) << c.label;
    } else {
      ASSERT_FALSE(found) << c.label;
      EXPECT_EQ(found.failure().text(), c.message) << c.label;
    }
  }
}

}  // namespace
}  // namespace twpack
