/*
 * Runs real temporary files through compress_file and digest_file and holds the results against
 * Brotli's one-call encoder and known digests. The fixture gives each test its own path, and its
 * helper writes the content, compresses the file and collects what the sink receives. Comparing
 * whole streams catches a wrongly placed piece boundary or end of stream, which a check that the
 * output merely decompresses would miss. The other tests cover progress reports, the lowered
 * quality for content that does not compress, and how failures come back.
 */
#include "pack/stream_compressor.h"
#include "text/hex.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace twpack {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> one_shot(const std::vector<std::uint8_t>& content, int quality, int window) {
  // `size` goes in as the room in `out` and comes back as the length written, so the buffer is cut
  // to it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(
      BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, content.size(), content.data(), &size, out.data()));
  out.resize(size);
  return out;
}

// Text-like bytes with some repetition, and random bytes after them.
std::vector<std::uint8_t> mixed(std::size_t size, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
  // run and a failure can be repeated.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The text comes first because quality_for judges a file by its first MiB. With noise there,
    // the larger files asked for at quality 9 or 11 would be packed at 5 and no longer match
    // one_shot at the quality asked for. The shift by 0, 1 or 2 changes every 4096 bytes, so the
    // text is not one plain repetition.
    bytes[i] = i < size / 2 ? static_cast<std::uint8_t>("the launcher carries files "[i % 27] + (i / 4096) % 3)
                            : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

class StreamCompressorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes off each other's file.
    path_ = fs::temp_directory_path() / ("twpack-stream-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove(path_); }

  std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& content, int quality, int window,
                                     ContentDigests* digests = nullptr) {
    // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
    // and the file closed before compress_file opens it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    std::vector<std::uint8_t> out;
    const auto done = compress_file(path_, quality, window, content.size(), true, [&](auto bytes) -> Status {
      // The view is valid only during the call, so the bytes are copied out.
      out.insert(out.end(), bytes.begin(), bytes.end());
      return {};
    });
    // An ASSERT cannot be used in a function that returns a value, hence the check of `done`
    // before it is dereferenced.
    EXPECT_TRUE(done.ok());
    if (done && digests) *digests = *done;
    return out;
  }

  fs::path path_;
};

// The package's bytes stay those of compressing each file whole: a file
// read in pieces gives the same stream, also where a piece ends exactly at
// the end of the file or of one of the one-pass qualities' blocks.
TEST_F(StreamCompressorTest, GivesTheStreamOfTheWholeContent) {
  // A file of exactly one piece fills the buffer, so only the look at the next byte shows that it
  // is the last. One byte more makes a second piece of a single byte, and two whole pieces put the
  // same test on a later read. Size 0 never reaches the encoder's stream and takes the fixed
  // one-byte answer instead.
  const struct {
    std::size_t size;
    int quality, window;
  } cases[] = {
      {0, 11, 24},
      {1, 11, 24},
      {100000, 11, 24},
      {300000, 9, 22},
      {300000, 5, 18},
      {kCompressorInputPiece, 0, 24},
      {kCompressorInputPiece + 1, 1, 24},
      {2 * kCompressorInputPiece, 1, 18},
      {kCompressorInputPiece + 70000, 4, 24},
      {kCompressorInputPiece + 5, 2, 16},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> content = mixed(c.size, static_cast<unsigned>(c.size));
    EXPECT_EQ(compress(content, c.quality, c.window), one_shot(content, c.quality, c.window))
        << c.size << " bytes at quality " << c.quality << ", window " << c.window;
  }
}

TEST_F(StreamCompressorTest, DigestsTheContent) {
  ContentDigests digests;
  (void)compress({'a', 'b', 'c'}, 5, 24, &digests);
  EXPECT_EQ(digests.size, 3u);
  EXPECT_EQ(portable::text::bytes_to_hex(digests.md5), "900150983cd24fb0d6963f7d28e17f72");
  // SHA-256("abc"), the standard's own example.
  const portable::platform::Sha256Digest abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(digests.sha256, abc);
  // The file written by the helper is still there, as TearDown removes it only after the test, so
  // both functions read the same content.
  const auto read = digest_file(path_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->sha256, abc);
  EXPECT_EQ(read->md5, digests.md5);
}

