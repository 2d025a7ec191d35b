// The DLLs a PE image names in its import and delay-import tables, for
// twpack's check that each one will be found. Read-only, over any bytes:
// 32-bit images too, every offset checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace pe_edit {

struct PeImports {
  std::uint16_t machine = 0;      // the COFF header's machine type (0x8664: x86-64, 0x14c: x86)
  std::vector<std::string> dlls;  // as written (any case), load-time imports first, then delay-loaded; no repeats
};

// The most DLL names one image may list; an image naming more is refused.
inline constexpr std::size_t kMostImportedDlls = 4096;

// The imports of `file`, a whole PE image file. An image without import
// tables gives none. Fails with a one-line reason when `file` is no PE
// image, a table or a name lies outside the file, a name is empty, longer
// than 255 bytes or unterminated, or there are more than kMostImportedDlls.
[[nodiscard]] portable::Result<PeImports> read_pe_imports(std::span<const std::uint8_t> file);

}  // namespace pe_edit
