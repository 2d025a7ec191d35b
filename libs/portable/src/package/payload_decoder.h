// Decodes one entry's Brotli payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace portable::package {

// The decoder's input buffer: the payload is fed through it in pieces of
// this size, straight from the package view.
inline constexpr std::size_t kDecoderInputBufferSize = 4096;

// Decoded content is kept in pieces of this size (the last one shorter), so
// that it grows without ever copying what it holds: an entry costs its own
// size in memory, not twice that.
inline constexpr std::size_t kDecodedPieceSize = 1 << 20;

struct DecodedContent {
  std::vector<std::vector<std::uint8_t>> pieces;

  [[nodiscard]] std::uint64_t size() const noexcept;
  // The pieces as views, in order, for writing.
  [[nodiscard]] std::vector<std::span<const std::uint8_t>> views() const;
};

// The whole decoded content of `payload`, one Brotli stream, decoded with
// the reference decoder's default settings. std::nullopt when the stream is
// corrupt or the payload ends before the stream does (nothing of a broken
// stream is ever returned). A complete stream may decode to no bytes. Bytes
// after the end of the stream are not read.
[[nodiscard]] std::optional<DecodedContent> decode_payload(std::span<const std::uint8_t> payload);

}  // namespace portable::package
