/*
 * Keeps compressed payloads on disk, so that the same content with the same settings need not be
 * compressed again. The key is a hash over everything that shapes the payload, and it names the
 * entry's file. Storing goes through an Entry: bytes are written to a partial file, and commit
 * fills in the header and renames the file into place. Fetching checks the header, then streams
 * the payload to a sink while hashing it. Storing problems become one warning instead of an error,
 * and prune_cache trims the folder by last use.
 */
#include "compression_cache.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <system_error>
#include <vector>

#include "file_io.h"
#include "file_system.h"
#include "path_text.h"
#include "process_ids.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "twpkc001";
// The layout is magic at 0, key at 8, payload length at 40 and payload digest at 48, so the
// payload starts at byte 80. fetch and commit use these offsets as literals and must change
// together with this sum.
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
  // The process id separates concurrent builds, the counter separates threads of one process, and
  // the clock separates a later process that got the same id.
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(kPartialPrefix) + std::to_string(current_process_id()) + "-" + std::to_string(++count) + "-" +
         std::to_string(now);
}

// Lowest byte first, whatever the machine's own order: 258 is stored as 2, 1 and six zeros.
// get_u64 reads it back from the top byte down.
void put_u64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

// Returns null and sets `warning` when the folder is unusable, so the caller can pack without a
// cache; `warning` is left alone on success.
std::unique_ptr<CompressionCache> CompressionCache::open(const fs::path& folder, std::string& warning) {
  const auto unusable = [&](const std::string& reason) {
    warning = "cache folder " + path_text(folder) + " cannot be used: " + reason + "; packing without it";
    return nullptr;
  };
  if (const std::error_code error = create_folders(folder)) return unusable(error.message());
  if (followed_file_type(folder) != fs::file_type::directory) return unusable("it is not a folder");
  // Writable: a file can be made in it.
  const fs::path probe = folder / partial_name();
  // The temporary file handle is closed at the end of this condition, before the probe is removed;
  // Windows may refuse to delete a file that is still open.
  if (!open_file(probe, "wb")) return unusable("cannot create a file in it");
  (void)remove_file(probe);
  return std::unique_ptr<CompressionCache>(new CompressionCache(folder));
}

// Any change to the text hashed here gives other keys, so entries stored before are simply no
// longer found.
CompressionCache::Key CompressionCache::key(const Sha256Digest& content, int quality, int window) {
  // Everything the payload's bytes follow from: the content, the settings,
  // the encoder's version and how twpack feeds it.
  const std::string text = "twpack compression cache 1\ncontent " + hex(content) + "\nquality " +
                           std::to_string(quality) + "\nwindow " + std::to_string(window) + "\nencoder " +
                           std::to_string(BrotliEncoderVersion()) + "\ninput pieces " +
                           std::to_string(kCompressorInputPiece) + "\n";
  Sha256Hasher hasher;
  hasher.update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // A provider that fails gives no key anyone else has: all zeros never
  // matches an entry's own key field by chance of content.
  return hasher.finish().value_or(Key{});
}

// Entries are spread over subfolders named by the first two hex digits: a key starting with ab
// lies in folder ab, and its file name still holds the whole key.
fs::path CompressionCache::entry_path(const Key& key) const {
  const std::string name = hex(key);
  return folder_ / name.substr(0, 2) / (name + std::string(kEntrySuffix));
}

// Has three outcomes: true for a whole entry, false for a missing or damaged one, and a failure
// only when the sink fails. The digest is known only at the end, so false can follow pieces the
// sink has already received; the caller must then discard them.
Result<bool> CompressionCache::fetch(const Key& key, const CompressedSink& sink) {
  const fs::path path = entry_path(key);
  const UniqueStdioFile owner = open_file(path, "rb");
  std::FILE* const file = owner.get();
  if (file == nullptr) return false;
  std::uint8_t header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize) return false;
  if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0 || std::memcmp(header + 8, key.data(), key.size()) != 0) {
    return false;
  }
  const std::uint64_t length = get_u64(header + 40);
  const auto file_size = size_of_file(path);
  // Catches a cut-off entry before the sink sees a byte. The comparison with kHeaderSize comes
  // first because the unsigned subtraction would wrap for a shorter file. A payload of 100 bytes
  // needs a file of exactly 180.
  if (!file_size || *file_size < kHeaderSize || *file_size - kHeaderSize != length) return false;
  Sha256Hasher digest;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::uint64_t left = length; left > 0;) {
    // Limits each read to the buffer: a payload of 2,500,000 bytes goes out as two pieces of
    // 1,048,576 and one of 402,848.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (std::fread(buffer.data(), 1, want, file) != want) return false;
    const std::span<const std::uint8_t> piece(buffer.data(), want);
    digest.update(piece);
    if (Status sent = sink(piece); !sent) return sent.failure();
    left -= want;
  }
  // Nothing may follow: the file may have grown since it was measured.
  if (std::fgetc(file) != EOF) return false;
  const auto found = digest.finish();
  if (!found || std::memcmp(found->data(), header + 48, found->size()) != 0) return false;
  // Used now: prune_cache keeps recently used entries.
  std::error_code error;
  // The error is ignored on purpose: the payload is already delivered, and a stale time only makes
  // the entry look older to prune_cache.
  fs::last_write_time(path, fs::file_time_type::clock::now(), error);
  return true;
}

