/*
 * Reads whole files into memory and writes outputs so that a failed write does not damage what
 * stood under the final name. replace_file is the centre: it takes a name from
 * temporary_path_beside, lets a callback fill that file, then renames it over the output.
 * write_file and write_file_streamed both suit that callback, the first for bytes in memory and
 * the second for bytes produced in pieces. Used directly, those two write straight to the path
 * they are given.
 */
#include "file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "path_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace twpack {
namespace {

namespace fs = std::filesystem;

using UniqueFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opened in binary mode, so Windows does not translate line ends. A failed open gives an empty
// pointer, for which fclose is not called.
UniqueFile open_file(const fs::path& path, bool write) {
#ifdef _WIN32
  return UniqueFile(::_wfopen(path.c_str(), write ? L"wb" : L"rb"), std::fclose);
#else
  return UniqueFile(std::fopen(path.c_str(), write ? "wb" : "rb"), std::fclose);
#endif
}

// True when the last failure of the system was a name too long for it.
bool name_was_too_long() {
#ifdef _WIN32
  // Must be asked right after the failing call, since later system calls may overwrite the code.
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME) return true;
#endif
  return errno == ENAMETOOLONG;
}

// Part of the temporary names, so that two twpack processes writing to one folder do not share a
// file.
unsigned long process_id() {
#ifdef _WIN32
  return ::GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// The longest file name any of the file systems twpack writes to keeps:
// 255 bytes (Linux) or UTF-16 units (NTFS); a UTF-8 name within 255 bytes
// is within both.
constexpr std::size_t kLongestName = 255;

}  // namespace

Result<fs::path> temporary_path_beside(const fs::path& output) {
  // The temporary name is short, so a long output name would otherwise fail only at the rename,
  // after all the work. A name of 255 units passes; 256 is refused.
  if (output.filename().native().size() > kLongestName) return Failure::message("name too long: " + path_text(output));
  static std::atomic<unsigned> count{0};
  // Process 4120 gets ".twpack-4120-1", then ".twpack-4120-2"; the atomic count keeps threads
  // apart.
  const std::string name = ".twpack-" + std::to_string(process_id()) + "-" + std::to_string(++count);
  // The same folder, so the rename does not have to cross file systems.
  return output.parent_path() / name;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  const auto cannot_read = [&path] { return Failure::message("cannot read " + path_text(path)); };
  UniqueFile file = open_file(path, false);
  if (!file) return cannot_read();
  std::vector<std::uint8_t> bytes;
  // Sized once for the usual case; a file that grows meanwhile still reads whole.
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(path, size_error);
  // Only a hint: with an unknown size, or one of 4 GiB or more, the vector grows as it is read.
  if (!size_error && size < (std::uintmax_t{1} << 32)) bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t buffer[1 << 16];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  // fread returns 0 both at the end and on an error; this tells them apart.
  if (std::ferror(file.get())) return cannot_read();
  return bytes;
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFile file = open_file(path, true);
  if (!file) {
    if (name_was_too_long()) return Failure::message("name too long: " + path_text(path));
    return Failure::message("cannot create " + path_text(path));
  }
  // Empty input skips fwrite and still leaves an empty file. The close below releases the pointer
  // first, so the file is not closed twice.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // fclose flushes: its result counts as much as fwrite's.
  if (std::fclose(file.release()) != 0 || !written) return Failure::message("cannot write " + path_text(path));
  return {};
}

Status write_file_streamed(const fs::path& path, const std::function<Status(const OutputSink&)>& produce) {
  UniqueFile file = open_file(path, true);
  if (!file) {
    if (name_was_too_long()) return Failure::message("name too long: " + path_text(path));
    return Failure::message("cannot create " + path_text(path));
  }
  const auto cannot_write = [&path] { return Failure::message("cannot write " + path_text(path)); };
  // The sink borrows this pointer, so `produce` must not keep the sink after it returns.
  std::FILE* const out = file.get();
  Status produced = produce([&](std::span<const std::uint8_t> bytes) -> Status {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return cannot_write();
    return {};
  });
  // fclose flushes: its result counts as much as fwrite's.
  if (std::fclose(file.release()) != 0 && produced) return cannot_write();
  // A failure from `produce` wins over one from the close. The partial file stays; removing it is
  // left to the caller.
  return produced;
}

Status replace_file(const fs::path& output, const std::function<Status(const fs::path&)>& write) {
  const auto temporary = temporary_path_beside(output);
  if (!temporary) return temporary.failure();
  const fs::path& partial = *temporary;
  // An error while removing is ignored, so the failure that led here is the one reported.
  const auto discard = [&partial](Failure failure) -> Status {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return failure;
  };
  // The callback must have closed the file when it returns, as the rename follows at once.
  if (Status written = write(partial); !written) return discard(written.failure());
#ifdef _WIN32
  // Replaces an existing output in one step, as rename does elsewhere.
  if (!::MoveFileExW(partial.c_str(), output.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Tested before discard runs, because removing the file could change the last error.
    if (name_was_too_long()) return discard(Failure::message("name too long: " + path_text(output)));
    return discard(Failure::message("cannot replace " + path_text(output)));
  }
#else
  std::error_code error;
  fs::rename(partial, output, error);
  if (error == std::errc::filename_too_long) return discard(Failure::message("name too long: " + path_text(output)));
  if (error) return discard(Failure::message("cannot replace " + path_text(output) + ": " + error.message()));
#endif
  return {};
}

Status write_file_atomically(const fs::path& output, std::span<const std::uint8_t> bytes) {
  return replace_file(output, [bytes](const fs::path& partial) { return write_file(partial, bytes); });
}

}  // namespace twpack
