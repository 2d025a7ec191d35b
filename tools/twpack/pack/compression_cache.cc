#include "pack/compression_cache.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/file_io.h"
#include "host/file_system.h"
#include "host/folder_lister.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "host/process_ids.h"
#include "pe_edit/little_endian.h"
#include "text/decimal.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "twpkc001";
constexpr std::size_t kHeaderSize = 8 + 32 + 8 + 32;
constexpr std::string_view kEntrySuffix = ".twc";
constexpr std::string_view kPartialPrefix = ".partial-";

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += portable::text::to_hex(byte, 2);
  return text;
}

// A name for a partial entry no other build or thread uses at the same
// time.
std::string partial_name() {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(kPartialPrefix) + std::to_string(current_process_id()) + "-" + std::to_string(++count) + "-" +
         std::to_string(now);
}

// The marker: a cache directory tag (backup tools that know the convention
// leave the folder out), with a line that says twpack made it.
constexpr std::string_view kMarkerName = "CACHEDIR.TAG";
constexpr std::string_view kTagSignature = "Signature: 8a477f597d28d172789f06886806bc55\n";
constexpr std::string_view kMarkerLine = "# This folder is a compression cache made by twpack.";
constexpr std::string_view kMarkerHint = "# 'twpack cache prune' keeps it in size; it can be deleted at any time.\n";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A folder of entries: two lower-case hexadecimal digits.
bool is_shard_name(std::string_view name) { return name.size() == 2 && is_hex_digit(name[0]) && is_hex_digit(name[1]); }

// The first `limit` bytes of the regular file at `path` (no link
// followed, no FIFO waited on); empty when it is no such file.
std::string file_head(const fs::path& path, std::size_t limit) {
  const OpenedFile opened = open_regular_file(path, false);
  if (!opened.file) return {};
  std::string head(limit, '\0');
  head.resize(std::fread(head.data(), 1, limit, opened.file.get()));
  return head;
}

bool has_marker(const fs::path& folder) {
  const std::string head = file_head(folder / kMarkerName, 4096);
  return head.starts_with(kTagSignature) && head.find(kMarkerLine) != std::string::npos;
}

// The process whose build named a partial entry ".partial-{process}-…";
// std::nullopt for another name.
std::optional<unsigned long> partial_owner(std::string_view name) {
  if (!name.starts_with(kPartialPrefix)) return std::nullopt;
  name.remove_prefix(kPartialPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash > 10) return std::nullopt;
  const auto id = portable::text::parse_decimal(name.substr(0, dash));
  if (!id) return std::nullopt;
  return static_cast<unsigned long>(*id);
}

// What a cache folder holds, as twpack lays it out: the marker at the top,
// two-digit folders holding entries ("*.twc"), and partial entries
// (".partial-*") at the top and in those folders. Nothing deeper is ever
// twpack's.
struct CacheLayout {
  bool marked = false;     // twpack's marker is there
  bool empty = true;       // nothing at all stands in the folder
  fs::path stranger;       // the first thing found that is none of twpack's; empty when none
  bool has_entry = false;  // a "*.twc" file starting as an entry does
  std::vector<fs::path> entries, partials;
  std::error_code error;  // the folder could not be listed
};

CacheLayout look_at(const fs::path& folder) {
  CacheLayout layout;
  layout.marked = has_marker(folder);
  const auto note_stranger = [&](const fs::path& path) {
    if (layout.stranger.empty()) layout.stranger = path;
  };
  const std::error_code error = list_folder(folder, [&](const FolderEntry& top) {
    layout.empty = false;
    const fs::path& path = top.path;
    const std::string name = path_text(top.name);
    const fs::file_type type = own_file_type(path);
    if (name == kMarkerName && type == fs::file_type::regular) return true;
    if (name.starts_with(kPartialPrefix) && type == fs::file_type::regular) {
      layout.partials.push_back(path);
      return true;
    }
    if (!is_shard_name(name) || type != fs::file_type::directory) {
      note_stranger(path);
      return true;
    }
    layout.error = list_folder(path, [&](const FolderEntry& shard) {
      const fs::path& inner = shard.path;
      const std::string inner_name = path_text(shard.name);
      const bool regular = own_file_type(inner) == fs::file_type::regular;
      if (regular && inner_name.starts_with(kPartialPrefix)) {
        layout.partials.push_back(inner);
      } else if (regular && inner_name.ends_with(kEntrySuffix)) {
        layout.entries.push_back(inner);
        if (!layout.has_entry && file_head(inner, kMagic.size()) == kMagic) layout.has_entry = true;
      } else {
        note_stranger(inner);
      }
      return true;
    });
    return !layout.error;
  });
  if (error) layout.error = error;
  return layout;
}

// Whether twpack may take `folder` as its cache: it carries the marker, or
// (a cache made before the marker was) holds nothing but twpack's layout
// with at least one entry. An empty folder only when `empty_too`.
bool is_twpack_cache(const CacheLayout& layout, bool empty_too) {
  if (layout.marked) return true;
  if (layout.empty) return empty_too;
  return !layout.error && layout.stranger.empty() && layout.has_entry;
}

