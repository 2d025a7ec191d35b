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

std::optional<std::vector<std::uint8_t>> decode_payload(std::span<const std::uint8_t> payload) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::uint8_t input[kDecoderInputBufferSize];
  std::size_t consumed = 0;  // bytes of the payload moved into `input`
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input;

  std::vector<std::uint8_t> content;
  std::size_t produced = 0;  // bytes of `content` holding decoded data
  content.resize(std::max<std::size_t>(payload.size() * 4, 1 << 16));

  while (true) {
    if (available_in == 0 && consumed < payload.size()) {
      const std::size_t piece = std::min(sizeof input, payload.size() - consumed);
      std::memcpy(input, payload.data() + consumed, piece);
      consumed += piece;
      next_in = input;
      available_in = piece;
    }
    if (produced == content.size()) content.resize(content.size() * 2);
    std::size_t available_out = content.size() - produced;
    std::uint8_t* next_out = content.data() + produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = static_cast<std::size_t>(next_out - content.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        content.resize(produced);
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
