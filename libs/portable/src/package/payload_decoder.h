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

// The whole decoded content of `payload`, one Brotli stream, decoded with
// the reference decoder's default settings. std::nullopt when the stream is
// corrupt or the payload ends before the stream does (nothing of a broken
// stream is ever returned). A complete stream may decode to no bytes. Bytes
// after the end of the stream are not read.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_payload(std::span<const std::uint8_t> payload);

}  // namespace portable::package
