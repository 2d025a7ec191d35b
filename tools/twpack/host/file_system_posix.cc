#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/file_failures.h"
#include "host/file_system.h"
#include "host/path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

}  // namespace

Result<UniqueStdioFile> open_file(const fs::path& path, const char* mode) {
  errno = 0;
  UniqueStdioFile file(std::fopen(path.c_str(), mode));
  if (!file) return mode[0] == 'r' ? read_failure(path) : create_failure(path);
  return file;
}

Result<OpenedFile> open_regular_file(const fs::path& path, bool follow_links) {
  OpenedFile opened;
  std::error_code error;
  opened.type = (follow_links ? fs::status(path, error) : fs::symlink_status(path, error)).type();
  if (opened.type == fs::file_type::none) return read_failure(path, error);
  if (opened.type != fs::file_type::regular) return opened;
  // Something else may stand there by now: opened without waiting on a
  // FIFO and without following a link, then looked at again.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW));
  if (descriptor < 0) {
    if (errno != ENOENT && errno != ELOOP) return read_failure(path);
    opened.type = errno == ENOENT ? fs::file_type::not_found : fs::file_type::symlink;
    return opened;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
    opened.type = S_ISFIFO(status.st_mode)   ? fs::file_type::fifo
                  : S_ISCHR(status.st_mode)  ? fs::file_type::character
                  : S_ISBLK(status.st_mode)  ? fs::file_type::block
                  : S_ISDIR(status.st_mode)  ? fs::file_type::directory
                  : S_ISSOCK(status.st_mode) ? fs::file_type::socket
                                             : fs::file_type::none;
    if (opened.type == fs::file_type::none) return read_failure(path);
    return opened;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  opened.file.reset(::fdopen(descriptor, "rb"));
  if (!opened.file) {
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
    return read_failure(path);
  }
  return opened;
}

Result<UniqueStdioFile> open_scratch_file(const fs::path& path) {
  UniqueStdioFile file(std::fopen(path.c_str(), "w+b"));
  if (!file) return cannot_create_failure(path);
  // Gone from the folder at once; the space is freed when it is closed.
  ::unlink(path.c_str());
  return file;
}

Status seek_file(std::FILE* file, std::uint64_t offset, const fs::path& path) {
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return {};
  const int reason = errno;
  Failure failure = step_failure("seek in", path, std::error_code(reason, std::generic_category()));
  errno = reason;
  return failure;
}

Result<fs::file_type> own_file_type(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::none) return step_failure("read", path, error);
  return type;
}

Result<fs::file_type> followed_file_type(const fs::path& path) {
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  if (type == fs::file_type::none) return step_failure("read", path, error);
  return type;
}

fs::path lexically_resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  return absolute.lexically_normal();
}

Result<fs::path> resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  if (error) return step_failure("resolve", path, error);
  return canonical;
}

Result<std::optional<bool>> same_existing_file(const fs::path& a, const fs::path& b) {
  for (const fs::path* path : {&a, &b}) {
    std::error_code error;
    if (fs::exists(*path, error)) continue;
    if (error) return step_failure("read", *path, error);
    return std::optional<bool>();
  }
  std::error_code error;
  const bool equivalent = fs::equivalent(a, b, error);
  if (error) return step_failure("read", a, error);
  return std::optional<bool>(equivalent);
}

Result<std::uintmax_t> size_of_file(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return step_failure("read the size of", path, error);
  return size;
}

Result<fs::file_time_type> modified_time(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(path, error);
  if (error) return step_failure("read the time of", path, error);
  return written;
}

Status set_modified_time_now(const fs::path& path) {
  std::error_code error;
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return step_status("set the time of", path, error);
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) return replace_failure(to, error);
  return {};
}

Status remove_file(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return step_status("remove", path, error);
}

Status create_folder(const fs::path& path) {
  std::error_code error;
  fs::create_directory(path, error);
  return step_status("create", path, error);
}

Status create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return step_status("create", path, error);
}

Result<std::vector<fs::path>> regular_files_in(const fs::path& folder) {
  const fs::path listed = folder.empty() ? fs::path(".") : folder;
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entries(listed, error);
  if (error) return step_failure("list", listed, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    std::error_code ignored;
    if (entries->is_regular_file(ignored)) files.push_back(entries->path());
  }
  return files;
}

Status set_output_mode(const fs::path& partial, const fs::path& output, bool executable) {
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(output.c_str(), &existing) == 0) {
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits that
    // st_mode also holds.
    mode = existing.st_mode & 07777;
  } else {
    // The umask can only be read by setting another, so it is put back at once. chmod does not
    // apply it, hence the masking by hand: with 027, 0755 becomes 0750 and 0644 becomes 0640.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = (executable ? 0755 : 0644) & ~mask;
  }
  if (::chmod(partial.c_str(), mode) != 0) {
    return Failure::message("cannot set the permissions of " + path_text(output) + ": " +
                            std::generic_category().message(errno));
  }
  return {};
}

Result<fs::path> own_program_path() {
  std::error_code error;
  fs::path own = fs::read_symlink("/proc/self/exe", error);
  if (error) return own_program_path_failure(error);
  return own;
}

fs::path::string_type call_path(const fs::path& path) { return path.native(); }

// unlink is among the calls POSIX allows in a signal handler.
void remove_file_now(const fs::path::value_type* call_path) noexcept { ::unlink(call_path); }

}  // namespace twpack
