// Decodes entries' Brotli payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/lifetime.h"

namespace portable::package {

// The decoder's input buffer: the payload is fed through it in pieces of
// this size, straight from the package view.
inline constexpr std::size_t kDecoderInputBufferSize = 4096;

// Decoded content kept whole is held in pieces of this size (the last one
// shorter), so that it grows without ever copying what it holds: an entry
// costs its own size in memory, not twice that.
inline constexpr std::size_t kDecodedPieceSize = 1 << 20;

struct DecodedContent {
  std::vector<std::vector<std::uint8_t>> pieces;

  [[nodiscard]] std::uint64_t size() const noexcept;
  // The pieces as views, in order, for writing.
  [[nodiscard]] std::vector<std::span<const std::uint8_t>> views() const PORTABLE_LIFETIMEBOUND;
};

// Receives decoded bytes in order. The view is valid during the call only.
using DecodedSink = std::function<void(std::span<const std::uint8_t>)>;

// Decodes payloads one after another with the reference decoder's default
// settings. The decoder's large blocks (its window above all) are kept from
// one payload for the next: memory the process has not touched yet costs a
// page fault per page, and for a package of many files fresh windows cost
// about as much time as the decoding itself. One object per thread.
class PayloadDecoder {
 public:
  PayloadDecoder();
  PayloadDecoder(const PayloadDecoder&) = delete;
  PayloadDecoder& operator=(const PayloadDecoder&) = delete;
  ~PayloadDecoder();  // frees the kept blocks

  // Decodes `payload`, one Brotli stream, handing the decoded bytes to
  // `sink` in order as the decoder makes them (straight from its window, no
  // copy). Returns the number of bytes decoded; std::nullopt when the stream
  // is corrupt, the payload ends before the stream does or the decoder gets
  // no memory. The sink may have been given a part of a stream that fails.
  // A complete stream may decode to no bytes. Bytes after the end of the
  // stream are not read.
  [[nodiscard]] std::optional<std::uint64_t> decode(std::span<const std::uint8_t> payload, const DecodedSink& sink);

  // The whole decoded content of `payload`, kept in memory; std::nullopt as
  // for decode() (nothing of a broken stream is ever returned).
  [[nodiscard]] std::optional<DecodedContent> decode_whole(std::span<const std::uint8_t> payload);

 private:
  static void* allocate(void* self, std::size_t size);
  static void release(void* self, void* address);

  // Freed large blocks, for reuse (small ones go back to malloc).
  struct KeptBlock {
    void* address;
    std::size_t size;
  };
  std::vector<KeptBlock> kept_;
};

// PayloadDecoder().decode_whole(payload), for a single payload.
[[nodiscard]] std::optional<DecodedContent> decode_payload(std::span<const std::uint8_t> payload);

}  // namespace portable::package
