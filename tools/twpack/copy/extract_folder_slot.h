// The extract folder a launcher carries (the folder its application's files
// go to, portable::extraction's extract_folder.h), and how twpack gives a
// copy one.
//
// The slot is compiled data of the launcher, in its section ".twpkg" after
// the stamp slot (build_stamp.h): from the next multiple of 8, the slot's
// length (8 bytes little-endian, always 256), then "extract folder = ", the
// folder's name and NUL bytes to the end. Rewriting those bytes gives a copy
// its folder without moving anything.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/failure.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// Where the slot lies in the section ".twpkg" `section` (its bytes as
// section_bytes gives them): the offset of "extract folder = ". Fails with
// the reason when the section has no such slot after its stamp slot.
[[nodiscard]] Result<std::size_t> extract_folder_slot_offset(std::span<const std::uint8_t> section);

// The folder `section` (as above) names; std::nullopt when it has no slot
// or names none, or the slot is damaged.
[[nodiscard]] std::optional<std::string> carried_extract_folder(std::span<const std::uint8_t> section);

// Writes `name` (checked: portable::extraction::check_extract_folder) into
// `image`'s slot. Fails when the image has no slot.
[[nodiscard]] Status set_extract_folder(pe_edit::PeImage& image, std::string_view name);

// "--extract-folder {name}: {reason}" when `name` cannot name the folder
// (portable::extraction::check_extract_folder); nothing when it can. The
// one check of the option's text, for the command line and for a Branding.
[[nodiscard]] Status check_extract_folder_option(std::string_view name);

}  // namespace twpack
