// What a package file or a launcher carries, and the list, verify and
// extract commands over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/failure.h"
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

// The line naming a launcher's subsystem ("subsystem: console\n"); empty
// for a package file.
[[nodiscard]] std::string subsystem_line(const CarriedPackages& carried);

// The line saying whether a launcher carries a signature: "signed: yes (the
// signature is not checked)\n" or "signed: no\n"; empty for a package file.
[[nodiscard]] std::string signature_line(const CarriedPackages& carried);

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

// One line per problem, each naming `carried`'s file (and, for a launcher,
// the package), in this order: data after a launcher's image that is no
// signature; a launcher's image checksum that its bytes do not give (none
// when it records 0), saying whether its packages are sound, so the damage
// lies in its code, headers or resources; an entry whose digest is not lower-case hexadecimal, whose
// payload does not decode or whose content does not match its digest
// (check_entry); why the launcher would refuse to run (check_launcher_runs:
// no application, a program path naming no file of the merged package),
// with a package file taken as the bare launcher's TWPKG resource; else
// names of the merged package that one folder cannot hold together
// (name_conflicts_text). Names show as text::shown_text gives them. Empty
// when all is sound: the file can start.
[[nodiscard]] std::string verify_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages);

// What verify says of a sound package file, which has no subsystem or
// signature line to show it was read: "{file}: sound: {n} files (each
// unpacks to its digest), program {executable}". Empty for a launcher.
[[nodiscard]] std::string sound_package_line(const CarriedPackages& carried, const std::vector<NamedPackage>& packages);

// Writes the merged package's files below `directory` as the launcher would
// (later entries of the same name win), going on past a file it cannot
// write. Follows no link or junction it finds below `directory`; writes each
// file beside its place and renames it there; keeps nothing of an entry
// that does not decode to its digest. Fails with one line per problem, each
// ending in a newline, naming the entry as text::shown_text shows it.
[[nodiscard]] Status extract_packages(const CarriedPackages& carried, const std::filesystem::path& directory);

}  // namespace twpack
