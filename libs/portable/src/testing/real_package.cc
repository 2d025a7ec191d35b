/*
 * Builds packages whose entries decode to known content. Each entry's content is compressed and
 * hashed here, then handed to the fixture's writer as ready payload and digest.
 */
#include "testing/real_package.h"

#include <brotli/encode.h>

#include "platform/digest.h"
#include "testing/package_fixture.h"
#include "text/hex.h"

namespace portable::testing {

std::string compressed(const std::string& content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                        reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  // `size` went in as the buffer's capacity and came back as the stream's length.
  out.resize(size);
  return out;
}

std::string md5_hex(const std::string& content) {
  const auto digest = platform::md5({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  // A failed hash still gives 32 characters, but '?' matches no hexadecimal digest.
  return digest ? text::bytes_to_hex(*digest) : std::string(32, '?');
}

std::vector<std::uint8_t> real_package(const std::vector<RealEntry>& entries, const std::string& executable) {
  std::vector<FixtureEntry> fixture;
  for (const RealEntry& entry : entries) {
    // The digest covers `content` even when the payload is overridden.
    fixture.push_back({entry.file.name, entry.payload_override.value_or(compressed(entry.file.content)),
                       md5_hex(entry.file.content)});
  }
  return package_bytes(fixture, executable);
}

}  // namespace portable::testing
