#include "pack/create_package.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/console_width.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "host/usable_processors.h"
#include "pack/compression_cache.h"
#include "pack/folder_walk.h"
#include "pack/import_check.h"
#include "pack/payload_check.h"
#include "pack/payload_spool.h"
#include "pack/progress_line.h"
#include "pack/stream_compressor.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "pe_edit/pe_image.h"
#include "platform/digest.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

using PackedFile = PackedPackage::Entry;

// The largest PE image whose imports are checked: its content is held
// while it is packed. DLLs run to a few hundred MB at most.
constexpr std::uint64_t kLargestImageChecked = std::uint64_t{512} << 20;

// The words after "{output} would take more than ... bytes (2 GiB), the most
// Windows loads as a program: {why}": what to do.
constexpr std::string_view kTooLargeHint =
    "; ship large files beside the launcher instead of inside it (the program finds them there), or pack fewer";

Failure too_large_for_launcher(const CreateOptions& options, const std::string& why) {
  return Failure::message(path_text(options.launcher_output) + " would take more than " +
                          std::to_string(pe_edit::kLargestLoadableImage) +
                          " bytes (2 GiB), the most Windows loads as a program: " + why + std::string(kTooLargeHint));
}

// What every file's packing shares: the spool its payload goes to, the
// cache (null without one), the progress line (null without one), and for
// a launcher output the payload bytes it has room for.
struct Packing {
  const CreateOptions& options;
  PayloadSpool& spool;
  CompressionCache* cache;
  ProgressLine* progress = nullptr;
  std::optional<std::uint64_t> payload_room{};  // none: a package file, which has no such limit

  // Counts `bytes` more of payload spooled; fails once they pass the room
  // the launcher has (any thread).
  Status spool_more(std::uint64_t bytes) {
    const std::uint64_t total = spooled += bytes;
    if (payload_room && total > *payload_room) {
      return too_large_for_launcher(
          options, "the files packed so far already take " + std::to_string(total) + " bytes compressed");
    }
    return {};
  }
  // Takes back bytes counted for a payload that is not used (a cache entry
  // that turned out bad).
  void unspool(std::uint64_t bytes) { spooled -= bytes; }
  std::atomic<std::uint64_t> spooled{0};

  // Adds one warning line (without "twpack: warning: "); any thread.
  void warn(std::string line) {
    std::lock_guard lock(warnings_mutex);
    warnings.push_back(std::move(line));
  }
  std::mutex warnings_mutex{};
  std::vector<std::string> warnings{};  // in the order met; sorted when printed
};

// The most a payload may take.
constexpr std::uint64_t kLargestPayload = portable::package::kLargestLength;

Failure payload_too_large(const fs::path& source) {
  return Failure::message(path_text(source) + " compresses to more than " + std::to_string(kLargestPayload) +
                          " bytes, the most a package entry holds");
}

// The payload stored under `key`, into the spool, when it decodes to the
// content read (`content`: its size and MD5); kMiss for a miss. An entry
// sound in itself that decodes to anything else (a forged or foreign one)
// is a miss with a warning naming the file.
Result<CompressionCache::Fetched> take_from_cache(PackedFile& file, const CompressionCache::Key& key,
                                                  const ContentDigests& content, Packing& packing) {
  SpoolWriter writer(packing.spool);
  PayloadCheck check(content.size, content.md5);
  std::uint64_t counted = 0;
  auto hit = packing.cache->fetch(key, [&](std::span<const std::uint8_t> bytes) -> Status {
    if (writer.payload().size + bytes.size() > kLargestPayload) return payload_too_large(file.file.source);
    if (Status room = packing.spool_more(bytes.size()); !room) return room;
    counted += bytes.size();
    check.add(bytes);
    return writer.write(bytes);
  });
  if (!hit) return hit;
  if (*hit == CompressionCache::Fetched::kMiss) {
    packing.unspool(counted);
    return hit;
  }
  if (!check.matches()) {
    packing.unspool(counted);
    packing.warn("the cache entry for " + path_text(file.file.source) +
                 " does not decode to its content; compressed again and replaced");
    return CompressionCache::Fetched::kMiss;
  }
  if (Status sent = writer.finish(); !sent) return sent.failure();
  if (writer.payload().size > kLargestPayload) return payload_too_large(file.file.source);
  file.payload = writer.payload();
  return CompressionCache::Fetched::kHit;
}

