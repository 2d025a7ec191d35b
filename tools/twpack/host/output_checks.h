// Outputs are never inputs: the checks build, embed and create make before
// they write anything.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "host/failure.h"

namespace twpack {

// An input file of a command, named for messages ("the icon").
struct NamedInput {
  std::string_view role;
  std::filesystem::path path;
};

// True when `a` and `b` name the same file: the same device and file (a hard
// link, a symbolic link, another spelling of the path) when both exist, else
// the same path once made absolute with links and ".." resolved as far as it
// exists, its names compared as the host's file system does (same_name: on
// Windows without regard to case). Never fails: a path that cannot be
// resolved compares as written.
[[nodiscard]] bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// `path` resolved as same_file resolves it: resolved_path's, or, when the
// system cannot resolve it, lexically_resolved_path's.
[[nodiscard]] std::filesystem::path resolved_as_far_as_known(const std::filesystem::path& path);

// True when `path`, resolved and compared as same_file does, lies below
// `folder` (or is `folder` itself).
[[nodiscard]] bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Succeeds when the folder `output` is to be written into exists (a bare
// file name: the current folder). Fails with the folder as written, up to
// its last separator: "out/: no such folder", or "out/: not a folder" for a
// file there. A folder that cannot be looked at passes: writing says why.
[[nodiscard]] Status check_output_folder(const std::filesystem::path& output);

// Succeeds when `output` does not exist or is a regular file (not a link,
// folder, device, FIFO or socket, which renaming over would replace). Fails
// with "output {output} is {what it is}, not a regular file: twpack replaces
// only regular files".
[[nodiscard]] Status check_output_replaceable(const std::filesystem::path& output);

// Succeeds when `output` passes check_output_folder, is none of `inputs`
// (empty paths are skipped), does not lie inside `packed_folder` (when not
// empty) and passes check_output_replaceable. Fails with one line: as
// check_output_folder, or naming both: "output {output} is {role} {input}:
// choose another output", or "output {output} lies inside the folder being
// packed, {folder}", or as check_output_replaceable.
[[nodiscard]] Status check_output(const std::filesystem::path& output, std::span<const NamedInput> inputs,
                                  const std::filesystem::path& packed_folder = {});

// The line for a launcher written to `output` under a name that does not
// end in ".exe" (any case): "twpack: warning: {output} has no .exe ending;
// Windows will not run it by double-click\n". Empty for a name that does.
[[nodiscard]] std::string exe_ending_warning(const std::filesystem::path& output);

}  // namespace twpack
