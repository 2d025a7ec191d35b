// What a package file or a launcher carries, and the list, verify and
// extract commands over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/package.h"
#include "failure.h"
#include "pe_image.h"

namespace twpack {

// A file's packages: a package file is one compiled-in-style package; a
// launcher has its compiled-in package (section ".twpkg") and, perhaps, a
// TWPKG resource. The spans point into `bytes`.
struct CarriedPackages {
  std::string file;  // the path it was read from, for messages
  std::vector<std::uint8_t> bytes;
  bool is_launcher = false;
  std::span<const std::uint8_t> compiled;
  std::span<const std::uint8_t> resource;  // empty when there is none
  std::optional<Subsystem> subsystem;      // a launcher's: how it runs
};

// Reads `path` whole. Fails with a one-line message when it cannot be read
// or is a program without a sound compiled-in package section.
[[nodiscard]] Result<CarriedPackages> load_carried(const std::filesystem::path& path);

// One package read from a file, named for messages ("package", "compiled-in",
// "TWPKG resource").
struct NamedPackage {
  std::string source;
  portable::package::Package package;
};

// Reads every package `carried` holds. Fails with a one-line message for the
// first that is invalid, naming the file, the package (for a launcher) and
// the reason: "app.twpkg: entry 3 runs past the end of the package".
[[nodiscard]] Result<std::vector<NamedPackage>> read_carried(const CarriedPackages& carried);

// The listing: per package its source and executable, then one line per
// entry: name, raw size ("?" when the payload does not decode), compressed
// size, digest, separated by tabs. With `json`, the same as one JSON object.
// For a launcher (`subsystem` given) a first line "subsystem: console" or
// "subsystem: windows" (in JSON the member "subsystem").
[[nodiscard]] std::string list_packages(const std::vector<NamedPackage>& packages, bool json,
                                        std::optional<Subsystem> subsystem = std::nullopt);

// The line naming a launcher's subsystem ("subsystem: console\n"); empty
// for a package file.
[[nodiscard]] std::string subsystem_line(const CarriedPackages& carried);

// One line per entry whose payload does not decode or whose content does not
// match its digest; empty when all match.
[[nodiscard]] std::string verify_packages(const std::vector<NamedPackage>& packages);

// Writes the merged package's files below `directory` as the launcher would
// (later entries of the same name win), going on past a file it cannot
// write. Fails with one line per problem, each ending in a newline.
[[nodiscard]] Status extract_packages(const CarriedPackages& carried, const std::filesystem::path& directory);

}  // namespace twpack
