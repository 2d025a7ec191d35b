#include "copy/windows_program.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/file_failures.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/path_text.h"

namespace twpack {
namespace {

// What a machine field names, for the message.
std::string processor(std::uint16_t machine) {
  switch (machine) {
    case pe_edit::kMachineI386:
      return "32-bit (x86)";
    case pe_edit::kMachineArm64:
      return "ARM64";
    case pe_edit::kMachineArm:
      return "32-bit ARM";
    default: {
      // A 16-bit value prints as exactly four digits, so with the terminating zero it takes five
      // of the eight bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(machine));
      return "another processor (machine 0x" + std::string(hex) + ")";
    }
  }
}

}  // namespace

Result<pe_edit::Subsystem> windows_program(std::span<const std::uint8_t> head, std::string_view shown) {
  const std::string name(shown);
  const auto headers = pe_edit::read_pe_headers(head);
  if (!headers) return Failure::message(name + " is not a Windows program");
  // This comes before the checks below, which rely on complete headers, and it makes the final
  // dereference of the subsystem valid.
  if (headers->cut_short || !headers->subsystem) {
    return Failure::message(name + " is not a Windows program (its headers are cut short)");
  }
  if (headers->machine != pe_edit::kMachineAmd64 || headers->magic != pe_edit::kPe32PlusMagic) {
    // An x86-64 machine field with PE32 magic needs its own wording: processor() has no case for
    // that machine and would call it "another processor (machine 0x8664)".
    const std::string kind = headers->magic == pe_edit::kPe32Magic && headers->machine == pe_edit::kMachineAmd64
                                 ? "32-bit"
                                 : processor(headers->machine);
    return Failure::message(name + " is a Windows program for " + kind +
                            "; the launcher starts 64-bit (x86-64) programs only");
  }
  if (headers->is_dll()) return Failure::message(name + " is a DLL, not a program");
  return *headers->subsystem;
}

Result<std::vector<std::uint8_t>> read_program_head(const std::filesystem::path& path) {
  const auto in = open_file(path, "rb");
  if (!in) return in.failure();
  std::vector<std::uint8_t> head(kProgramHeadSize);
  head.resize(std::fread(head.data(), 1, head.size(), in->get()));
  if (std::ferror(in->get())) return read_failure(path);
  return head;
}

}  // namespace twpack
