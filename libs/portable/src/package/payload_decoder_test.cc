/*
 * Tests the decoder by round trips: content is compressed with the Brotli encoder, decoded and
 * compared with the original. Single payloads go through decode_payload, a run of them through one
 * shared PayloadDecoder, whose kept blocks pass from one decode to the next. Truncated streams and
 * garbage must give no result, whereas a complete stream of empty content must give an empty one.
 */
#include "package/payload_decoder.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace portable::package {
namespace {

std::vector<std::uint8_t> compress(const std::string& content, int quality = 9, int window = 22) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data()));
  // `size` went in as the capacity and came back as the stream's length. Without the cut, leftover
  // zeros would follow the stream and the truncation tests would shorten those instead.
  out.resize(size);
  return out;
}

std::string as_text(const DecodedContent& content) {
  std::string text;
  for (const auto& piece : content.pieces) {
    EXPECT_LE(piece.size(), kDecodedPieceSize);
    text.append(piece.begin(), piece.end());
  }
  EXPECT_EQ(text.size(), content.size());
  return text;
}

// Content that compresses poorly, so its stream spans many input buffers.
std::string noisy_content(std::size_t size) {
  std::string content(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : content) {
    // The unsigned product wraps modulo 2^32, and the fixed seed gives the same bytes on each run.
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return content;
}

TEST(PayloadDecoderTest, DecodesWholeStreams) {
  // The 3 MiB case fills three 1 MiB pieces exactly; the noisy one fits in one piece but needs
  // many refills of the 4096-byte input buffer.
  for (const std::string& content : {std::string("hello"), std::string(3 << 20, 'z'), noisy_content(50000)}) {
    const auto decoded = decode_payload(compress(content));
    ASSERT_TRUE(decoded) << content.size();
    EXPECT_EQ(as_text(*decoded), content) << content.size();
  }
}

TEST(PayloadDecoderTest, CompleteEmptyStreamIsEmptyContent) {
  const auto decoded = decode_payload(compress(""));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 0u);
}

TEST(PayloadDecoderTest, BrokenStreamsGiveNothing) {
  EXPECT_FALSE(decode_payload({})) << "no bytes at all";
  const std::string garbage = "this is not brotli at all, not even close";
  EXPECT_FALSE(decode_payload({reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()}));

  const auto stream = compress(noisy_content(20000));
  // Makes sure that the cuts at 4096 and 4097 bytes really fall inside the stream: the first ends
  // with a full input buffer, the second needs a refill of a single byte.
  ASSERT_GT(stream.size(), kDecoderInputBufferSize);
  for (std::size_t length : {std::size_t{1}, std::size_t{100}, kDecoderInputBufferSize, kDecoderInputBufferSize + 1,
                             stream.size() / 2, stream.size() - 1}) {
    EXPECT_FALSE(decode_payload(std::span(stream).first(length))) << "cut at " << length;
  }
}

TEST(PayloadDecoderTest, BytesAfterTheStreamAreNotRead) {
  auto stream = compress("content");
  stream.insert(stream.end(), {'x', 'y', 'z'});
  const auto decoded = decode_payload(stream);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(as_text(*decoded), "content");
}

TEST(PayloadDecoderTest, OneDecoderServesPayloadsOfEverySizeAndWindow) {
  // Windows and sizes up and down, so that kept blocks are reused for
  // smaller and larger needs; a corrupt stream in between leaves the
  // decoder fit for the next one.
  struct Case {
    std::size_t size;
    int window;
  };
  // The empty content in the middle must report 0 bytes without the sink being called.
  const Case cases[] = {{5 << 20, 24}, {1000, 10}, {300000, 16}, {0, 22}, {2 << 20, 22}, {70000, 24}, {4 << 20, 20}};
  PayloadDecoder decoder;
  const std::string garbage = "this is not brotli at all, not even close";
  for (const Case& c : cases) {
    const std::string content = noisy_content(c.size);
    const auto stream = compress(content, 5, c.window);
    std::string streamed;
    const auto decoded = decoder.decode(stream, [&](std::span<const std::uint8_t> bytes) {
      EXPECT_FALSE(bytes.empty());
      streamed.append(bytes.begin(), bytes.end());
    });
    // Tests that there is a result, not that it is nonzero, so the empty case passes.
    ASSERT_TRUE(decoded) << c.size;
    EXPECT_EQ(*decoded, c.size);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and window rather than
    // megabytes of noise.
    EXPECT_TRUE(streamed == content) << c.size << " bytes, window " << c.window;

    const auto whole = decoder.decode_whole(stream);
    ASSERT_TRUE(whole) << c.size;
    EXPECT_TRUE(as_text(*whole) == content) << c.size << " bytes, window " << c.window;

    EXPECT_FALSE(decoder.decode({reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size()},
                                [](std::span<const std::uint8_t>) {}));
    // Fails only after the decoder has taken its memory, which the next case then finds among the
    // kept blocks.
    EXPECT_FALSE(decoder.decode(std::span(stream).first(stream.size() / 2), [](std::span<const std::uint8_t>) {}));
  }
}

}  // namespace
}  // namespace portable::package
