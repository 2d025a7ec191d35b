/*
 * Builds Brotli streams with the one-shot encoder and checks that PayloadCheck accepts just the
 * stream of the content it was made for. The check helper hashes the content, feeds the payload to
 * a fresh PayloadCheck and asks for the verdict once, after the last piece. Every case runs with
 * small pieces and again in one piece, so the result may not depend on where the payload is split.
 */
#include "pack/payload_check.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

namespace twpack {
namespace {

std::vector<std::uint8_t> compressed(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the stream's length, which the resize then
  // cuts to.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Whether `payload`, handed over in pieces of `piece` bytes, checks out as
// `content`.
bool check(const std::vector<std::uint8_t>& payload, const std::string& content, std::size_t piece = 7) {
  const auto md5 =
      portable::platform::md5(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  EXPECT_TRUE(md5);
  PayloadCheck checked(content.size(), md5.value_or(portable::platform::Md5Digest{}));
  // A 16-byte payload goes over as 7, 7 and 2 bytes. An empty payload skips the loop, so matches()
  // answers with nothing added.
  for (std::size_t at = 0; at < payload.size(); at += piece) {
    checked.add(std::span(payload).subspan(at, std::min(piece, payload.size() - at)));
  }
  return checked.matches();
}

TEST(PayloadCheck, OnlyTheContentsOwnStreamMatches) {
  // Both contents are 5007 bytes long and differ in one letter's case, so the size cannot tell
  // them apart, only the MD5.
  const std::string content = std::string(5000, 'a') + "the end";
  const std::string other = std::string(5000, 'a') + "the End";
  std::vector<std::uint8_t> trailing = compressed(content);
  trailing.push_back(0);
  std::vector<std::uint8_t> cut = compressed(content);
  cut.pop_back();
  std::vector<std::uint8_t> damaged = compressed(content);
  // XOR with a nonzero value always changes the byte.
  damaged[damaged.size() / 2] ^= 0x55;
  const struct {
    const char* label;
    std::vector<std::uint8_t> payload;
    bool matches;
  } cases[] = {
      {"its own stream", compressed(content), true},
      {"another content's stream, the same size", compressed(other), false},
      {"a shorter content's stream", compressed("the end"), false},
      {"a stream decoding far past the size", compressed(std::string(1 << 22, 'a')), false},
      {"bytes after the stream", trailing, false},
      {"the stream cut short", cut, false},
      {"a byte changed", damaged, false},
      {"nothing", {}, false},
      {"not Brotli", {'n', 'o', 't'}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.payload, content), c.matches) << c.label;
    EXPECT_EQ(check(c.payload, content, 1 << 20), c.matches) << c.label << ", in one piece";
  }
  EXPECT_TRUE(check(compressed(""), "")) << "an empty file";
}

}  // namespace
}  // namespace twpack
