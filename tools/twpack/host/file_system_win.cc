#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/extended_path_win.h"
#include "host/file_failures.h"
#include "host/file_system.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"
#include "platform/module_path_win.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
namespace platform = portable::platform;

// The error code of a failed platform call.
std::error_code error_of(const Status& status) {
  // A failure that carries no system code is passed on as ERROR_GEN_FAILURE, because code 0 would
  // read as success.
  if (status) return {};
  return error_from_win32(status.failure().os_code().value_or(ERROR_GEN_FAILURE));
}

// _wfopen of `path`'s extended form; a name too long for the system leaves
// ENAMETOOLONG in errno (the C runtime would say ENOENT or EINVAL).
UniqueStdioFile open_extended(const fs::path& path, const wchar_t* mode) {
  const platform::SystemPath system = extended_path(path);
  ::SetLastError(ERROR_SUCCESS);
  UniqueStdioFile file(::_wfopen(wide(system), mode));
  // The last error was cleared before the call, so that a leftover from an earlier one is not
  // taken for this open's reason when the runtime fails without asking the system.
  if (!file && error_from_win32(::GetLastError()) == std::errc::filename_too_long) errno = ENAMETOOLONG;
  return file;
}

// The system reports the first when the last name is missing and the second when a folder on the
// way to it is.
bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// `path` opened for `access` to its attributes alone, links followed, a
// folder too; shared with every other use.
platform::UniqueFile open_attributes(const fs::path& path, DWORD access) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Links are followed because
  // FILE_FLAG_OPEN_REPARSE_POINT is not given.
  return platform::UniqueFile(::CreateFileW(wide(extended_path(path)), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

Result<UniqueStdioFile> open_file(const fs::path& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  errno = 0;
  UniqueStdioFile file = open_extended(path, wide_mode.c_str());
  if (!file) return mode[0] == 'r' ? read_failure(path) : create_failure(path);
  return file;
}

Result<OpenedFile> open_regular_file(const fs::path& path, bool follow_links) {
  // No FIFO or device stands in a folder here: what own_file_type and
  // followed_file_type call regular is a file.
  OpenedFile opened;
  const Result<fs::file_type> type = follow_links ? followed_file_type(path) : own_file_type(path);
  if (!type) {
    // The system's reason, from the call that gives one.
    if (auto reopened = open_file(path, "rb"); !reopened) return reopened.failure();
    errno = EIO;
    return read_failure(path);
  }
  opened.type = *type;
  if (opened.type != fs::file_type::regular) return opened;
  auto file = open_file(path, "rb");
  if (!file) return file.failure();
  opened.file = std::move(file).value();
  return opened;
}

Result<UniqueStdioFile> open_scratch_file(const fs::path& path) {
  // "D": deleted when closed, also when the process ends otherwise.
  UniqueStdioFile file = open_extended(path, L"w+bD");
  if (!file) return cannot_create_failure(path);
  return file;
}

Status seek_file(std::FILE* file, std::uint64_t offset, const fs::path& path) {
  if (::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0) return {};
  const int reason = errno;
  Failure failure = step_failure("seek in", path, std::error_code(reason, std::generic_category()));
  errno = reason;
  return failure;
}

Result<fs::file_type> own_file_type(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(extended_path(path)));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (is_missing(error)) return fs::file_type::not_found;
    return step_failure("read", path, error_from_win32(error));
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fs::file_type::symlink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fs::file_type::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return fs::file_type::character;
  return fs::file_type::regular;
}

Result<fs::file_type> followed_file_type(const fs::path& path) {
  const auto metadata = platform::file_metadata(extended_path(path));
  if (!metadata) {
    const DWORD error = metadata.failure().os_code().value_or(ERROR_GEN_FAILURE);
    if (is_missing(error)) return fs::file_type::not_found;
    return step_failure("read", path, error_from_win32(error));
  }
  return metadata->is_directory ? fs::file_type::directory : fs::file_type::regular;
}

fs::path lexically_resolved_path(const fs::path& path) { return path; }

Result<fs::path> resolved_path(const fs::path& path) {
  if (path.empty()) return path;
  ::SetLastError(ERROR_SUCCESS);
  const platform::SystemPath absolute_path = extended_path(path);
  const std::u16string& absolute = absolute_path.shown();
  if (absolute.empty()) {
    const DWORD error = ::GetLastError();
    return step_failure("resolve", path, error_from_win32(error == ERROR_SUCCESS ? ERROR_INVALID_NAME : error));
  }
  return fs::path(std::wstring(absolute.begin(), absolute.end()));
}

Result<std::optional<bool>> same_existing_file(const fs::path& a, const fs::path& b) {
  // The file's identity; std::nullopt when nothing stands there.
  const auto identity = [](const fs::path& path) -> Result<std::optional<BY_HANDLE_FILE_INFORMATION>> {
    const platform::UniqueFile file(::CreateFileW(wide(extended_path(path)), 0,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (file && ::GetFileInformationByHandle(file.get(), &information)) return std::optional(information);
    const DWORD error = ::GetLastError();
    if (!file && is_missing(error)) return std::optional<BY_HANDLE_FILE_INFORMATION>();
    return step_failure("read", path, error_from_win32(error));
  };
  const auto first = identity(a);
  if (!first) return first.failure();
  const auto second = identity(b);
  if (!second) return second.failure();
  if (!*first || !*second) return std::optional<bool>();
  const BY_HANDLE_FILE_INFORMATION &one = **first, &other = **second;
  return std::optional<bool>(one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                             one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow);
}

Result<std::uintmax_t> size_of_file(const fs::path& path) {
  const auto metadata = platform::file_metadata(extended_path(path));
  if (!metadata) return step_failure("read the size of", path, error_of(metadata.failure()));
  if (metadata->is_directory)
    return step_failure("read the size of", path, std::make_error_code(std::errc::is_a_directory));
  return metadata->size;
}

Result<fs::file_time_type> modified_time(const fs::path& path) {
  const platform::UniqueFile file = open_attributes(path, FILE_READ_ATTRIBUTES);
  FILETIME written{};
  if (!file || !::GetFileTime(file.get(), nullptr, nullptr, &written)) {
    return step_failure("read the time of", path, error_from_win32(::GetLastError()));
  }
  // A FILETIME counts 100 ns from 1601; the file clock is the system
  // clock's, which counts from 1970.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr Ticks kFrom1601To1970{116'444'736'000'000'000};
  const Ticks since_1601{
      static_cast<std::int64_t>((std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime)};
  return std::chrono::time_point_cast<fs::file_time_type::duration>(
      std::chrono::file_clock::from_sys(std::chrono::sys_time<Ticks>(since_1601 - kFrom1601To1970)));
}

Status set_modified_time_now(const fs::path& path) {
  const platform::UniqueFile file = open_attributes(path, FILE_WRITE_ATTRIBUTES);
  if (!file) return step_failure("set the time of", path, error_from_win32(::GetLastError()));
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  if (!::SetFileTime(file.get(), nullptr, nullptr, &now)) {
    return step_failure("set the time of", path, error_from_win32(::GetLastError()));
  }
  return {};
}

Status rename_replacing(const fs::path& from, const fs::path& to) {
  if (const std::error_code error = error_of(platform::move_file_replacing(extended_path(from), extended_path(to)))) {
    return replace_failure(to, error);
  }
  return {};
}

Status remove_file(const fs::path& path) {
  return step_status("remove", path, error_of(platform::delete_file(extended_path(path))));
}

Status create_folder(const fs::path& path) {
  const platform::SystemPath system = extended_path(path);
  if (::CreateDirectoryW(wide(system), nullptr)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    // Something that cannot be looked at is not a folder there.
    const Result<fs::file_type> there = followed_file_type(path);
    if (there && *there == fs::file_type::directory) return {};
  }
  return step_failure("create", path, error_from_win32(error));
}

Status create_folders(const fs::path& path) {
  return step_status("create", path, error_of(platform::create_directories(extended_path(path))));
}

Result<std::vector<fs::path>> regular_files_in(const fs::path& folder) {
  const fs::path listed = folder.empty() ? fs::path(".") : folder;
  std::vector<fs::path> files;
  const auto entries = platform::list_directory(extended_path(listed));
  if (!entries) return step_failure("list", listed, error_of(entries.failure()));
  for (const platform::DirectoryEntry& entry : *entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::u16string_view name = platform::last_component(entry.path.shown());
    files.push_back(listed / std::wstring(name.begin(), name.end()));
  }
  return files;
}

Status set_output_mode(const fs::path&, const fs::path&, bool) { return {}; }

Result<fs::path> own_program_path() {
  const auto own = platform::own_module_path();
  if (!own) return own_program_path_failure(error_of(own.failure()));
  return fs::path(std::wstring(own->begin(), own->end()));
}

fs::path::string_type call_path(const fs::path& path) {
  const platform::SystemPath extended = extended_path(path);
  // Takes system(), not shown() as resolved_path does: remove_file_now hands the text straight to
  // DeleteFileW, with no chance to convert it.
  const std::u16string& system = extended.system();
  return {system.begin(), system.end()};
}

// Takes a ready string because making the extended form here would allocate.
void remove_file_now(const fs::path::value_type* call_path) noexcept { ::DeleteFileW(call_path); }

}  // namespace twpack
