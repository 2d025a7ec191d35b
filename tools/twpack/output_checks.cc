/*
 * Decides whether a path may serve as the output. check_output refuses a path that is the same
 * file as an input, then one inside the folder being packed, and last one where something other
 * than a regular file stands; the first refusal is the one returned. Paths are resolved before
 * they are compared by name, and nothing here changes the disk.
 */
#include "output_checks.h"

#include <string>
#include <system_error>

#include "file_system.h"
#include "path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// What a file that is not a regular file is, for messages.
std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::symlink: return "a symbolic link";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
  // An answer from same_existing_file is final; without one, the resolved paths decide.
  if (const auto same = same_existing_file(a, b)) return *same;
  return resolved_path(a) == resolved_path(b);
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = resolved_path(path).lexically_relative(resolved_path(folder));
  if (relative.empty()) return false;  // another root or drive
  // For the folder /a/app, /a/app/x gives "x" and /a/app itself gives ".", both inside;
  // /a/application/x gives "../application/x", outside.
  return *relative.begin() != "..";
}

Status check_output_replaceable(const fs::path& output) {
  const fs::file_type type = own_file_type(output);
  if (type == fs::file_type::none || type == fs::file_type::not_found || type == fs::file_type::regular) return {};
  return Failure::message("output " + path_text(output) + " is " + kind_of(type) +
                          ", not a regular file: twpack replaces only regular files");
}

Status check_output(const fs::path& output, std::span<const NamedInput> inputs, const fs::path& packed_folder) {
  for (const NamedInput& input : inputs) {
    // An input with an empty path takes no part.
    if (input.path.empty() || !same_file(output, input.path)) continue;
    return Failure::message("output " + path_text(output) + " is " + std::string(input.role) + " " +
                            path_text(input.path) + ": choose another output");
  }
  if (!packed_folder.empty() && lies_inside(output, packed_folder)) {
    return Failure::message("output " + path_text(output) + " lies inside the folder being packed, " +
                            path_text(packed_folder));
  }
  // Comes last, so a link to an input is reported as that input.
  return check_output_replaceable(output);
}

}  // namespace twpack
