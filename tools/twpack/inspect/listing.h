// The list command's listing of what a file carries, as text or JSON.
#pragma once

#include <string>
#include <vector>

#include "inspect/carried_packages.h"

namespace twpack {

// The listing of `carried`, whose packages read_carried gave: a header line
// naming the file and what it is ("app.exe: launcher" or "app.twpkg:
// package file"); for a launcher its subsystem ("subsystem: console" or
// "subsystem: windows") and its build stamp ("build stamp: N (hex)") when it
// has them; then per package its source and executable, then one line per
// entry: name, raw size ("?" when the payload does not decode), compressed
// size, digest, separated by tabs (a launcher's compiled-in package left out
// when it is empty); then the totals: "total: 4 files, 13.8 MB packed to
// 4.3 MB (the payloads alone: 31%)" (raw "?" and no ratio when a payload does not decode).
// Names and program paths show as text::shown_text gives them (controls and
// bidirectional formatting escaped), in JSON as \uNNNN escapes. Each
// payload is decoded a piece at a time, to count its size. With `json`, the
// same as one JSON object: members "subsystem", "build_stamp" and
// "extract_folder" when
// given, "packages" (every package), "file", "kind" ("launcher" or
// "package file") and "totals" ("files", "raw_size": null when a payload
// does not decode, "compressed_size").
[[nodiscard]] std::string list_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages,
                                        bool json);

}  // namespace twpack