// Compresses and hashes one file into the spool, or takes its payload from
// the cache; a payload compressed anew goes into the cache too.
Status pack_file(PackedFile& file, Packing& packing) {
  const CreateOptions& options = packing.options;
  // A PE image's content is kept while it is read, for the import check
  // after packing (no second read); one past kLargestImageChecked is not.
  std::vector<std::uint8_t> image;
  bool image_kept = is_image_name(file.file.name) && file.file.size <= kLargestImageChecked;
  ContentObserver keep_image;
  if (image_kept) {
    keep_image = [&image, &image_kept](std::span<const std::uint8_t> piece) {
      if (image.size() + piece.size() > kLargestImageChecked) image_kept = false;
      if (image_kept) image.insert(image.end(), piece.begin(), piece.end());
    };
  }
  const auto read_image = [&] {
    if (!image_kept) return;
    FolderImage read = folder_image(file.file.name, image);
    file.machine = read.machine;
    file.imported_dlls = std::move(read.dlls);
  };
  std::optional<CompressionCache::Key> key;
  portable::platform::Sha256Digest keyed_content{};
  if (packing.cache) {
    // The content is read once for its key; on a hit that is all, besides
    // decoding the entry to see that it gives this content.
    const auto digests = digest_file(file.file.source, keep_image);
    if (!digests) return digests.failure();
    keyed_content = digests->sha256;
    key = CompressionCache::key(keyed_content, options.quality, options.window);
    const auto hit = take_from_cache(file, *key, *digests, packing);
    if (!hit) return hit.failure();
    if (*hit == CompressionCache::Fetched::kHit) {
      file.digest = portable::text::bytes_to_hex(digests->md5);
      if (packing.progress) packing.progress->add_bytes(digests->size);
      read_image();
      return {};
    }
    // A miss: what the spool got of a bad entry is never used.
    image.clear();
  }
  std::unique_ptr<CompressionCache::Entry> entry = key ? packing.cache->store(*key) : nullptr;
  SpoolWriter writer(packing.spool);
  bool size_was_hint = false;
  const auto digests = compress_file(
      file.file.source, options.quality, options.window, file.file.size, key.has_value(),
      [&](std::span<const std::uint8_t> bytes) -> Status {
        if (writer.payload().size + bytes.size() > kLargestPayload) return payload_too_large(file.file.source);
        if (Status room = packing.spool_more(bytes.size()); !room) return room;
        if (Status sent = writer.write(bytes); !sent) return sent;
        if (entry) entry->write(bytes);
        return {};
      },
      &size_was_hint,
      [&packing](std::uint64_t read) {
        if (packing.progress) packing.progress->add_bytes(read);
      },
      keep_image);
  if (!digests) return digests.failure();
  read_image();
  if (Status sent = writer.finish(); !sent) return sent;
  if (writer.payload().size > kLargestPayload) return payload_too_large(file.file.source);
  file.payload = writer.payload();
  file.digest = portable::text::bytes_to_hex(digests->md5);
  // Stored only when the content compressed is the one the key was made
  // from, at the size the encoder was told (a file changed meanwhile is not).
  if (entry && size_was_hint && digests->sha256 == keyed_content) entry->commit();
  return {};
}

// Each line of `lines` with `prefix` before it.
std::string prefixed_lines(std::string_view prefix, std::string_view lines) {
  std::string out;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    out.append(prefix).append(lines.substr(0, end)).append("\n");
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
  }
  return out;
}

