// Read-only look into a Windows PE image held in memory: a section by name
// and an RCDATA resource by name. Every offset is checked against the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One resource of the image: its name (a number, or a text when `text` is
// not empty) and language.
struct ResourceKey {
  std::uint16_t id = 0;
  std::u16string text;
  std::uint16_t language = 0;
  bool operator==(const ResourceKey&) const = default;
};

// Every resource of the numbered type `type` (RT_ICON is 3, RT_GROUP_ICON 14,
// RT_VERSION 16), in the order of the tree; empty when there is none or the
// tree is damaged.
[[nodiscard]] std::vector<ResourceKey> list_resources(std::span<const std::uint8_t> image, std::uint16_t type);

// True when the image carries an Authenticode signature (a certificate
// table in its security directory).
[[nodiscard]] bool has_signature(std::span<const std::uint8_t> image);

// A copy of `image` without its signature: the security directory cleared
// and the certificate table, which the format puts at the end of the file,
// cut off. Returns the image unchanged when it carries none; std::nullopt
// when the table is not where it must be (the end of the file).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> without_signature(std::span<const std::uint8_t> image);

}  // namespace twpack
