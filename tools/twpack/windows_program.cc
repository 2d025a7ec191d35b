/*
 * Decides from the first bytes of a file whether it is an x86-64 Windows program, and returns its
 * subsystem. read_program_head() loads at most kProgramHeadSize bytes, and windows_program()
 * follows the PE headers inside them. Its checks run from signature to completeness, processor and
 * DLL flag, so the message names the first one that fails.
 */
#include "windows_program.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_io.h"
#include "file_system.h"
#include "little_endian.h"
#include "path_text.h"

namespace twpack {
namespace {

// COFF header machines, and the optional header's magic numbers.
constexpr std::uint16_t kMachineAmd64 = 0x8664, kMachineI386 = 0x14C, kMachineArm64 = 0xAA64,
                        kMachineArm = 0x1C4;
constexpr std::uint16_t kPe32Magic = 0x10B, kPe32PlusMagic = 0x20B;
constexpr std::uint16_t kDllFlag = 0x2000;

// What a machine field names, for the message.
std::string processor(std::uint16_t machine) {
  switch (machine) {
    case kMachineI386:
      return "32-bit (x86)";
    case kMachineArm64:
      return "ARM64";
    case kMachineArm:
      return "32-bit ARM";
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(machine));
      return "another processor (machine 0x" + std::string(hex) + ")";
    }
  }
}

}  // namespace

Result<Subsystem> windows_program(std::span<const std::uint8_t> head, std::string_view shown) {
  const std::string name(shown);
  const auto pe_offset = u32_at(head, 0x3C);
  // The value at 0x3C is the offset of the PE signature, the bytes "PE\0\0", which read as
  // 0x00004550 in little-endian order.
  if (head.size() < 2 || head[0] != 'M' || head[1] != 'Z' || !pe_offset || u32_at(head, *pe_offset) != 0x00004550u) {
    return Failure::message(name + " is not a Windows program");
  }
  // The COFF header follows the 4-byte signature and is 20 bytes long, so the optional header's
  // magic sits right behind it. With a PE offset of 0x80, coff is 0x84 and the magic is at 0x98.
  const std::size_t coff = std::size_t{*pe_offset} + 4;
  const auto machine = u16_at(head, coff), characteristics = u16_at(head, coff + 18), magic = u16_at(head, coff + 20);
  const auto subsystem = pe_subsystem(head);
  if (!machine || !characteristics || !magic || !subsystem) {
    return Failure::message(name + " is not a Windows program (its headers are cut short)");
  }
  if (*machine != kMachineAmd64 || *magic != kPe32PlusMagic) {
    // An x86-64 machine field with the PE32 magic is reported as 32-bit here, because processor()
    // has no case for that machine and would call it another processor.
    const std::string kind = *magic == kPe32Magic && *machine == kMachineAmd64 ? "32-bit" : processor(*machine);
    return Failure::message(name + " is a Windows program for " + kind +
                            "; the launcher starts 64-bit (x86-64) programs only");
  }
  if (*characteristics & kDllFlag) return Failure::message(name + " is a DLL, not a program");
  return *subsystem;
}

Result<std::vector<std::uint8_t>> read_program_head(const std::filesystem::path& path) {
  const UniqueStdioFile in = open_file(path, "rb");
  if (!in) return Failure::message("cannot read " + path_text(path) + ": " + system_reason());
  std::vector<std::uint8_t> head(kProgramHeadSize);
  // Trims the buffer to the bytes really read, so a short file is not padded with zeros that would
  // pass for header fields. A short count alone is no error; ferror below tells a failed read from
  // the end of the file.
  head.resize(std::fread(head.data(), 1, head.size(), in.get()));
  if (std::ferror(in.get())) return Failure::message("cannot read " + path_text(path) + ": " + system_reason());
  return head;
}

}  // namespace twpack
