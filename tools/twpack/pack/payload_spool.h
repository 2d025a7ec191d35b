// Where compressed payloads wait while a package is packed: one temporary
// file beside the output, which every compressing thread appends to, so
// that memory does not grow with the files (a payload of incompressible
// data is as large as its file). Nothing of it outlives the process: the
// file is unlinked (Linux) or deleted on close (Windows) as it is made.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "host/failure.h"
#include "host/file_system.h"
#include "platform/lifetime.h"

namespace twpack {

// Where one payload's bytes lie in the spool: pieces in order.
struct SpooledPayload {
  struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  std::vector<Extent> extents;
  std::uint64_t size = 0;  // the sum of the extents' sizes
};

class PayloadSpool {
 public:
  // A spool at `path`, a temporary name beside the output
  // (temporary_path_beside). Fails with "cannot create {path}".
  [[nodiscard]] static Result<std::unique_ptr<PayloadSpool>> create(const std::filesystem::path& path);
  ~PayloadSpool() = default;
  PayloadSpool(const PayloadSpool&) = delete;
  PayloadSpool& operator=(const PayloadSpool&) = delete;

  // Appends `bytes` (one piece of a payload) and adds where they went to
  // `payload`. Safe from several threads. Fails with "cannot write {path}"
  // (a full disk, say).
  [[nodiscard]] Status append(std::span<const std::uint8_t> bytes, SpooledPayload& payload);

  // Hands `payload`'s bytes to `consume` in order, through a buffer of
  // `buffer`'s size. Not while other threads append. Fails when a read
  // fails or comes short.
  [[nodiscard]] Status read(const SpooledPayload& payload, std::span<std::uint8_t> buffer,
                            const std::function<Status(std::span<const std::uint8_t>)>& consume);

 private:
  PayloadSpool(UniqueStdioFile file, std::filesystem::path path);

  UniqueStdioFile file_;        // closed (and so deleted) with the spool
  std::filesystem::path path_;  // for messages: the file has no name left
  std::mutex mutex_;
  std::uint64_t end_ = 0;  // where the next append goes
};

// Collects one payload's bytes as the compressor makes them, in pieces of up
// to `kPieceSize` before each goes to the spool, so that the spool's lock is
// taken once per piece, not per small write.
class SpoolWriter {
 public:
  static constexpr std::size_t kPieceSize = 1 << 20;
  explicit SpoolWriter(PayloadSpool& spool) : spool_(spool) {}

  [[nodiscard]] Status write(std::span<const std::uint8_t> bytes);
  // Sends what is left; the payload is whole afterwards.
  [[nodiscard]] Status finish();
  [[nodiscard]] const SpooledPayload& payload() const PORTABLE_LIFETIMEBOUND { return payload_; }

 private:
  PayloadSpool& spool_;
  std::vector<std::uint8_t> piece_;
  SpooledPayload payload_;
};

}  // namespace twpack