// A progress line moves while one file smaller than a piece is compressed,
// and ends at the file's size.
TEST_F(StreamCompressorTest, TellsTheBytesTakenWithinAPiece) {
  const std::size_t size = 6000000;
  ASSERT_LT(size, kCompressorInputPiece);
  const std::vector<std::uint8_t> content = mixed(size, 6);
  std::ofstream(path_, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  for (const int quality : {5, 9, 11}) {
    std::vector<std::uint64_t> told;
    std::vector<std::uint8_t> out;
    const auto done = compress_file(
        path_, quality, 20, size, false,
        [&out](auto bytes) -> Status {
          out.insert(out.end(), bytes.begin(), bytes.end());
          return {};
        },
        nullptr, [&told](std::uint64_t read) { told.push_back(read); });
    ASSERT_TRUE(done.ok()) << quality;
    EXPECT_EQ(out, one_shot(content, quality, 20)) << "quality " << quality;
    std::uint64_t total = 0;
    for (const std::uint64_t read : told) total += read;
    EXPECT_EQ(total, size) << "quality " << quality;
    // At most 262144 bytes are offered to the encoder a call, so 6000000 bytes need at least 23
    // reports. One report for the whole piece would fail here.
    EXPECT_GE(told.size(), 10u) << "quality " << quality << ": told only " << told.size() << " times";
    ASSERT_FALSE(told.empty());
    EXPECT_LE(told.front(), size / 4) << "quality " << quality;
  }
}

// A file whose start does not compress is packed at a low quality: the
// same bytes as that quality's, whatever quality was asked for above it.
TEST_F(StreamCompressorTest, PacksAnIncompressibleFileAtALowQuality) {
  std::mt19937 random(44);
  // Just over the sample size, so quality_for does try the sample and the file still has bytes
  // after it.
  std::vector<std::uint8_t> noise(kIncompressibleSample + 1000);
  for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> text(kIncompressibleSample);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>("a launcher carries files "[i % 25]);
  // One byte short of the sample, where quality_for returns the quality asked for without trying
  // to compress.
  const std::span<const std::uint8_t> short_noise = std::span(noise).first(kIncompressibleSample - 1);
  const struct {
    const char* label;
    std::span<const std::uint8_t> start;
    int quality, chosen;
  } cases[] = {
      {"random bytes at 11", noise, 11, kIncompressibleQuality},
      {"random bytes at 6", noise, 6, kIncompressibleQuality},
      {"random bytes at the low quality itself", noise, kIncompressibleQuality, kIncompressibleQuality},
      {"random bytes below it", noise, 1, 1},
      {"a random file shorter than the sample", short_noise, 11, 11},
      {"text", text, 11, 11},
  };
  // The sample is 1048576 bytes, so the quality is lowered when quality 1 leaves 1027605 bytes or
  // more. Requests at 5 or below return before that trial, which is why 1 stays 1 for noise.
  for (const auto& c : cases) EXPECT_EQ(quality_for(c.start, c.quality), c.chosen) << c.label;
  EXPECT_EQ(compress(noise, 11, 24), one_shot(noise, kIncompressibleQuality, 24));
  EXPECT_EQ(compress(noise, 9, 20), one_shot(noise, kIncompressibleQuality, 20));
}

TEST_F(StreamCompressorTest, StopsAtTheSinksFailure) {
  std::ofstream(path_, std::ios::binary) << std::string(200000, 'z');
  // The failure passes from the sink through the piece callback and read_pieces to the caller with
  // its text unchanged.
  const auto done =
      compress_file(path_, 1, 24, 200000, false, [](auto) -> Status { return Failure::message("sink is full"); });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.failure().text(), "sink is full");
  // Only the start of the message is compared, since the path after it differs from run to run.
  EXPECT_EQ(compress_file(path_.string() + "-absent", 1, 24, 0, false, [](auto) -> Status { return {}; })
                .failure()
                .text()
                .rfind("cannot read ", 0),
            0u);
}

}  // namespace
}  // namespace twpack
