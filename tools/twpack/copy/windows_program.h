// Whether a file can be the program a launcher starts: a PE image for
// Windows x86-64 that is a program, not a DLL. build and embed refuse any
// other before anything is packed or written, since the launcher could only
// fail at the customer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// How much of a program's start holds its headers for windows_program.
inline constexpr std::size_t kProgramHeadSize = 1 << 16;

// The subsystem of the program whose first bytes (up to kProgramHeadSize or
// the whole file) are `head`. Fails with one line naming `shown`, the program
// as the user gave it: "{shown} is not a Windows program", "{shown} is a
// 32-bit Windows program; the launcher starts 64-bit (x86-64) programs only"
// (and the same for ARM and other processors), "{shown} is a DLL, not a
// program".
[[nodiscard]] Result<pe_edit::Subsystem> windows_program(std::span<const std::uint8_t> head, std::string_view shown);

// The first kProgramHeadSize bytes of `path` (fewer when the file is
// shorter). Fails with "cannot read {path}: {reason}".
[[nodiscard]] Result<std::vector<std::uint8_t>> read_program_head(const std::filesystem::path& path);

}  // namespace twpack