// Writes the marker into `folder`, beside its place and renamed into it.
// False when it cannot be written.
bool write_marker(const fs::path& folder) {
  const fs::path partial = folder / partial_name();
  const std::string marker = std::string(kTagSignature) + std::string(kMarkerLine) + "\n" + std::string(kMarkerHint);
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size());
  if (!write_file(partial, text)) {
    (void)remove_file(partial);
    return false;
  }
  if (rename_replacing(partial, folder / kMarkerName)) {
    (void)remove_file(partial);
    return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<CompressionCache>> CompressionCache::open(const fs::path& folder,
                                                                 const fs::path& packed_folder) {
  const auto unusable = [&](const std::string& reason) {
    return Failure::message("cache folder " + path_text(folder) + " cannot be used: " + reason +
                            "; packing without it");
  };
  // Left out of the package it lies in, but it cannot leave out the whole
  // folder.
  if (!packed_folder.empty() && lies_inside(packed_folder, folder)) {
    return unusable("it holds the folder being packed, " + path_text(packed_folder) + " (give a folder beside it)");
  }
  if (const std::error_code error = create_folders(folder)) return unusable(error.message());
  if (followed_file_type(folder) != fs::file_type::directory) return unusable("it is not a folder");
  // Writable: a file made and removed. A folder without the marker is
  // looked through once (every build would walk every entry otherwise) and
  // gets the marker, written anew.
  if (has_marker(folder)) {
    const fs::path probe = folder / partial_name();
    if (!open_file(probe, "wb")) return unusable("cannot create a file in it");
    (void)remove_file(probe);
  } else {
    const CacheLayout layout = look_at(folder);
    if (!is_twpack_cache(layout, true)) {
      if (layout.error) return unusable("cannot list it: " + layout.error.message());
      return unusable("it holds " + path_text(layout.stranger) +
                      ", which twpack did not make (give a new or empty folder)");
    }
    if (!write_marker(folder)) return unusable("cannot create a file in it");
  }
  return std::unique_ptr<CompressionCache>(new CompressionCache(folder));
}

CompressionCache::Key CompressionCache::key(const portable::platform::Sha256Digest& content, int quality, int window) {
  // Everything the payload's bytes follow from: the content, the settings,
  // the encoder's version and how twpack feeds it.
  const std::string text =
      "twpack compression cache 1\ncontent " + hex(content) + "\nquality " + std::to_string(quality) + "\nwindow " +
      std::to_string(window) + "\nencoder " + std::to_string(BrotliEncoderVersion()) + "\ninput pieces " +
      std::to_string(kCompressorInputPiece) + "\nincompressible below quality " +
      std::to_string(kIncompressibleQuality) + " from a sample of " + std::to_string(kIncompressibleSample) + "\n";
  portable::platform::Sha256Hasher hasher;
  hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // A provider that fails gives no key anyone else has: all zeros never
  // matches an entry's own key field by chance of content.
  return hasher.finish().value_or(Key{});
}

fs::path CompressionCache::entry_path(const Key& key) const {
  const std::string name = hex(key);
  return folder_ / name.substr(0, 2) / (name + std::string(kEntrySuffix));
}

Result<CompressionCache::Fetched> CompressionCache::fetch(const Key& key, const CompressedSink& sink) {
  const fs::path path = entry_path(key);
  // Only a regular file is read: a FIFO standing there would never end.
  const OpenedFile opened = open_regular_file(path, false);
  std::FILE* const file = opened.file.get();
  if (file == nullptr) return Fetched::kMiss;
  std::uint8_t header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize) return Fetched::kMiss;
  if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0 || std::memcmp(header + 8, key.data(), key.size()) != 0) {
    return Fetched::kMiss;
  }
  const std::uint64_t length = *pe_edit::u64_at(header, 40);
  const auto file_size = size_of_file(path);
  if (!file_size || *file_size < kHeaderSize || *file_size - kHeaderSize != length) return Fetched::kMiss;
  portable::platform::Sha256Hasher digest;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t left = length; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (std::fread(buffer.data(), 1, want, file) != want) return Fetched::kMiss;
    const std::span<const std::uint8_t> piece(buffer.data(), want);
    digest.update(piece);
    if (Status sent = sink(piece); !sent) return sent.failure();
    left -= want;
  }
  // Nothing may follow: the file may have grown since it was measured.
  if (std::fgetc(file) != EOF) return Fetched::kMiss;
  const auto found = digest.finish();
  if (!found || std::memcmp(found->data(), header + 48, found->size()) != 0) return Fetched::kMiss;
  // Used now: prune_cache keeps recently used entries.
  (void)set_modified_time_now(path);
  return Fetched::kHit;
}

std::unique_ptr<CompressionCache::Entry> CompressionCache::store(const Key& key) {
  return std::unique_ptr<Entry>(new Entry(*this, key));
}

void CompressionCache::warn_store_failed(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (store_failed_) return;
  store_failed_ = true;
  warnings_ += "cannot store in cache folder " + path_text(folder_) + ": " + reason + "; packing goes on\n";
}

