// Fuzz target: any bytes as a run of payloads for one decoder. The first
// byte says where the input splits into two payloads; each is decoded
// streaming and whole, one after the other, so that the memory the decoder
// keeps from one payload serves the next, broken streams included. Both ways
// must agree.
#include <cstdint>
#include <string>

#include "package/payload_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable::package;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  const std::size_t split = input.size() * data[0] / 255;
  static PayloadDecoder decoder;  // kept across inputs too
  for (const auto payload : {input.first(split), input.subspan(split)}) {
    std::string streamed;
    const auto decoded = decoder.decode(payload, [&](std::span<const std::uint8_t> bytes) {
      if (bytes.empty()) __builtin_trap();
      streamed.append(bytes.begin(), bytes.end());
    });
    if (decoded && *decoded != streamed.size()) __builtin_trap();
    const auto whole = decoder.decode_whole(payload);
    if (whole.has_value() != decoded.has_value()) __builtin_trap();
    if (!whole) continue;
    std::string kept;
    for (const auto& piece : whole->pieces) kept.append(piece.begin(), piece.end());
    if (kept != streamed) __builtin_trap();
  }
  return 0;
}
