// What a package file or a launcher carries: its packages, read for the
// list, verify and extract commands, and what a launcher says of itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/failure.h"
#include "launcher/program_start.h"
#include "package/package.h"
#include "pe_edit/pe_image.h"

namespace twpack {

// A file's packages: a package file is one compiled-in-style package; a
// launcher has its compiled-in package (section ".twpkg") and, perhaps, a
// TWPKG resource. The spans point into `bytes`.
struct CarriedPackages {
  std::string file;  // the path it was read from, for messages
  std::vector<std::uint8_t> bytes;
  bool is_launcher = false;
  std::span<const std::uint8_t> compiled;
  std::span<const std::uint8_t> resource;       // empty when there is none
  std::optional<std::uint64_t> build_stamp;     // a launcher's, when it has a stamp slot
  std::optional<std::string> extract_folder;    // a launcher's, when it names one
  std::optional<std::string> package_checks;    // a launcher's package checks slot, when it has one
  std::optional<pe_edit::Subsystem> subsystem;  // a launcher's: how it runs
  std::optional<pe_edit::ImageExtent> extent;   // a launcher's: where its image and signature end
  // A launcher's program start, when it asks for anything but the default.
  std::optional<portable::launcher::ProgramStart> program_start;
};

// Reads `path` whole, once it is known to be a regular file of at most 2 GiB
// (no launcher is larger, nor carries a larger package): a FIFO, a device,
// a folder or a larger file is refused before anything is read (see
// read_file). Fails with a one-line message when it cannot be read, is
// refused so, is a program cut short ("{file} is cut short: its image takes {N} bytes,
// the file has {M}", or "its signature ends at byte {N}") or a program
// without a sound compiled-in package section.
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

// One note line per package whose names one folder cannot hold together,
// and one for a launcher's packages as it merges them when the resource's
// names meet the built-in ones so: "twpack: note: {file}: {package}: {names
// and what the launcher does with them}". Such packages are valid (the
// launcher writes the last entry of a name, and reports a file it cannot
// write where a folder is needed), but create never makes them. Empty when
// there is nothing to note.
[[nodiscard]] std::string name_notes(const CarriedPackages& carried, const std::vector<NamedPackage>& packages);

}  // namespace twpack
