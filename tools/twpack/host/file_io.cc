#include "host/file_io.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "host/file_failures.h"
#include "host/file_system.h"
#include "host/path_text.h"
#include "host/process_ids.h"
#include "text/decimal.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// The longest file name any of the file systems twpack writes to keeps:
// 255 bytes (Linux) or UTF-16 units (NTFS); a UTF-8 name within 255 bytes
// is within both.
constexpr std::size_t kLongestName = 255;

constexpr std::string_view kTemporaryPrefix = ".twpack-";

// The process id in a temporary file's name ".twpack-{process}-{count}";
// std::nullopt for any other name.
std::optional<unsigned long> temporary_owner(const std::string& name) {
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(kTemporaryPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // ".twpack-812-3" gives 812. Both numbers must parse, so a user's file that merely starts with
  // the prefix is not taken for a temporary; the bound keeps the id within an unsigned long of 32
  // bits.
  const auto id = portable::text::parse_decimal(rest.substr(0, dash));
  if (!id || *id > 0xFFFFFFFFul || !portable::text::parse_decimal(rest.substr(dash + 1))) return std::nullopt;
  return static_cast<unsigned long>(*id);
}

// The temporary files an interrupt removes. A slot's path is written before
// it is marked in use, and the handler reads only slots in use.
struct TrackedPath {
  std::atomic<bool> in_use{false};
  // A fixed array in the system's own character type, so the handler can pass it on without
  // allocating.
  fs::path::value_type path[4096] = {};
};
TrackedPath tracked[8];

// After the removal it restores the default action and raises the signal again, so the process
// still ends as one stopped by that signal.
extern "C" void remove_tracked_and_end(int signal) {
  for (TrackedPath& slot : tracked) {
    if (slot.in_use.load()) remove_file_now(slot.path);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The static initialiser runs once, so later temporaries do not install the handlers again.
void install_handlers() {
  static const bool installed = [] {
    std::signal(SIGINT, remove_tracked_and_end);
    std::signal(SIGTERM, remove_tracked_and_end);
    return true;
  }();
  (void)installed;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. An empty `from` would match everywhere and never end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Registers the path for removal on an interrupt; it does not create the file. When the path is
// too long for a slot or all slots are taken, slot_ stays -1 and the file is written all the same,
// just not tracked.
TemporaryFile::TemporaryFile(const fs::path& path) : slot_(-1) {
  install_handlers();
  const fs::path::string_type native = call_path(path);
  // The >= leaves room for the terminator: of 4096 units, 4095 can be path.
  if (native.size() >= std::size(tracked[0].path)) return;
  for (int i = 0; i < static_cast<int>(std::size(tracked)); ++i) {
    TrackedPath& slot = tracked[i];
    if (slot.in_use.load()) continue;
    std::copy(native.begin(), native.end(), slot.path);
    slot.path[native.size()] = 0;
    slot.in_use.store(true);
    slot_ = i;
    return;
  }
}

// Gives the slot back but leaves the file alone; by then it has been renamed or discarded.
TemporaryFile::~TemporaryFile() {
  if (slot_ >= 0) tracked[slot_].in_use.store(false);
}

void remove_stale_temporaries(const fs::path& folder) {
  const Result<std::vector<fs::path>> files = regular_files_in(folder);
  if (!files) return;  // nothing to tidy that can be seen
  for (const fs::path& file : *files) {
    const auto owner = temporary_owner(path_text(file.filename()));
    if (!owner || *owner == current_process_id() || process_runs(*owner)) continue;
    (void)remove_file(file);  // another run may have removed it first
  }
}

// The length is checked up front because the short temporary name would let the whole write
// succeed before the rename failed. The shared count keeps names apart within a process: for
// "out/app", process 812 first gets "out/.twpack-812-1".
Result<fs::path> temporary_path_beside(const fs::path& output) {
  if (output.filename().native().size() > kLongestName) return Failure::message("name too long: " + path_text(output));
  static std::atomic<unsigned> count{0};
  const std::string name =
      std::string(kTemporaryPrefix) + std::to_string(current_process_id()) + "-" + std::to_string(++count);
  return output.parent_path() / name;
}

std::string file_kind_text(fs::file_type type) {
  switch (type) {
    case fs::file_type::regular:
      return "a regular file";
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::symlink:
      return "a symbolic link";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "neither a regular file nor a folder";
  }
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path, std::uint64_t largest, std::string_view limit) {
  errno = 0;
  Result<OpenedFile> found = open_regular_file(path, true);
  if (!found) return found.failure();
  OpenedFile& opened = *found;
  if (opened.type == fs::file_type::not_found) {
    errno = ENOENT;
    return read_failure(path);
  }
  if (opened.type != fs::file_type::regular) {
    return Failure::message(path_text(path) + " is " + file_kind_text(opened.type) + ", not a regular file");
  }
  const auto size = size_of_file(path);
  if (size && *size > largest) {
    return Failure::message(path_text(path) + " takes " + std::to_string(*size) + " bytes, more than " +
                            std::string(limit));
  }
  std::vector<std::uint8_t> bytes;
  // Sized once for the usual case; a file that grows meanwhile still reads
  // whole, up to `largest`.
  if (size) bytes.reserve(static_cast<std::size_t>(*size));
  std::uint8_t buffer[1 << 16];
  std::size_t read = 0;
  errno = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, opened.file.get())) > 0) {
    if (bytes.size() + read > largest) {
      return Failure::message(path_text(path) + " takes more than " + std::string(limit));
    }
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  if (std::ferror(opened.file.get())) return read_failure(path);
  return bytes;
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  auto opened = open_file(path, "wb");
  if (!opened) return opened.failure();
  UniqueStdioFile file = std::move(opened).value();
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int write_error = errno;
  // fclose flushes: its result counts as much as fwrite's.
  if (std::fclose(file.release()) != 0 || !written) {
    if (!written) errno = write_error;
    return write_failure(path);
  }
  return {};
}

Status write_file_streamed(const fs::path& path, const std::function<Status(const OutputSink&)>& produce) {
  auto opened = open_file(path, "wb");
  if (!opened) return opened.failure();
  UniqueStdioFile file = std::move(opened).value();
  int write_error = 0;
  std::FILE* const out = file.get();
  Status produced = produce([&](std::span<const std::uint8_t> bytes) -> Status {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      write_error = errno;
      return write_failure(path);
    }
    return {};
  });
  // fclose flushes: its result counts as much as fwrite's.
  if (std::fclose(file.release()) != 0 && produced) return write_failure(path);
  if (!produced && write_error != 0) errno = write_error;
  return produced;
}

Status replace_file(const fs::path& output, const std::function<Status(const fs::path&)>& write, bool executable) {
  const auto temporary = temporary_path_beside(output);
  if (!temporary) return temporary.failure();
  const fs::path& partial = *temporary;
  remove_stale_temporaries(output.parent_path());
  const TemporaryFile tracked_partial(partial);
  const auto discard = [&](const Failure& failure) -> Status {
    (void)remove_file(partial);  // what could not be removed is left, as by an interrupted run
    std::string text = failure.text();
    replace_all(text, path_text(partial), path_text(output));
    return Failure::message(std::move(text));
  };
  if (Status written = write(partial); !written) return discard(written.failure());
  if (Status mode = set_output_mode(partial, output, executable); !mode) return discard(mode.failure());
  // Replaces an existing output in one step.
  if (Status renamed = rename_replacing(partial, output); !renamed) return discard(renamed.failure());
  return {};
}

// The lambda copies only the span; the bytes must stay alive until this returns, which is after
// the write.
Status write_file_atomically(const fs::path& output, std::span<const std::uint8_t> bytes, bool executable) {
  return replace_file(
      output, [bytes](const fs::path& partial) { return write_file(partial, bytes); }, executable);
}

}  // namespace twpack
