// An edited image written out: the resource section rebuilt from the model,
// the sections after it moved, and every header field that depends on them
// recomputed, the checksum last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pe_edit/pe_image.h"
#include "platform/result.h"

namespace pe_edit {

// The bytes of `image` with its resource section rebuilt from `resources`
// (appended as a new last section when it had none), the later section
// moved, and the section table, the resource, base-relocation and security
// directories, SizeOfImage, SizeOfInitializedData and the checksum
// recomputed. No certificate table. Fails with a one-line reason when the
// result would pass the format's 32-bit sizes or a new section finds no room
// in the headers.
[[nodiscard]] portable::Result<std::vector<std::uint8_t>> write_pe_image(const PeImage& image);

// write_pe_image's file for an image one of whose resources has its bytes
// outside (Resource::outside_size): `bytes` holds the file but those, which
// belong at `outside_at`; the CheckSum field, at `checksum_at`, is left 0
// (PeChecksum gives it once the whole file went through it).
struct PeImageLayout {
  std::vector<std::uint8_t> bytes;
  std::size_t outside_at = 0;
  std::uint64_t outside_size = 0;
  std::size_t checksum_at = 0;
};
[[nodiscard]] portable::Result<PeImageLayout> lay_out_pe_image(const PeImage& image);

// Puts `checksum` (PeChecksum over the whole file, the outside bytes
// included) into `layout`'s CheckSum field.
void set_checksum(PeImageLayout& layout, std::uint32_t checksum);

}  // namespace pe_edit
