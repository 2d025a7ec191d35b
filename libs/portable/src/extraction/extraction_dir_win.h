// The extraction directory's steps on disk: find the local application-data
// folder, clear other builds' directories, check and write the stamp file,
// and remove files an earlier TWPKG resource added that the current one no
// longer carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_checks.h"
#include "platform/result.h"
#include "platform/system_path.h"

namespace portable::extraction {

// SHGetKnownFolderPath(FOLDERID_LocalAppData) as an extended-length path
// (SystemPath::extended), so that every path joined below it reaches the
// file system as "\\?\…" whatever its length. The system's buffer is freed
// in every case. Fails (with the HRESULT's text) unless the call returns S_OK.
[[nodiscard]] Result<platform::SystemPath> local_app_data_dir();

// The environment variable that puts the extraction directories below
// another folder than the local application-data folder.
inline constexpr std::u16string_view kExtractBaseVariable = u"TARNWICK_EXTRACT_BASE_DIR";

// The folder the extraction directories go below: kExtractBaseVariable's
// folder when the variable is set and names one that can serve (a full path
// (is_full_path) of an existing folder that is no link, in which a file can
// be made), as an extended-length path; else local_app_data_dir(), and a
// value that cannot serve gets one line on standard error:
// "TARNWICK_EXTRACT_BASE_DIR {value} cannot be used: {reason}; using the
// local application-data folder". Fails as local_app_data_dir() does.
[[nodiscard]] Result<platform::SystemPath> extraction_base_dir();

// The folder `name` (a checked extract folder name) names below `base`. The
// folders on the way are the launcher's: one that is a link is removed,
// never entered; fails, naming it, when it cannot be removed (Wine will not
// remove a unix link to a folder). Makes no folder.
[[nodiscard]] Result<platform::SystemPath> vendor_folder(const platform::SystemPath& base, std::string_view name);

// Deletes, recursively and without a word, through held folders
// (disk::remove_tree: no link entered, nothing deleted through one), every
// directory in `local_app_data` that is another build's of this launcher
// name: its UTF-8 name is `prefix` followed by a stamp, and differs from
// `directory_name` (is_other_build_directory), and it carries the
// launcher's mark (carries_mark: its stamp file names that stamp); a folder
// of such a name without it is the user's and stays. Each is deleted under
// its extraction lock, stamp file last (remove_other_build), and left for a
// later start while a start of its build holds that lock or an application
// runs from it (one of its ".exe" or ".dll" files is in use). Plain files,
// links, junctions and the folders of other launcher names that begin alike
// are left alone.
void remove_other_versions(const platform::SystemPath& local_app_data, const std::string& prefix,
                           const std::string& directory_name);

// Removes the folder `name` of `parent` with everything in it, without a
// word, through held folders (disk::remove_tree): a link there goes
// itself, and one swapped in mid-way takes nothing outside. What cannot be
// removed stays for the extraction to overwrite.
void remove_extraction_dir(const platform::SystemPath& parent, std::string_view name);

// True unless the process `id` is known to be gone: one that cannot be
// opened for want of rights runs all the same, and so does this one.
[[nodiscard]] bool process_is_running(std::uint32_t id);

enum class StampState { kCurrent, kStale };

struct StampOutcome {
  StampState state = StampState::kStale;
  std::uint64_t stamp_to_record = 0;
};

// Current when the stamp file's stamp equals `build_stamp` (or the build has
// no stamp); Stale when it differs, is missing, unreadable or not UTF-8, and
// always for a `silent` run, which records 0.
[[nodiscard]] StampOutcome check_stamp(const platform::SystemPath& extraction_dir, std::uint64_t build_stamp,
                                       bool silent);

// Removes each regular file the stamp file lists whose key is not among
// `resource_names`, writing "removing dropped {}" (or, on failure, "failed to
// remove dropped {}: {}"). Returns the names whose deletion failed, in order.
// `gate` is asked before the first removal; when it refuses, nothing is
// removed (extract_entries_win.h).
[[nodiscard]] std::vector<std::string> remove_dropped_files(const platform::SystemPath& extraction_dir,
                                                            const std::vector<std::string>& resource_names,
                                                            package::WriteGate& gate);

// Writes the stamp file whole or not at all: into "meta.toml.partial"
// beside it, then renamed over it. On failure returns the failing step's
// OS error (with its path) and leaves no stamp file at all, so that the next
// start finds the directory stale.
[[nodiscard]] Status write_stamp_file(const platform::SystemPath& extraction_dir, std::uint64_t stamp,
                                      const std::vector<std::string>& resource_names,
                                      const std::vector<std::string>& kept_names);

}  // namespace portable::extraction
