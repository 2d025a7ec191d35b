// The package: the application's files as Brotli streams with their MD5
// digests, plus the relative path of the program to start.
//
// Container layout (integers are unsigned 32-bit big-endian):
//
//   "tarnwick"                      start marker, 8 bytes
//   record*                         zero or more, back to back:
//     u32 N, N bytes name (UTF-8)
//     u32 C, C bytes payload (one complete Brotli stream)
//     32 bytes digest (MD5 of the decoded content, lower-case hexadecimal)
//   "tarnwick"                      end marker, 8 bytes
//   executable path                 UTF-8, every remaining byte, may be empty
//
// No count, alignment, version or checksum: the end marker alone ends the
// list. A record cannot look like the marker while its name is shorter than
// 16 MiB, because the marker's first byte is 't' and a length's is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace portable::package {

inline constexpr std::string_view kMarker = "tarnwick";
inline constexpr std::size_t kDigestLength = 32;
// The most a length field holds: the longest name, the largest payload.
inline constexpr std::uint64_t kLargestLength = 0xFFFFFFFFu;

// The bytes a record takes: its two length fields, the name, the payload
// and the digest.
[[nodiscard]] constexpr std::uint64_t record_size(std::uint64_t name_size, std::uint64_t payload_size) {
  return 8 + name_size + payload_size + kDigestLength;
}
// The bytes a package takes besides its records: the two markers and the
// executable path.
[[nodiscard]] constexpr std::uint64_t frame_size(std::uint64_t executable_size) {
  return 2 * kMarker.size() + executable_size;
}

struct PackageEntry {
  std::string name;                       // owned copy, as stored (".\dir\file")
  std::string_view digest;                // view of the 32 digest bytes
  std::span<const std::uint8_t> payload;  // view of the Brotli stream
};

struct Package {
  std::vector<PackageEntry> entries;
  std::string executable;  // exactly as stored: not trimmed, not normalised
};

// Reads a package from `size` bytes at `data`. The result's views point into
// those bytes, which must outlive it; only the names are copied and nothing is
// decompressed. Returns std::nullopt when the bytes are not a valid package:
// a record or marker cut short, a length past the end, invalid UTF-8 in a
// name or the executable path, a name or executable path that would leave
// the extraction directory (see is_contained_name), or one Windows cannot
// hold as a file (see is_storable_name; the executable path is judged
// without the blanks around it). This is the one rule of what a launcher
// accepts. Names one folder cannot hold together (a name repeated, two
// names Windows takes for one, a file that another name needs as a folder)
// are valid: the entries are written in order, the last of a name is the
// one that stays (see name_conflicts_text).
[[nodiscard]] std::optional<Package> read_package(const std::uint8_t* data, std::size_t size);

// Succeeds when read_package would accept `size` bytes at `data`; else
// fails with why, as one line for a tool's message ("entry 3 runs past the
// end of the package"). Entries are counted from 1.
[[nodiscard]] Status check_package(const std::uint8_t* data, std::size_t size);

// Why read_package refuses the name `name` (an entry's, or a program path
// without the blanks around it), as a phrase for a message after it: "leaves
// the folder it is unpacked to" (a root, a drive, a UNC prefix, a ".."
// part), "holds ':', which Windows reads as a drive or a stream", "is the launcher's own stamp file", or what
// component_refusal says of its first part Windows would not keep; empty
// when it takes the name. Expects well-formed UTF-8.
[[nodiscard]] std::string name_refusal(std::string_view name);

// The first name read_package refuses in `size` bytes at `data`, read as it
// reads them: an entry's name as stored, or the program path without the
// blanks around it (`is_program` set); std::nullopt when it refuses them for
// another reason (bytes cut short, not UTF-8) or not at all.
struct RefusedName {
  std::string name;
  bool is_program = false;
};
[[nodiscard]] std::optional<RefusedName> find_refused_name(const std::uint8_t* data, std::size_t size);

// The names among `entries` that one folder cannot hold side by side (see
// find_name_conflicts), as one line for a tool's note: ".\a.txt and .\A.TXT
// are one name to Windows (the launcher writes only the last); .\x is a file
// where .\x\y needs a folder (the launcher cannot write it)". Names show
// as text::shown_text gives them (controls and bidirectional formatting
// escaped). Empty when there are none.
[[nodiscard]] std::string name_conflicts_text(const std::vector<PackageEntry>& entries);

// The comparison key of an entry name: every '\' becomes '/', the prefix
// "./" is removed as often as it leads, and the rest is lower-cased by the
// full Unicode mapping. Names are only ever compared through their keys.
[[nodiscard]] std::string entry_key(std::string_view name);

// True when `name`, a relative path with '\' or '/' between components, stays
// inside the directory it is joined to: no root, drive or UNC prefix, no ':'
// in any component, and no component that Windows resolves to the parent
// (".." and its forms with trailing dots or blanks, such as "... " ).
[[nodiscard]] bool is_contained_name(std::string_view name) noexcept;

struct MergedPackage {
  Package package;
  std::vector<std::string> resource_names;  // names the resource supplied, in its order
};

// Merges the resource package over the compiled-in one. `resource` has no
// entries and an empty executable when there is no resource. The executable
// is the resource's (untrimmed) when not empty, else the compiled-in one;
// compiled-in entries named like the compiled-in executable take the new
// executable's name; then every compiled-in entry whose key the resource also
// carries is dropped and the resource's entries follow the survivors.
[[nodiscard]] MergedPackage merge_packages(Package compiled, Package resource);

}  // namespace portable::package
