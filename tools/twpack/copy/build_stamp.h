// The build stamp a launcher carries, and how twpack gives a copy its own.
//
// The stamp is compiled data of the launcher: in its section ".twpkg",
// after the compiled-in package (the package's length, 8 bytes
// little-endian, then its bytes) and the zero bytes up to the next multiple
// of 8 in the section, stands the stamp slot: the slot's length (8 bytes
// little-endian, always 34), then the stamp line "timestamp = " followed by
// 20 decimal digits (leading zeros fill the width) and CR LF. Rewriting the
// digits gives a copy another stamp without moving anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/failure.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// The launcher's section that holds its compiled-in data: the package and
// the stamp slot.
inline constexpr std::string_view kCompiledSection = ".twpkg";

// The stamp line's fixed length in the slot.
inline constexpr std::size_t kStampLineLength = 34;

// The compiled-in package in the section ".twpkg" `section` (std::nullopt:
// the image has none): the bytes its length field counts. The one reader of
// the section's package for every command. Fails with "it has no
// compiled-in package" or "its compiled-in package section is damaged"
// (too short for the length, or a length past the section's end).
[[nodiscard]] Result<std::span<const std::uint8_t>> compiled_package_bytes(
    std::optional<std::span<const std::uint8_t>> section);

// Where the stamp line lies in the section ".twpkg" `section` (its bytes as
// section_bytes gives them): its offset in the section. Fails with the
// reason when the section has no slot after its package, or the slot does
// not hold a stamp line of the fixed width.
[[nodiscard]] Result<std::size_t> stamp_line_offset(std::span<const std::uint8_t> section);

// The stamp `section` (as above) carries; std::nullopt when it has no slot.
[[nodiscard]] std::optional<std::uint64_t> carried_build_stamp(std::span<const std::uint8_t> section);

// The stamp line of `stamp`, kStampLineLength bytes.
[[nodiscard]] std::string stamp_line(std::uint64_t stamp);

// The stamp of a build whose launcher carries `compiled` as its compiled-in
// package and `package` as its TWPKG resource: the first 8 bytes of the MD5
// digest of both (each after its length), big-endian; never 0. The same
// packages give the same stamp. Fails with "cannot compute the build stamp:
// MD5 failed" when the digest provider fails.
[[nodiscard]] Result<std::uint64_t> content_build_stamp(std::span<const std::uint8_t> compiled,
                                                        std::span<const std::uint8_t> package);

// content_build_stamp for a package of `package_size` bytes that
// `each_piece` hands to its sink in order (read from a file, say), so that
// it need not be held whole. Fails as content_build_stamp does, or with
// `each_piece`'s failure.
[[nodiscard]] Result<std::uint64_t> content_build_stamp(
    std::span<const std::uint8_t> compiled, std::uint64_t package_size,
    const std::function<Status(const std::function<Status(std::span<const std::uint8_t>)>&)>& each_piece);

// Writes `stamp` into the slot of `image`'s section ".twpkg" (write_pe_image
// recomputes the checksum). Fails with the reason stamp_line_offset gives.
[[nodiscard]] Status set_build_stamp(pe_edit::PeImage& image, std::uint64_t stamp);

}  // namespace twpack
