// Turns an application folder into a package file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure.h"
#include "host/file_io.h"
#include "pack/folder_walk.h"
#include "pack/payload_spool.h"
#include "package/package.h"

namespace twpack {

struct CreateOptions {
  std::filesystem::path app_dir;
  std::string executable;  // relative to app_dir, '/' or '\' between components
  std::filesystem::path output;
  int quality = 11;       // Brotli quality, 0 to 11
  int window = 24;        // Brotli window bits, 10 to 24
  unsigned jobs = 0;      // worker threads; 0 means one per processor the process may use
  bool progress = false;  // a progress line on standard error while packing
  WalkOptions walk{};     // which files below app_dir are taken (list_folder_files)
  // The compression cache's folder (see compression_cache.h); empty for
  // none. One that cannot be used is a warning, not a failure.
  std::filesystem::path cache{};
  // build: the launcher the package goes into and the size of the launcher
  // it is copied from. A package that would make it larger than Windows
  // loads as a program is refused before anything is written.
  std::filesystem::path launcher_output{};
  std::uint64_t stub_size = 0;
};

// The Brotli settings a package takes: quality 0 to 11, window bits 10 to 24.
inline constexpr int kLowestQuality = 0, kHighestQuality = 11, kSmallestWindow = 10, kLargestWindow = 24;

// "--quality must be between 0 and 11: {given}" and its --window twin: the
// one text of each, for the command line and for options given here.
[[nodiscard]] Failure quality_out_of_range(std::string_view given);
[[nodiscard]] Failure window_out_of_range(std::string_view given);

// The package's entry name (".\dir\App.exe") of the program `given`
// (--exe): a path relative to `app_dir`, or an absolute one inside it,
// with '/' or '\' between components. Fails with "--exe must be a path
// inside the folder: {given}" for one that leaves the folder (or is empty).
[[nodiscard]] Result<std::string> program_entry_name(const std::filesystem::path& app_dir, std::string_view given);

// One file a package takes: where it is read from, its size as listed, and
// its entry name (".\dir\file").
struct FolderFile {
  std::filesystem::path source;
  std::uintmax_t size = 0;
  std::string name;
};

// What a folder's package will hold, listed and checked before anything is
// read: its files sorted by name, and its program.
struct FolderListing {
  std::vector<FolderFile> files;
  std::string executable;                            // the program's entry name (program_entry_name)
  std::filesystem::path program;                     // the program's file below app_dir
  std::vector<std::string> empty_folders;            // folders holding nothing, '/' between names, sorted
  [[nodiscard]] std::uint64_t content_size() const;  // the files' sizes added up
};

// The one file below `app_dir` whose path ('/' between components) is
// `given` in another letter case, as Windows would find it; std::nullopt
// when there is none, several, or the folder cannot be listed.
[[nodiscard]] std::optional<std::string> same_name_in_another_case(const std::filesystem::path& app_dir,
                                                                   const WalkOptions& walk, const std::string& given);

// What to give --exe instead of `given` (a path below `app_dir`, '/'
// between components; empty when none was given), for the message that it
// is missing or names no file (one in another letter case is taken:
// same_name_in_another_case): "; the folder's only program is {it}: --exe
// {it}", else the folder's programs (the first 8, in name order) with the
// one nearest to `given` suggested when one is near; empty when the folder
// cannot be listed or holds no program.
[[nodiscard]] std::string program_hint(const std::filesystem::path& app_dir, const WalkOptions& walk,
                                       const std::string& given);

// The note that `empty_folders` (FolderListing's) are not packed, one line
// naming the first few: "twpack: note: 2 empty folders are left out, since
// a package carries files (...): cache/tmp, logs"; empty for none.
[[nodiscard]] std::string empty_folders_note(const std::vector<std::string>& empty_folders);

// Lists every file list_folder_files takes below `options.app_dir` (names
// ".\dir\file", sorted by name), the cache folder `options.cache` left out
// when it lies there, and checks the options and names: Brotli
// settings in range, the program a regular file inside the folder, every
// name one the launcher takes and Windows can hold (check_windows_names).
// Reads no file. Fails with a one-line message: "not a folder: {app_dir}",
// a bad option, "executable not found in the folder: {path}", or the first
// name that cannot be carried.
[[nodiscard]] Result<FolderListing> list_package_files(const CreateOptions& options);

// A package packed from a folder: its index in memory (names, digests,
// where each payload lies in the spool, the program path) over the payloads
// waiting in a PayloadSpool beside the output. Its bytes are streamed, never
// held, so a package of any size costs no more memory than its index. The
// spool, and so the payloads, live as long as this object.
class PackedPackage {
 public:
  struct Entry {
    FolderFile file;
    SpooledPayload payload;
    std::string digest;  // MD5 of the content, lower-case hexadecimal
    // For a PE image (import_check.h's is_image_name), read as it was
    // packed: its machine type (0 for none) and the DLLs it imports.
    std::uint16_t machine = 0;
    std::vector<std::string> imported_dlls;
  };
  PackedPackage(std::unique_ptr<PayloadSpool> spool, std::vector<Entry> entries, std::string executable,
                std::filesystem::path spool_path, std::filesystem::path output);

  // The package's length in bytes, as write() gives them.
  [[nodiscard]] std::uint64_t size() const;
  [[nodiscard]] std::size_t file_count() const { return entries_.size(); }
  // The files' sizes as listed, added up.
  [[nodiscard]] std::uint64_t content_size() const;
  // The names and program path as a Package whose entries have no digest
  // or payload.
  [[nodiscard]] portable::package::Package names() const;
  // Hands the package's bytes to `out` in order. Fails with `out`'s
  // failure, or when the spool cannot be read (a message naming the output).
  [[nodiscard]] Status write(const OutputSink& out) const;

 private:
  std::unique_ptr<PayloadSpool> spool_;
  std::vector<Entry> entries_;
  std::string executable_;
  std::filesystem::path spool_path_, output_;  // messages name the output, never the spool
};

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
