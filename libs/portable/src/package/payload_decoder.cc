#include "package/payload_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace portable::package {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::uint64_t DecodedContent::size() const noexcept {
  std::uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  return total;
}

std::vector<std::span<const std::uint8_t>> DecodedContent::views() const {
  return {pieces.begin(), pieces.end()};
}

std::optional<DecodedContent> decode_payload(std::span<const std::uint8_t> payload) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::uint8_t input[kDecoderInputBufferSize];
  std::size_t consumed = 0;  // bytes of the payload moved into `input`
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input;

  DecodedContent content;
  std::size_t used = 0;  // bytes of the last piece holding decoded data
  while (true) {
    if (available_in == 0 && consumed < payload.size()) {
      const std::size_t piece = std::min(sizeof input, payload.size() - consumed);
      std::memcpy(input, payload.data() + consumed, piece);
      consumed += piece;
      next_in = input;
      available_in = piece;
    }
    if (content.pieces.empty() || used == content.pieces.back().size()) {
      content.pieces.emplace_back(kDecodedPieceSize);
      used = 0;
    }
    std::vector<std::uint8_t>& piece = content.pieces.back();
    std::size_t available_out = piece.size() - used;
    std::uint8_t* next_out = piece.data() + used;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    used = static_cast<std::size_t>(next_out - piece.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        piece.resize(used);
        piece.shrink_to_fit();
        if (piece.empty()) content.pieces.pop_back();
        return content;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == payload.size()) return std::nullopt;  // the payload ended inside the stream
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace portable::package
