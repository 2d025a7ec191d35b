// Read-only look into a Windows PE image held in memory: a section by name
// and an RCDATA resource by name. Every offset is checked against the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace twpack {

// True when `image` starts like a PE image ("MZ" and a "PE\0\0" header).
[[nodiscard]] bool is_pe_image(std::span<const std::uint8_t> image) noexcept;

// The bytes of the section named `name` (at most 8 characters), its virtual
// size long (the exact length of what was put there), or std::nullopt.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image,
                                                                       std::string_view name);

// The bytes of the RCDATA resource named `name` (ASCII, compared without
// case, as the system does), first language; std::nullopt when there is none
// or the resource data lies outside the file.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                               std::string_view name);

}  // namespace twpack
