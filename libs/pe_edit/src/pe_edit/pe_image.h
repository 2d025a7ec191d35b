// A Windows PE32+ image as a model to change and write out again:
// headers, section table and resource tree, with no help from the system.
//
// The layout of the headers is in pe_headers.h.
//
// The editor takes only images it can write back whole: the resource
// section is rebuilt from the tree, the sections after it are moved (only the
// one that holds the base relocations may be there), and every field that
// depends on them is recomputed, the checksum last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe_edit/pe_headers.h"
#include "pe_edit/resource_tree.h"
#include "platform/result.h"

namespace pe_edit {

// The most a program image may take for Windows to load it: 2 GiB.
inline constexpr std::uint64_t kLargestLoadableImage = std::uint64_t{1} << 31;

// The limit as messages name it: "the 2147483648 bytes (2 GiB) Windows loads
// as a program".
[[nodiscard]] std::string loadable_limit_text();

// An image read for editing. Change `resources`, then write_pe_image.
struct PeImage {
  std::vector<std::uint8_t> file;  // the file's bytes up to the end of its last section
  std::vector<PeSection> sections;
  std::size_t optional_header = 0;  // the optional header's file offset
  std::uint32_t file_alignment = 0, section_alignment = 0;
  std::optional<std::size_t> resource_section;  // index into `sections`; none when the image has no resources
  std::vector<Resource> resources;
  bool was_signed = false;  // a certificate table was left out of `file`
};

// Reads `file` for editing; the resources are copied into the model. Fails
// with a one-line reason, without a file name: not a PE32+ x86-64 image,
// headers or sections that do not fit the file or are out of order, data
// after the last section that is not a certificate table, a damaged resource
// directory, resources that do not start their section or share it with
// other data, a section after the resources that cannot be moved (any but
// the one holding the base relocations, or one that other data points into),
// or an entry point, data directory or relocated page outside the sections
// or in what the rewrite moves (it could land in a new or moved section).
// Bytes between the headers and sections are not part of the model.
[[nodiscard]] portable::Result<PeImage> read_pe_image(std::span<const std::uint8_t> file);

// The bytes of the section named `name`, its virtual size long (the exact
// length of what was put there) but no longer than its raw data; std::nullopt
// when there is none.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> section_bytes(const PeImage& image, std::string_view name);
// The same bytes, to change in place.
[[nodiscard]] std::optional<std::span<std::uint8_t>> section_bytes(PeImage& image, std::string_view name);

// Whether `image` is a DLL rather than a program.
[[nodiscard]] bool is_dll(const PeImage& image);

// Sets the subsystem field of `image` (GUI 2 or console 3); write_pe_image
// recomputes the checksum.
void set_subsystem(PeImage& image, Subsystem subsystem);

}  // namespace pe_edit

// The layout, the checksum and the read-only looks, for those that include
// this header alone.
#include "pe_edit/pe_checksum.h"  // IWYU pragma: export
#include "pe_edit/pe_layout.h"    // IWYU pragma: export
