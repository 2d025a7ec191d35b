/*
 * Answers questions about files and changes them through std::filesystem and POSIX calls. Failures
 * come back as values such as an error code, an empty handle, std::nullopt or FileKind::kUnknown;
 * set_output_mode is the one function here that builds a message. call_path and remove_file_now
 * belong together: the first yields the native string whose characters the second unlinks, so the
 * removal itself needs no path object.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "file_system.h"
#include "path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// A query that failed carries the type none and becomes kUnknown, apart from kMissing, which says
// the name is known not to exist. Devices, FIFOs and sockets fall to kOther.
FileKind kind_of(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found: return FileKind::kMissing;
    case fs::file_type::regular: return FileKind::kRegular;
    case fs::file_type::directory: return FileKind::kFolder;
    case fs::file_type::symlink: return FileKind::kLink;
    case fs::file_type::none:
    case fs::file_type::unknown: return FileKind::kUnknown;
    default: return FileKind::kOther;
  }
}

}  // namespace

UniqueStdioFile open_file(const fs::path& path, const char* mode) {
  return UniqueStdioFile(std::fopen(path.c_str(), mode));
}

// The unlinked file stays usable through its open handle, so no later step has to remove it, even
// when the process is killed.
UniqueStdioFile open_scratch_file(const fs::path& path) {
  UniqueStdioFile file(std::fopen(path.c_str(), "w+b"));
  // Gone from the folder at once; the space is freed when it is closed.
  if (file) ::unlink(path.c_str());
  return file;
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

FileKind own_file_kind(const fs::path& path) {
  std::error_code error;
  return kind_of(fs::symlink_status(path, error));
}

FileKind file_kind(const fs::path& path) {
  std::error_code error;
  return kind_of(fs::status(path, error));
}

std::optional<std::uintmax_t> size_of_file(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::error_code remove_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return error;
}

std::error_code create_folder(const fs::path& path) {
  std::error_code error;
  fs::create_directory(path, error);
  return error;
}

std::error_code create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return error;
}

std::vector<fs::path> regular_files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  // The parent of a bare name such as "app" is an empty path, which stands for the current folder.
  // An error ends the loop, and what was found so far is returned.
  fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    // A separate error code, so that an entry that cannot be examined is passed over without
    // ending the loop.
    std::error_code ignored;
    if (entries->is_regular_file(ignored)) files.push_back(entries->path());
  }
  return files;
}

Status set_output_mode(const fs::path& partial, const fs::path& output, bool executable) {
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(output.c_str(), &existing) == 0) {
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100755
    // becomes 0755. `executable` plays no part when the output exists.
    mode = existing.st_mode & 07777;
  } else {
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 027, an executable gets 0750 and another file 0640.
    mode = (executable ? 0755 : 0644) & ~mask;
  }
  if (::chmod(partial.c_str(), mode) != 0) {
    return Failure::message("cannot set the permissions of " + path_text(output) + ": " +
                            std::generic_category().message(errno));
  }
  return {};
}

fs::path own_program_path() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

fs::path::string_type call_path(const fs::path& path) { return path.native(); }

// One system call on a plain string, without allocation, so that a signal handler can call it.
void remove_file_now(const fs::path::value_type* call_path) noexcept { ::unlink(call_path); }

}  // namespace twpack
