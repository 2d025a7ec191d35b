// The compression cache: compressed payloads kept in a folder under a key
// made from the content's SHA-256, the quality, the window and the
// encoder's version, so that a rebuild compresses only what changed.
//
// An entry (cache_entry.h) is written beside its place under a temporary
// name and renamed into it, so a reader finds it whole or not at all. Every
// use checks the length against the file and the digest against the bytes;
// anything else is a miss, and the entry is replaced (pack_files also
// decodes what it takes, against the file's own MD5). Only a regular file is
// opened as an entry. Builds sharing a folder at the same time only ever
// rename whole entries over each other. A use sets the entry's modification
// time, which prune_cache (cache_prune.h) takes as its last use. The folder
// and its marker: cache_folder.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "host/failure.h"
#include "host/file_system.h"
#include "pack/cache_entry.h"
#include "pack/stream_compressor.h"
#include "platform/digest.h"

namespace twpack {

class CompressionCache {
 public:
  using Key = CacheKey;

  // The cache in `folder`, which is made, with its marker, when missing; an
  // empty folder or one of twpack's layout gets the marker too. When it
  // cannot be made or written, holds files twpack did not make, or holds
  // `packed_folder` (the folder being packed, which leaves the cache out of
  // its package: a cache holding it would leave out everything), fails
  // with the warning's line ("cache folder {folder} cannot be used:
  // {reason}; packing without it"): packing goes on without a cache.
  [[nodiscard]] static Result<std::unique_ptr<CompressionCache>> open(const std::filesystem::path& folder,
                                                                      const std::filesystem::path& packed_folder = {});

  // The key of content whose SHA-256 is `content`, compressed at `quality`
  // and `window` bits by this build's encoder.
  [[nodiscard]] static Key key(const portable::platform::Sha256Digest& content, int quality, int window);

  // Whether fetch found the payload.
  enum class Fetched { kMiss, kHit };

  // Hands the payload stored under `key` to `sink`, in pieces. kHit when
  // the entry was there and sound: whatever `sink` got is the payload. kMiss
  // when there is no entry, or one that is truncated, damaged or foreign:
  // `sink` may have got bytes, which are not the payload. Fails only with
  // the sink's failure.
  [[nodiscard]] Result<Fetched> fetch(const Key& key, const CompressedSink& sink);

  // An entry being written: feed it the payload, then commit() renames it
  // into place. Dropped without commit(), it leaves nothing. A failure to
  // write is no failure of the build: the cache notes one warning and the
  // entry is left out.
  class Entry {
   public:
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    void write(std::span<const std::uint8_t> bytes);
    void commit();

   private:
    friend class CompressionCache;
    Entry(CompressionCache& cache, const Key& key);
    void fail(const std::string& reason);

    CompressionCache& cache_;
    Key key_;
    std::filesystem::path partial_;
    UniqueStdioFile file_;  // null once failed or committed
    portable::platform::Sha256Hasher digest_;
    std::uint64_t size_ = 0;
  };
  [[nodiscard]] std::unique_ptr<Entry> store(const Key& key);

  // The warnings met so far (one line each, at most one per kind), and
  // forgets them.
  [[nodiscard]] std::string take_warnings();

 private:
  explicit CompressionCache(std::filesystem::path folder) : folder_(std::move(folder)) {}
  [[nodiscard]] std::filesystem::path entry_path(const Key& key) const;
  void warn_store_failed(const std::string& reason);

  std::filesystem::path folder_;
  std::mutex mutex_;
  bool store_failed_ = false;
  std::string warnings_;
};

}  // namespace twpack
