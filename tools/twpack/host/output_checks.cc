#include "host/output_checks.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_io.h"
#include "host/file_system.h"
#include "host/path_text.h"
#include "host/same_name.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The elements of `path`, without the empty one a trailing separator gives.
std::vector<fs::path> elements(const fs::path& path) {
  std::vector<fs::path> parts(path.begin(), path.end());
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// True when `a` and `b`, made absolute, name the same path to the host's
// file system (same_name for each element: on Windows without regard to
// case).
bool same_path(const fs::path& a, const fs::path& b) {
  const std::vector<fs::path> first = elements(a), second = elements(b);
  return std::equal(first.begin(), first.end(), second.begin(), second.end(), same_name);
}

// What a file that is not a regular file is, for messages.
std::string kind_of(fs::file_type type) {
  return type == fs::file_type::unknown ? "not a regular file" : file_kind_text(type);
}

}  // namespace

fs::path resolved_as_far_as_known(const fs::path& path) {
  Result<fs::path> resolved = resolved_path(path);
  return resolved ? std::move(resolved).value() : lexically_resolved_path(path);
}

bool same_file(const fs::path& a, const fs::path& b) {
  // Both standing, they are the same file or not; else (or when the system
  // cannot tell) the same path or not.
  if (const auto same = same_existing_file(a, b); same && *same) return **same;
  return same_path(resolved_as_far_as_known(a), resolved_as_far_as_known(b));
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  const std::vector<fs::path> inside = elements(resolved_as_far_as_known(path)),
                              outer = elements(resolved_as_far_as_known(folder));
  return inside.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inside.begin(), same_name);
}

Status check_output_folder(const fs::path& output) {
  const fs::path folder = output.parent_path();
  if (folder.empty()) return {};  // the current folder
  const Result<fs::file_type> looked = followed_file_type(folder);
  if (!looked) return {};  // writing the output says why
  const fs::file_type type = *looked;
  if (type == fs::file_type::directory) return {};
  // The folder as the user wrote it, up to the separator after it.
  const std::string text = path_text(output);
  constexpr std::string_view kSeparators = fs::path::preferred_separator == '/' ? "/" : "\\/";
  const std::size_t end = text.find_last_of(kSeparators);
  const std::string shown = end == std::string::npos ? path_text(folder) : text.substr(0, end + 1);
  if (type == fs::file_type::not_found) return Failure::message(shown + ": no such folder");
  return Failure::message(shown + ": not a folder");
}

Status check_output_replaceable(const fs::path& output) {
  const Result<fs::file_type> looked = own_file_type(output);
  if (!looked) return {};  // writing the output says why
  const fs::file_type type = *looked;
  if (type == fs::file_type::not_found || type == fs::file_type::regular) return {};
  return Failure::message("output " + path_text(output) + " is " + kind_of(type) +
                          ", not a regular file: twpack replaces only regular files");
}

Status check_output(const fs::path& output, std::span<const NamedInput> inputs, const fs::path& packed_folder) {
  if (Status folder = check_output_folder(output); !folder) return folder;
  for (const NamedInput& input : inputs) {
    if (input.path.empty() || !same_file(output, input.path)) continue;
    return Failure::message("output " + path_text(output) + " is " + std::string(input.role) + " " +
                            path_text(input.path) + ": choose another output");
  }
  if (!packed_folder.empty() && lies_inside(output, packed_folder)) {
    return Failure::message("output " + path_text(output) + " lies inside the folder being packed, " +
                            path_text(packed_folder));
  }
  return check_output_replaceable(output);
}

std::string exe_ending_warning(const fs::path& output) {
  std::string extension = path_text(output.extension());
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (extension == ".exe") return {};
  return "twpack: warning: " + path_text(output) + " has no .exe ending; Windows will not run it by double-click\n";
}

}  // namespace twpack
