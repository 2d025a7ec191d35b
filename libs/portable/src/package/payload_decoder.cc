#include "package/payload_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace portable::package {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

// Every block carries its size in a header in front of it, so that a freed
// block can be kept. The header keeps malloc's 16-byte alignment.
constexpr std::size_t kHeaderSize = 16;

// Smaller blocks (the decoder's state, most Huffman tables) come and go
// through malloc; larger ones are kept. A window is at least 64 KiB.
constexpr std::size_t kKeptBlockMinimum = std::size_t{64} * 1024;

// At most this many blocks are kept: a stream needs its window and a few
// large tables at a time.
constexpr std::size_t kKeptBlockLimit = 8;

std::size_t block_size(void* address) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<std::uint8_t*>(address) - kHeaderSize, sizeof size);
  return size;
}

void free_block(void* address) { std::free(static_cast<std::uint8_t*>(address) - kHeaderSize); }

}  // namespace

std::uint64_t DecodedContent::size() const noexcept {
  std::uint64_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  return total;
}

std::vector<std::span<const std::uint8_t>> DecodedContent::views() const { return {pieces.begin(), pieces.end()}; }

PayloadDecoder::PayloadDecoder() { kept_.reserve(kKeptBlockLimit); }

PayloadDecoder::~PayloadDecoder() {
  for (const KeptBlock& block : kept_) free_block(block.address);
}

void* PayloadDecoder::allocate(void* self, std::size_t size) {
  auto& kept = static_cast<PayloadDecoder*>(self)->kept_;
  if (size >= kKeptBlockMinimum) {
    // The smallest kept block that is large enough.
    auto best = kept.end();
    for (auto block = kept.begin(); block != kept.end(); ++block) {
      if (block->size >= size && (best == kept.end() || block->size < best->size)) best = block;
    }
    if (best != kept.end()) {
      void* address = best->address;
      kept.erase(best);
      return address;
    }
  }
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + kHeaderSize));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kHeaderSize;
}

void PayloadDecoder::release(void* self, void* address) {
  if (address == nullptr) return;
  auto& kept = static_cast<PayloadDecoder*>(self)->kept_;
  const std::size_t size = block_size(address);
  if (size < kKeptBlockMinimum) {
    free_block(address);
    return;
  }
  if (kept.size() == kKeptBlockLimit) {
    // Keep the larger ones: they serve any smaller request too.
    const auto smallest = std::min_element(kept.begin(), kept.end(),
                                           [](const KeptBlock& a, const KeptBlock& b) { return a.size < b.size; });
    if (smallest->size >= size) {
      free_block(address);
      return;
    }
    free_block(smallest->address);
    kept.erase(smallest);
  }
  kept.push_back({address, size});
}

std::optional<std::uint64_t> PayloadDecoder::decode(std::span<const std::uint8_t> payload, const DecodedSink& sink) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(&PayloadDecoder::allocate, &PayloadDecoder::release, this));
  if (!decoder) return std::nullopt;

  std::uint8_t input[kDecoderInputBufferSize];
  std::size_t consumed = 0;  // bytes of the payload moved into `input`
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input;
  std::uint64_t total = 0;
  while (true) {
    if (available_in == 0 && consumed < payload.size()) {
      const std::size_t piece = std::min(sizeof input, payload.size() - consumed);
      std::memcpy(input, payload.data() + consumed, piece);
      consumed += piece;
      next_in = input;
      available_in = piece;
    }
    // No output buffer of our own: the decoder fills its window, and the
    // sink takes the bytes from there.
    std::size_t available_out = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;  // as much as there is
      const std::uint8_t* output = BrotliDecoderTakeOutput(decoder.get(), &size);
      if (size == 0) break;
      sink({output, size});
      total += size;
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return total;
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

std::optional<DecodedContent> PayloadDecoder::decode_whole(std::span<const std::uint8_t> payload) {
  DecodedContent content;
  std::size_t used = 0;  // bytes of the last piece holding decoded data
  const auto decoded = decode(payload, [&](std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      if (content.pieces.empty() || used == content.pieces.back().size()) {
        content.pieces.emplace_back(kDecodedPieceSize);
        used = 0;
      }
      std::vector<std::uint8_t>& piece = content.pieces.back();
      const std::size_t part = std::min(bytes.size(), piece.size() - used);
      std::memcpy(piece.data() + used, bytes.data(), part);
      used += part;
      bytes = bytes.subspan(part);
    }
  });
  if (!decoded) return std::nullopt;
  if (!content.pieces.empty()) {
    content.pieces.back().resize(used);
    content.pieces.back().shrink_to_fit();
  }
  return content;
}

std::optional<DecodedContent> decode_payload(std::span<const std::uint8_t> payload) {
  return PayloadDecoder().decode_whole(payload);
}

}  // namespace portable::package