// Returns an Entry even when its file could not be created; write and commit then do nothing, so
// callers need no check.
std::unique_ptr<CompressionCache::Entry> CompressionCache::store(const Key& key) {
  return std::unique_ptr<Entry>(new Entry(*this, key));
}

void CompressionCache::warn_store_failed(const std::string& reason) {
  std::lock_guard lock(mutex_);
  // Only the first failure is recorded. take_warnings empties the text but leaves store_failed_
  // set, so later failures stay silent for the life of the cache.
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
  // From here the Entry owns the raw handle. A null file_ means failed or finished, and the other
  // methods test for it before they touch the file.
  file_ = open_file(partial_, "wb").release();
  if (file_ == nullptr) {
    fail("cannot create " + path_text(partial_));
    return;
  }
  // The header is written last, once the payload's length and digest are
  // known.
  const std::uint8_t zeros[kHeaderSize] = {};
  if (std::fwrite(zeros, 1, kHeaderSize, file_) != kHeaderSize) fail("cannot write " + path_text(partial_));
}

// An entry destroyed without commit, for example when compression was broken off, leaves no
// partial file behind.
CompressionCache::Entry::~Entry() {
  if (file_ != nullptr) {
    std::fclose(file_);
    (void)remove_file(partial_);
  }
}

void CompressionCache::Entry::fail(const std::string& reason) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    (void)remove_file(partial_);
  }
  cache_.warn_store_failed(reason);
}

void CompressionCache::Entry::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) return;
  // Counts and hashes only the payload, not the zeroed header, to match what fetch hashes.
  digest_.update(bytes);
  size_ += bytes.size();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    fail("cannot write " + path_text(partial_));
  }
}

void CompressionCache::Entry::commit() {
  if (file_ == nullptr) return;
  const auto digest = digest_.finish();
  if (!digest) return fail("cannot hash an entry");
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic.data(), kMagic.size());
  std::memcpy(header + 8, key_.data(), key_.size());
  put_u64(header + 40, size_);
  std::memcpy(header + 48, digest->data(), digest->size());
  const bool written = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, kHeaderSize, file_) == kHeaderSize;
  // Buffered bytes may reach the disk only now, so a full disk can show up here; the entry is not
  // renamed unless closing succeeded.
  const bool closed = std::fclose(file_) == 0;
  // Cleared whether or not closing worked, so that the destructor does not close the handle a
  // second time.
  file_ = nullptr;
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
  std::error_code error;
  if (!fs::is_directory(folder, error)) return Failure::message("not a cache folder: " + path_text(folder));
  struct Found {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t size;
  };
  std::vector<Found> entries;
  std::uint64_t removed_count = 0, removed_size = 0;
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // An error while walking ends the loop and is reported below, before any finished entry is
  // removed; stale partial files may be gone by then.
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
    std::error_code entry_error;
    if (!walk->is_regular_file(entry_error)) continue;
    const std::string name = path_text(walk->path().filename());
    const auto used = walk->last_write_time(entry_error);
    const std::uint64_t size = walk->file_size(entry_error);
    if (entry_error) continue;
    if (name.starts_with(kPartialPrefix)) {
      // A build still writing it is well younger than a day.
      if (used < day_ago && fs::remove(walk->path(), entry_error)) {
        ++removed_count;
        removed_size += size;
      }
    } else if (name.ends_with(kEntrySuffix)) {
      entries.push_back({walk->path(), used, size});
    }
  }
  if (error) return Failure::message("cannot list " + path_text(folder) + ": " + error.message());
  // The most recently used first; what passes `max_size` goes.
  std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) { return a.used > b.used; });
  std::uint64_t kept_count = 0, kept_size = 0;
  for (const Found& entry : entries) {
    std::error_code remove_error;
    // An entry that does not fit is skipped, not the end of the pass: with a limit of 100 and
    // sizes 60, 50 and 30 from newest to oldest, 60 stays, 50 goes because 110 is too much, and 30
    // stays for a total of 90.
    if (kept_size + entry.size > max_size && fs::remove(entry.path, remove_error)) {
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
