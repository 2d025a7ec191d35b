// Turns an application folder into a package file: its files packed on
// several threads (pack_files) and written out (write_package_file). What
// it is given, what it lists and what it packs have headers of their own,
// included here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/file_io.h"
#include "pack/create_options.h"
#include "pack/folder_listing.h"
#include "pack/packed_package.h"
#include "pack/program_name.h"

namespace twpack {

// Packs the files of `listing` (list_package_files of `options`),
// compressing on `options.jobs` threads, each file read and compressed a
// piece at a time and its payload kept in a spool beside `options.output`
// (or taken from the cache, once decoded and found to give the file's
// size and MD5). Identical input gives identical bytes, with the cache or
// without. The notes are its warnings, one "twpack: warning: " line each
// and in the same order however the threads ran: a cache that cannot be
// used or written, an entry that does not decode to its file, named. Fails
// with a one-line message: the first file that could not be read or packed
// (or compresses past the 4 GiB - 1 bytes a package entry holds), the spool
// that cannot be made or written, or a package too large for
// `options.launcher_output`; the warnings met before stand.
[[nodiscard]] Noted<PackedPackage> pack_files(const FolderListing& listing, const CreateOptions& options);

// Writes `package` to `output` through a temporary file beside it that is
// renamed into place, so a failure leaves `output` as it was. Fails as
// replace_file does.
[[nodiscard]] Status write_package_file(const PackedPackage& package, const std::filesystem::path& output);

// What a package holds, for the line that says what was made.
struct PackageTotals {
  std::size_t files = 0;
  std::uint64_t content_size = 0;  // the files' sizes added up
  std::uint64_t package_size = 0;  // the package's own bytes
};

// The create command: checks that `options.output` is not inside the
// folder (check_output) and can be named, then list_package_files,
// pack_files and write_package_file. Gives what the package holds, or fails
// with the first one-line message; the notes are pack_files' warnings.
[[nodiscard]] Noted<PackageTotals> create_package(const CreateOptions& options);

}  // namespace twpack
