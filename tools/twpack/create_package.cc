/*
 * Turns an application folder into one package file: it checks the options, lists the files,
 * compresses and hashes them on several threads, and writes the result. create_package drives this
 * and makes its checks of options and names before pack_all starts the costly work. The workers
 * share the file list without a lock because an atomic counter gives each index to one thread.
 * Compressed payloads stay in memory until the package is assembled. The order of entries comes
 * from sorted names, not from the folder walk or thread timing.
 */
#include "create_package.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "file_io.h"
#include "folder_walk.h"
#include "output_checks.h"
#include "package/package.h"
#include "path_text.h"
#include "package/package_writer.h"
#include "platform/md5.h"
#include "text/utf.h"
#include "windows_names.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// Filled in two stages: create_package sets the source, size and name, then pack_file sets the
// payload and digest on whichever thread claims the file.
struct PackedFile {
  fs::path source;
  std::uintmax_t size = 0;
  std::string name;  // ".\dir\file"
  std::vector<std::uint8_t> payload;
  std::string digest;
};

// ".\" followed by the relative path with '\' between components; empty when
// the path is not valid Unicode text.
std::string entry_name(const fs::path& relative) {
  const std::u8string generic = relative.generic_u8string();
  std::string name(generic.begin(), generic.end());
  // An empty result can serve as the failure signal because a successful one has at least the ".\"
  // prefix.
  if (!portable::text::is_valid_utf8(name)) return {};
  std::replace(name.begin(), name.end(), '/', '\\');
  return ".\\" + name;
}

// Brings the user's spelling to the form entry_name gives, so the two can match: "bin/App.exe",
// "./bin/App.exe" and "././bin/App.exe" all become ".\bin\App.exe".
std::string executable_name(std::string executable) {
  std::replace(executable.begin(), executable.end(), '/', '\\');
  std::string_view rest = executable;
  while (rest.starts_with(".\\")) rest.remove_prefix(2);
  return ".\\" + std::string(rest);
}

// Compresses and hashes one file.
Status pack_file(PackedFile& file, const CreateOptions& options) {
  const auto read = read_file(file.source);
  if (!read) return read.failure();
  const std::vector<std::uint8_t>& content = *read;
  // The digest is of the file's original content, not of the compressed payload.
  const auto digest = portable::platform::md5(content);
  if (!digest) return Failure::message("cannot hash " + path_text(file.source));
  file.digest = portable::platform::to_lower_hex(*digest);

  // Brotli's upper bound for the output, or 0 when that bound does not fit in size_t. The variable
  // then goes into the encoder as the buffer's capacity and comes back as the length written.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) return Failure::message("file too large to compress: " + path_text(file.source));
  file.payload.resize(size);
  if (!BrotliEncoderCompress(options.quality, options.window, BROTLI_MODE_GENERIC, content.size(), content.data(),
                             &size, file.payload.data())) {
    return Failure::message("cannot compress " + path_text(file.source));
  }
  file.payload.resize(size);
  // The buffer was sized for the worst case, and all payloads are held at once, so the unused
  // capacity is given back here.
  file.payload.shrink_to_fit();
  if (file.payload.size() > UINT32_MAX) {
    return Failure::message("file too large for a package: " + path_text(file.source));
  }
  return {};
}

// Redraws "files, bytes, rate, time left" on standard error until stopped.
class ProgressLine {
 public:
  ProgressLine(std::size_t total_files, std::uintmax_t total_bytes)
      : total_files_(total_files), total_bytes_(total_bytes), thread_([this] { draw_until_stopped(); }) {}
  ~ProgressLine() {
    {
      // Setting the flag under the mutex keeps the wake-up from slipping between the drawing
      // thread's test of it and its wait.
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Drawn after the join, so two threads never write the line together, and the last figures
    // shown include every add().
    draw();
    std::fputc('\n', stderr);
  }
  void add(std::uintmax_t bytes) {
    // Called from several workers at once. The two counters are atomic separately, so a redraw may
    // briefly show a file counted without its bytes.
    ++files_done_;
    bytes_done_ += bytes;
  }

 private:
  void draw_until_stopped() {
    // wait_for releases the mutex while it sleeps, which lets the destructor set the flag; a
    // timeout after 200 ms leads to a redraw.
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopped_; })) draw();
  }
  void draw() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double done = static_cast<double>(bytes_done_.load());
    // With 25 of 100 MB done after 5 seconds, the rate is 5 MB/s and 15 seconds are left. Both
    // zero tests avoid a division by zero before the first file is finished.
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (static_cast<double>(total_bytes_) - done) / rate : 0;
    // The carriage return overwrites the previous line, and the trailing spaces cover what a
    // longer one left behind.
    std::fprintf(stderr, "\r%zu/%zu files, %.1f/%.1f MB, %.1f MB/s, %.0f s left   ", files_done_.load(),
                 total_files_, done / 1e6, static_cast<double>(total_bytes_) / 1e6, rate / 1e6, left);
    std::fflush(stderr);
  }

  const std::size_t total_files_;
  const std::uintmax_t total_bytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::size_t> files_done_{0};
  std::atomic<std::uintmax_t> bytes_done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  // Must stay the last member: members are initialised in declaration order, and the thread starts
  // using the others at once.
  std::thread thread_;
};

