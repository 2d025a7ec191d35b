// The stamp file "meta.toml" in the extraction directory: which build filled
// the directory, and which files came from a TWPKG resource.
//
//   timestamp = 1796701390937      the recorded stamp, decimal
//   file = .\plugins\extra.dll     zero or more: names, unchanged
//
// Every line written ends with LF. On reading, lines split at LF (a CR just
// before it is dropped; the last line needs no LF) and lines with neither
// prefix are ignored. Prefixes match byte for byte at the line's start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/entry_name.h"

namespace portable::extraction {

using package::kStampFileName;  // which no package entry may take

// What a stamp line starts with, in the stamp file and in the stamp slot of
// the launcher's compiled-in data.
inline constexpr std::string_view kStampPrefix = "timestamp = ";

// The stamp-line rule: among lines beginning with "timestamp = ", the first
// whose value parses gives the stamp. The value is the line with every
// "timestamp = " removed, trimmed of Unicode white space, then an optional
// "+" and one or more ASCII digits that fit 64 bits. std::nullopt when no
// line parses. Expects valid UTF-8.
[[nodiscard]] std::optional<std::uint64_t> find_stamp(std::string_view text);

// The names of the "file = " lines in order, each trimmed of Unicode white
// space. Expects valid UTF-8.
[[nodiscard]] std::vector<std::string> find_file_names(std::string_view text);

// The build stamp in a compiled-in stamp text; 0 when the text is not valid
// UTF-8 or has no stamp line that parses.
[[nodiscard]] std::uint64_t parse_stamp(std::string_view text);

// The stamp file's text: the stamp line, then a file line per resource name,
// then one per kept name.
[[nodiscard]] std::string render_stamp_file(std::uint64_t stamp, const std::vector<std::string>& resource_names,
                                            const std::vector<std::string>& kept_names);

}  // namespace portable::extraction
