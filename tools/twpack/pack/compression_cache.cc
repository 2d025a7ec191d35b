#include "pack/compression_cache.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "host/output_checks.h"
#include "host/path_text.h"
#include "pack/cache_entry.h"
#include "pack/cache_folder.h"
#include "text/hex.h"

namespace twpack {

namespace fs = std::filesystem;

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
  if (Status made = create_folders(folder); !made) return unusable(made.failure().text());
  // Made, yet not to be looked at: not a folder it can use either.
  if (const auto type = followed_file_type(folder); !type || *type != fs::file_type::directory) {
    return unusable("it is not a folder");
  }
  // Writable: a file made and removed. A folder without the marker is
  // looked through once (every build would walk every entry otherwise) and
  // gets the marker, written anew.
  if (has_cache_marker(folder)) {
    const fs::path probe = folder / cache_partial_name();
    if (!open_file(probe, "wb")) return unusable("cannot create a file in it");
    (void)remove_file(probe);
  } else {
    const CacheLayout layout = look_at_cache_folder(folder);
    if (!is_twpack_cache(layout, true)) {
      if (layout.error) return unusable(layout.error->text());
      return unusable("it holds " + path_text(layout.stranger) +
                      ", which twpack did not make (give a new or empty folder)");
    }
    if (!write_cache_marker(folder)) return unusable("cannot create a file in it");
  }
  return std::unique_ptr<CompressionCache>(new CompressionCache(folder));
}

CompressionCache::Key CompressionCache::key(const portable::platform::Sha256Digest& content, int quality, int window) {
  // Everything the payload's bytes follow from: the content, the settings,
  // the encoder's version and how twpack feeds it.
  const std::string text = "twpack compression cache 1\ncontent " + portable::text::bytes_to_hex(content) +
                           "\nquality " + std::to_string(quality) + "\nwindow " + std::to_string(window) +
                           "\nencoder " + std::to_string(BrotliEncoderVersion()) + "\ninput pieces " +
                           std::to_string(kCompressorInputPiece) + "\nincompressible below quality " +
                           std::to_string(kIncompressibleQuality) + " from a sample of " +
                           std::to_string(kIncompressibleSample) + "\n";
  portable::platform::Sha256Hasher hasher;
  hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // A provider that fails gives no key anyone else has: all zeros never
  // matches an entry's own key field by chance of content.
  return hasher.finish().value_or(Key{});
}

fs::path CompressionCache::entry_path(const Key& key) const {
  const std::string name = cache_entry_name(key);
  return folder_ / name.substr(0, 2) / name;
}

Result<CompressionCache::Fetched> CompressionCache::fetch(const Key& key, const CompressedSink& sink) {
  const fs::path path = entry_path(key);
  // Only a regular file is read: a FIFO standing there would never end.
  const Result<OpenedFile> opened = open_regular_file(path, false);
  if (!opened || !opened->file) return Fetched::kMiss;
  std::FILE* const file = opened->file.get();
  CacheEntryHeaderBytes header_bytes;
  if (std::fread(header_bytes.data(), 1, header_bytes.size(), file) != header_bytes.size()) return Fetched::kMiss;
  const auto header = read_cache_entry_header(header_bytes, key);
  if (!header) return Fetched::kMiss;
  const std::uint64_t length = header->payload_length;
  const auto file_size = size_of_file(path);
  if (!file_size || *file_size < kCacheEntryHeaderSize || *file_size - kCacheEntryHeaderSize != length)
    return Fetched::kMiss;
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
  if (!found || *found != header->payload_digest) return Fetched::kMiss;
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
  partial_ = target.parent_path() / cache_partial_name();
  // Written into a folder of the cache's own, never through a link.
  if (const auto type = own_file_type(target.parent_path()); !type || *type != fs::file_type::directory) {
    fail(path_text(target.parent_path()) + " is not a folder");
    return;
  }
  auto opened = open_file(partial_, "wb");
  if (!opened) {
    fail("cannot create " + path_text(partial_));
    return;
  }
  file_ = std::move(opened).value();
  // The header is written last, once the payload's length and digest are
  // known.
  const std::uint8_t zeros[kCacheEntryHeaderSize] = {};
  if (std::fwrite(zeros, 1, kCacheEntryHeaderSize, file_.get()) != kCacheEntryHeaderSize)
    fail("cannot write " + path_text(partial_));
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
  const CacheEntryHeaderBytes header = cache_entry_header(key_, {size_, *digest});
  const bool written = std::fseek(file_.get(), 0, SEEK_SET) == 0 &&
                       std::fwrite(header.data(), 1, header.size(), file_.get()) == header.size();
  // Closed here, not by the owner: a failed close is a failed write.
  const bool closed = std::fclose(file_.release()) == 0;
  if (!written || !closed) {
    (void)remove_file(partial_);
    return cache_.warn_store_failed("cannot write " + path_text(partial_));
  }
  // Another build may have stored the same entry meanwhile: either one is
  // whole, so losing the race (on Windows, to an entry open for reading)
  // costs nothing but this copy.
  if (!rename_replacing(partial_, cache_.entry_path(key_))) (void)remove_file(partial_);
}

}  // namespace twpack
