/*
 * Decodes a Brotli payload piece by piece, hashing the output without keeping it, to tell whether
 * it gives a known size and MD5. Pieces go to add() in order, and matches() is called once after
 * the last, since it finishes the hash. An empty `decoder_` marks failure: later pieces are then
 * ignored and matches() gives false.
 */
#include "pack/payload_check.h"

#include <brotli/decode.h>

namespace twpack {

struct PayloadCheck::Decoder {
  struct Destroy {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
  };
  std::unique_ptr<BrotliDecoderState, Destroy> state{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
};

PayloadCheck::PayloadCheck(std::uint64_t size, const portable::platform::Md5Digest& md5)
    : decoder_(std::make_unique<Decoder>()), expected_size_(size), expected_md5_(md5) {
  // A decoder that could not be created counts as a mismatch.
  if (!decoder_->state) decoder_.reset();
}

// Defined here because destroying the std::unique_ptr needs the complete Decoder type.
PayloadCheck::~PayloadCheck() = default;

void PayloadCheck::add(std::span<const std::uint8_t> piece) {
  if (!decoder_) return;
  // Bytes after the end of the stream: the payload is not the one the
  // encoder makes of the content, whatever it decodes to.
  if (stream_ended_) {
    if (!piece.empty()) decoder_.reset();
    return;
  }
  std::size_t available_in = piece.size();
  const std::uint8_t* next_in = piece.data();
  while (true) {
    // With no output room offered, the decoder keeps its output in its own buffer, from which it
    // is taken below.
    std::size_t available_out = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder_->state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder_->state.get())) {
      std::size_t size = 0;
      const std::uint8_t* output = BrotliDecoderTakeOutput(decoder_->state.get(), &size);
      if (size == 0) break;
      decoded_size_ += size;
      // Stops as soon as the output is too long, so a small payload cannot expand without end.
      if (decoded_size_ > expected_size_) {
        decoder_.reset();
        return;
      }
      hasher_.update(std::span(output, size));
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return;
      case BROTLI_DECODER_RESULT_SUCCESS:
        stream_ended_ = true;
        if (available_in != 0) decoder_.reset();
        return;
      default:
        decoder_.reset();
        return;
    }
  }
}

bool PayloadCheck::matches() {
  // A truncated payload may have given all its content, so the end of the stream is required too.
  if (!decoder_ || !stream_ended_ || decoded_size_ != expected_size_) return false;
  const auto digest = hasher_.finish();
  return digest && *digest == expected_md5_;
}

}  // namespace twpack