std::string CompressionCache::take_warnings() {
  std::lock_guard lock(mutex_);
  return std::exchange(warnings_, {});
}

CompressionCache::Entry::Entry(CompressionCache& cache, const Key& key) : cache_(cache), key_(key) {
  const fs::path target = cache_.entry_path(key);
  (void)create_folders(target.parent_path());  // opening the file says whether it stands
  partial_ = target.parent_path() / partial_name();
  // Written into a folder of the cache's own, never through a link.
  if (own_file_type(target.parent_path()) != fs::file_type::directory) {
    fail(path_text(target.parent_path()) + " is not a folder");
    return;
  }
  file_ = open_file(partial_, "wb");
  if (!file_) {
    fail("cannot create " + path_text(partial_));
    return;
  }
  // The header is written last, once the payload's length and digest are
  // known.
  const std::uint8_t zeros[kHeaderSize] = {};
  if (std::fwrite(zeros, 1, kHeaderSize, file_.get()) != kHeaderSize) fail("cannot write " + path_text(partial_));
}

CompressionCache::Entry::~Entry() {
  if (file_) {
    file_.reset();
    (void)remove_file(partial_);
  }
}

void CompressionCache::Entry::fail(const std::string& reason) {
  if (file_) {
    file_.reset();
    (void)remove_file(partial_);
  }
  cache_.warn_store_failed(reason);
}

void CompressionCache::Entry::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return;
  digest_.update(bytes);
  size_ += bytes.size();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    fail("cannot write " + path_text(partial_));
  }
}

void CompressionCache::Entry::commit() {
  if (!file_) return;
  const auto digest = digest_.finish();
  if (!digest) return fail("cannot hash an entry");
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic.data(), kMagic.size());
  std::memcpy(header + 8, key_.data(), key_.size());
  pe_edit::set_u64(header, 40, size_);
  std::memcpy(header + 48, digest->data(), digest->size());
  const bool written =
      std::fseek(file_.get(), 0, SEEK_SET) == 0 && std::fwrite(header, 1, kHeaderSize, file_.get()) == kHeaderSize;
  // Closed here, not by the owner: a failed close is a failed write.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!written || !closed) {
    (void)remove_file(partial_);
    return cache_.warn_store_failed("cannot write " + path_text(partial_));
  }
  // Another build may have stored the same entry meanwhile: either one is
  // whole, so losing the race (on Windows, to an entry open for reading)
  // costs nothing but this copy.
  if (rename_replacing(partial_, cache_.entry_path(key_))) (void)remove_file(partial_);
}

Result<std::string> prune_cache(const fs::path& folder, std::uint64_t max_size) {
  if (followed_file_type(folder) != fs::file_type::directory) {
    return Failure::message("not a cache folder: " + path_text(folder));
  }
  const CacheLayout layout = look_at(folder);
  if (layout.error) return Failure::message("cannot list " + path_text(folder) + ": " + layout.error.message());
  if (!is_twpack_cache(layout, false)) {
    return Failure::message(
        "not a cache folder twpack made: " + path_text(folder) + " (it has no " + std::string(kMarkerName) +
        " of twpack's" +
        (layout.stranger.empty() ? std::string() : ", and " + path_text(layout.stranger) + " is not twpack's") +
        "); nothing was removed");
  }
  // A cache made before the marker was: marked now, once.
  if (!layout.marked) (void)write_marker(folder);
  struct Found {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t size;
  };
  std::uint64_t removed_count = 0, removed_size = 0;
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const fs::path& partial : layout.partials) {
    // Left by a build that no longer runs; a day old, by one whose process
    // id another program took since.
    // A time that cannot be read counts as long ago.
    const auto written = modified_time(partial).value_or(fs::file_time_type::min());
    const auto size = size_of_file(partial);
    if (!size) continue;
    const auto owner = partial_owner(path_text(partial.filename()));
    const bool dead = owner && *owner != current_process_id() && !process_runs(*owner);
    if ((dead || written < day_ago) && !remove_file(partial)) {
      ++removed_count;
      removed_size += *size;
    }
  }
  std::vector<Found> entries;
  for (const fs::path& entry : layout.entries) {
    // A time that cannot be read counts as the least recent use.
    const auto used = modified_time(entry).value_or(fs::file_time_type::min());
    if (const auto size = size_of_file(entry)) entries.push_back({entry, used, *size});
  }
  // The most recently used first; what passes `max_size` goes.
  std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) { return a.used > b.used; });
  std::uint64_t kept_count = 0, kept_size = 0;
  for (const Found& entry : entries) {
    if (kept_size + entry.size > max_size && !remove_file(entry.path)) {
      ++removed_count;
      removed_size += entry.size;
      continue;
    }
    // Kept, also when it could not be removed (a build is reading it).
    ++kept_count;
    kept_size += entry.size;
  }
  return "removed " + std::to_string(removed_count) + " files (" + std::to_string(removed_size) + " bytes); " +
         std::to_string(kept_count) + " entries (" + std::to_string(kept_size) + " bytes) are left in " +
         path_text(folder) + "\n";
}

}  // namespace twpack
