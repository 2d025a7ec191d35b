// The physical limit, natively: decode every payload of a package with the
// reference Brotli decoder and write the files, nothing else.
//
//   native_extract PACKAGE DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "package/package.h"
#include "package/payload_decoder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: native_extract PACKAGE DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const auto package = portable::package::read_package(bytes.data(), bytes.size());
  if (!package) return 1;
  for (const auto& entry : package->entries) {
    std::filesystem::path target = argv[2];
    std::string name = entry.name.substr(2);
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    target /= name;
    std::filesystem::create_directories(target.parent_path());
    const auto content = portable::package::decode_payload(entry.payload);
    if (!content) return 1;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    for (const auto& piece : content->pieces) {
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    }
  }
  return 0;
}
