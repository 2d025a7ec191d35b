// The physical limit, natively: the reference Brotli decoder decodes every
// payload of a package and the files are written as the bytes come, the way
// the decoder's own command-line tool does it; nothing else.
//
//   native_extract PACKAGE DIR
#include <brotli/decode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "package/package.h"

namespace {

// Decodes `payload` into `out` through a fixed output buffer; false when
// the stream is broken or cut short.
bool decode_into(std::span<const std::uint8_t> payload, std::FILE* out, std::vector<std::uint8_t>& buffer) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t available_in = payload.size();
  const std::uint8_t* next_in = payload.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    std::fwrite(buffer.data(), 1, buffer.size() - available_out, out);
  }
  BrotliDecoderDestroyInstance(decoder);
  return result == BROTLI_DECODER_RESULT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: native_extract PACKAGE DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const auto package = portable::package::read_package(bytes.data(), bytes.size());
  if (!package) return 1;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (const auto& entry : package->entries) {
    std::filesystem::path target = argv[2];
    std::string name = entry.name.substr(2);
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    target /= name;
    std::filesystem::create_directories(target.parent_path());
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr) return 1;
    const bool decoded = decode_into(entry.payload, out, buffer);
    std::fclose(out);
    if (!decoded) return 1;
  }
  return 0;
}