// Runs pack_file over all files on `jobs` threads; the first failure wins.
Status pack_all(std::vector<PackedFile>& files, Packing& packing) {
  const CreateOptions& options = packing.options;
  std::optional<ProgressLine> progress;
  if (options.progress) {
    std::uintmax_t total = 0;
    for (const PackedFile& file : files) total += file.file.size;
    progress.emplace(files.size(), total);
    packing.progress = &*progress;
  }
  unsigned jobs = options.jobs ? options.jobs : usable_processors();
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(files.size(), 1)));
  // The largest files go first, so that no thread is left with a large
  // file after the others have run out of work.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&files](std::size_t a, std::size_t b) { return files[a].file.size > files[b].file.size; });
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  Status first_failure;
  auto worker = [&] {
    for (std::size_t n = next++; n < files.size(); n = next++) {
      const std::size_t i = order[n];
      Status packed = pack_file(files[i], packing);
      if (progress) progress->add_file();
      if (!packed) {
        std::lock_guard lock(failure_mutex);
        if (first_failure) first_failure = std::move(packed);
        next = files.size();
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  for (std::thread& thread : threads) thread.join();
  packing.progress = nullptr;
  return first_failure;
}

}  // namespace

Noted<PackedPackage> pack_files(const FolderListing& listing, const CreateOptions& options) {
  std::vector<PackedFile> files;
  files.reserve(listing.files.size());
  for (const FolderFile& file : listing.files) files.push_back({file, {}, {}, 0, {}});

  const auto spool_path = temporary_path_beside(options.output);
  if (!spool_path) return {spool_path.failure(), {}};
  auto spool = PayloadSpool::create(*spool_path);
  if (!spool) return {named_as_output(spool.failure(), *spool_path, options.output), {}};
  constexpr std::string_view kWarning = "twpack: warning: ";
  std::string notes;
  std::unique_ptr<CompressionCache> cache;
  if (!options.cache.empty()) {
    auto opened = CompressionCache::open(options.cache, options.app_dir);
    if (opened) {
      cache = std::move(opened).value();
    } else {
      notes.append(kWarning).append(opened.failure().text()).append("\n");
    }
  }
  Packing packing{options, **spool, cache.get()};
  if (!options.launcher_output.empty()) {
    // What the launcher and the package take besides the payloads, and at
    // least one byte for each payload: a folder past the limit even so is
    // refused before anything is compressed.
    std::uint64_t fixed = options.stub_size + portable::package::frame_size(listing.executable.size());
    for (const PackedFile& file : files) fixed += portable::package::record_size(file.file.name.size(), 1);
    if (fixed >= pe_edit::kLargestLoadableImage) {
      return {too_large_for_launcher(options, "its " + std::to_string(files.size()) + " files need at least " +
                                                  std::to_string(fixed) + " bytes, however well they compress"),
              std::move(notes)};
    }
    packing.payload_room = pe_edit::kLargestLoadableImage - 1 - (fixed - files.size());
  }
  if (const std::string empty = empty_folders_note(listing.empty_folders); !empty.empty()) notes += empty;
  Status packed = pack_all(files, packing);
  // The same lines in the same order whatever thread met them.
  std::sort(packing.warnings.begin(), packing.warnings.end());
  for (const std::string& line : packing.warnings) notes.append(kWarning).append(line).append("\n");
  if (cache) notes += prefixed_lines(kWarning, cache->take_warnings());
  if (!packed) return {named_as_output(packed.failure(), *spool_path, options.output), std::move(notes)};
  std::vector<FolderImage> images;
  for (const PackedFile& file : files) images.push_back({file.file.name, file.machine, file.imported_dlls});
  for (const std::string& line : import_warnings(images, listing.executable)) {
    notes.append(kWarning).append(line).append("\n");
  }

  PackedPackage package(std::move(spool).value(), std::move(files), listing.executable, *spool_path, options.output);
  if (!options.launcher_output.empty() && options.stub_size + package.size() >= pe_edit::kLargestLoadableImage) {
    return {too_large_for_launcher(options, "the package alone is " + std::to_string(package.size()) + " bytes"),
            std::move(notes)};
  }
  return {std::move(package), std::move(notes)};
}

Status write_package_file(const PackedPackage& package, const fs::path& output) {
  return replace_file(output, [&](const fs::path& partial) {
    return write_file_streamed(partial, [&](const OutputSink& out) { return package.write(out); });
  });
}

Noted<PackageTotals> create_package(const CreateOptions& options) {
  // The next run would pack this one's output.
  if (Status outside = check_output(options.output, {}, options.app_dir); !outside) return {outside.failure(), {}};
  // A name too long for any file system fails now, not after packing.
  if (const auto temporary = temporary_path_beside(options.output); !temporary) return {temporary.failure(), {}};
  const auto listing = list_package_files(options);
  if (!listing) return {listing.failure(), {}};
  Noted<PackedPackage> packed = pack_files(*listing, options);
  const auto& package = packed.outcome;
  if (!package) return {package.failure(), std::move(packed.notes)};
  if (Status written = write_package_file(*package, options.output); !written) {
    return {written.failure(), std::move(packed.notes)};
  }
  return {PackageTotals{package->file_count(), package->content_size(), package->size()}, std::move(packed.notes)};
}

}  // namespace twpack