// Runs pack_file over all files on `jobs` threads; the first failure wins.
Status pack_all(std::vector<PackedFile>& files, const CreateOptions& options) {
  std::optional<ProgressLine> progress;
  if (options.progress) {
    std::uintmax_t total = 0;
    for (const PackedFile& file : files) total += file.size;
    progress.emplace(files.size(), total);
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one. The
  // next line caps it by the number of files: 8 jobs for 3 files become 3, and an empty list still
  // gets one.
  unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(files.size(), 1)));
  // The largest files go first, so that no thread is left with a large
  // file after the others have run out of work.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted rather than the files, which must keep their name order for the package.
  // Sizes 10, 900 and 50 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&files](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  Status first_failure;
  auto worker = [&] {
    for (std::size_t n = next++; n < files.size(); n = next++) {
      const std::size_t i = order[n];
      Status packed = pack_file(files[i], options);
      // Counted even when packing failed, and with the size the walk recorded, the same one the
      // total was summed from.
      if (progress) progress->add(files[i].size);
      if (!packed) {
        std::lock_guard lock(failure_mutex);
        // A Status is true on success, so this stores a failure only while none is held. Moving
        // the counter to the end then stops further claims; files already being packed still
        // finish.
        if (first_failure) first_failure = std::move(packed);
        next = files.size();
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too.
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  for (std::thread& thread : threads) thread.join();
  return first_failure;
}

}  // namespace

Status create_package(const CreateOptions& options) {
  std::error_code error;
  if (!fs::is_directory(options.app_dir, error)) return Failure::message("not a folder: " + path_text(options.app_dir));
  // The next run would pack this one's output.
  if (Status outside = check_output(options.output, {}, options.app_dir); !outside) return outside;
  // A name too long for any file system fails now, not after packing.
  if (const auto temporary = temporary_path_beside(options.output); !temporary) return temporary.failure();
  if (options.quality < BROTLI_MIN_QUALITY || options.quality > BROTLI_MAX_QUALITY) {
    return Failure::message("--quality must be between 0 and 11");
  }
  if (options.window < BROTLI_MIN_WINDOW_BITS || options.window > BROTLI_MAX_WINDOW_BITS) {
    return Failure::message("--window must be between 10 and 24");
  }
  const std::string executable = executable_name(options.executable);
  // The original option is tested for emptiness because executable_name turns an empty string into
  // ".\", which is not empty.
  if (options.executable.empty() || !portable::package::is_contained_name(executable)) {
    return Failure::message("--exe must be a path inside the folder: " + options.executable);
  }
  // Drops the ".\" that executable_name put there, then restores "/" so that the path also works
  // on hosts where "\" is an ordinary character.
  std::string relative_executable = executable.substr(2);
  std::replace(relative_executable.begin(), relative_executable.end(), '\\', '/');
  const fs::path executable_path = options.app_dir / text_path(relative_executable);
  if (!fs::is_regular_file(executable_path, error)) {
    return Failure::message("executable not found in the folder: " + path_text(executable_path));
  }

  auto found = list_folder_files(options.app_dir, options.walk);
  if (!found) return found.failure();
  std::vector<PackedFile> files;
  files.reserve(found->size());
  for (FoundFile& file : *found) {
    std::string name = entry_name(file.relative);
    if (name.empty()) return Failure::message("file name is not valid Unicode: " + path_text(file.source));
    if (!portable::package::is_contained_name(name)) {
      return Failure::message("file name cannot be carried: " + path_text(file.source));
    }
    files.push_back({std::move(file.source), file.size, std::move(name), {}, {}});
  }
  // Plain byte order of the names, so the same folder gives the same sequence whatever order the
  // walk found the files in.
  std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.name < b.name; });

  // Names the launcher refuses, or that Windows cannot keep apart.
  std::vector<fs::path> relative_files;
  relative_files.reserve(files.size());
  // Computed from the path text alone, without asking the file system.
  for (const PackedFile& file : files) relative_files.push_back(file.source.lexically_relative(options.app_dir));
  if (Status names = check_windows_names(relative_files); !names) return names;

  if (Status packed = pack_all(files, options); !packed) return packed;

  std::vector<portable::package::EntryToWrite> entries;
  entries.reserve(files.size());
  for (const PackedFile& file : files) {
    entries.push_back({file.name, file.payload, file.digest});
  }
  const std::vector<std::uint8_t> bytes = portable::package::write_package(entries, executable);
  // An empty result is how write_package's failure shows; nothing has been written to the output
  // by then.
  if (bytes.empty()) return Failure::message("package too large");
  return write_file_atomically(options.output, bytes);
}

}  // namespace twpack
