// An executable's resources as plain data, and the resource directory they
// are read from and written to.
//
// The directory (integers little-endian; offsets relative to its start):
//   a table: u32 characteristics, u32 time stamp, u16 major, u16 minor
//     version, u16 named entry count, u16 numbered entry count, then the
//     entries (8 bytes each: named ones first, by text; then numbered ones,
//     ascending): u32 name (high bit set: offset of a u16-counted UTF-16
//     text; else the number), u32 target (high bit set: offset of a table;
//     else of a data entry)
//   three levels of tables: type, then name, then language
//   a data entry: u32 RVA of the bytes, u32 size, u32 code page, u32 0
// The bytes themselves may lie anywhere in the image; the editor writes
// them right after the directory, in the same section.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace pe_edit {

inline constexpr std::uint16_t kIconType = 3;        // RT_ICON
inline constexpr std::uint16_t kRcdataType = 10;     // RT_RCDATA
inline constexpr std::uint16_t kGroupIconType = 14;  // RT_GROUP_ICON
inline constexpr std::uint16_t kVersionType = 16;    // RT_VERSION
inline constexpr std::uint16_t kManifestType = 24;   // RT_MANIFEST
inline constexpr std::uint16_t kNeutralLanguage = 0;
inline constexpr std::uint16_t kUsEnglish = 0x0409;

// A type or a resource name: a text when `text` is not empty, else `id`.
// Texts come before numbers, each in ascending order (texts by UTF-16 unit),
// as the directory sorts them.
struct ResourceName {
  std::uint16_t id = 0;
  std::u16string text;

  [[nodiscard]] bool is_text() const { return !text.empty(); }
  bool operator==(const ResourceName&) const = default;
  std::strong_ordering operator<=>(const ResourceName& other) const;
};

struct ResourceKey {
  ResourceName type;
  ResourceName name;
  std::uint16_t language = kNeutralLanguage;
  bool operator==(const ResourceKey&) const = default;
  std::strong_ordering operator<=>(const ResourceKey&) const = default;
};

struct Resource {
  ResourceKey key;
  std::vector<std::uint8_t> bytes;
  std::uint32_t code_page = 0;
  // A resource too large to hold, whose bytes the writer of the file puts
  // in their place (see write_resource_section): their length; `bytes`
  // stays empty. At most one resource of a tree has one.
  std::uint64_t outside_size = 0;
};

// Where the reader found a resource's bytes: an RVA and a length.
struct ResourceLocation {
  ResourceKey key;
  std::uint32_t rva = 0, size = 0, code_page = 0;
};

// The leaves of the directory `tree` (the bytes from the directory's start
// to the end of its section), in the directory's order. Fails with a
// one-line reason ("the resource directory is damaged: …") when a table,
// entry or text lies outside `tree`, a level holds the wrong kind of entry,
// a table is reached twice, a key repeats, or a number passes 16 bits.
[[nodiscard]] portable::Result<std::vector<ResourceLocation>> read_resource_directory(
    std::span<const std::uint8_t> tree);

// The bytes of a whole resource section at `section_rva`: the directory at
// its start, then the data entries, the name texts and the resources' bytes,
// each starting on 4 bytes. `resources` must hold each key once; they are
// written in key order, so the same set gives the same bytes. The bytes of
// a resource with an `outside_size` are left out: the section is the
// result's first `*outside_at` bytes, then those bytes, then the rest
// (`outside_at` may be null when no resource has one).
[[nodiscard]] std::vector<std::uint8_t> write_resource_section(std::span<const Resource> resources,
                                                               std::uint32_t section_rva,
                                                               std::size_t* outside_at = nullptr);

// Every resource of `resources` for which `matches` holds is removed.
void remove_resources(std::vector<Resource>& resources, const std::function<bool(const ResourceKey&)>& matches);

// Puts `resource` into `resources`, replacing the one with its key.
void set_resource(std::vector<Resource>& resources, Resource resource);

// True when `name` is the text `ascii` compared without case for ASCII
// letters, as the system compares resource names.
[[nodiscard]] bool is_named(const ResourceName& name, std::string_view ascii);

}  // namespace pe_edit
