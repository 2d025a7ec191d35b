#include "output_checks.h"

#include <string>
#include <system_error>

#include "path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// `path` absolute, with links and ".." resolved as far as it exists.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return canonical;
}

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
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) {
    const bool equivalent = fs::equivalent(a, b, error);
    if (!error) return equivalent;
  }
  return resolved(a) == resolved(b);
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = resolved(path).lexically_relative(resolved(folder));
  if (relative.empty()) return false;  // another root or drive
  return *relative.begin() != "..";
}

Status check_output_replaceable(const fs::path& output) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(output, error);
  if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular) return {};
  return Failure::message("output " + path_text(output) + " is " + kind_of(status.type()) +
                          ", not a regular file: twpack replaces only regular files");
}

Status check_output(const fs::path& output, std::span<const NamedInput> inputs, const fs::path& packed_folder) {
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

}  // namespace twpack
