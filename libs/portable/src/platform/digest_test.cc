#include "platform/digest.h"
#include "text/hex.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace portable::platform {
namespace {

// Views the characters without copying them, so the text must outlive the span; the tests pass
// literals.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string md5_hex(std::string_view text) {
  const auto digest = md5(bytes_of(text));
  return digest ? text::bytes_to_hex(*digest) : "<failed>";
}

std::string sha256_hex(std::string_view text) {
  const auto digest = sha256(bytes_of(text));
  return digest ? text::bytes_to_hex(*digest) : "<failed>";
}

TEST(Md5Test, MatchesTheReferenceSuite) {
  // RFC 1321, appendix A.5.
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5Test, Sha256MatchesTheReferenceVectors) {
  // FIPS 180-2, appendix B, and the empty message.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Md5Test, HashesLargeBuffers) {
  const std::vector<std::uint8_t> zeros(3 << 20, 0);
  const auto digest = md5(zeros);
  ASSERT_TRUE(digest);
  EXPECT_EQ(text::bytes_to_hex(*digest), "d1dd210d6b1312cb342b56d02bd5e651");  // md5 of 3 MiB of zero bytes
}

TEST(Md5Test, PiecesGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(200'000);
  // i * 131 alone repeats every 256 bytes. The second term changes every 512, so byte 0 is 0 but
  // byte 512 is 1, and hashing one stretch twice or out of order would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const auto whole = md5(bytes);
  ASSERT_TRUE(whole);
  const auto whole_sha256 = sha256(bytes);
  ASSERT_TRUE(whole_sha256);
  // Cuts inside a 64-byte block, on a block boundary, empty pieces, one byte.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65537},
                                bytes.size() - 1, bytes.size()}) {
    Md5Hasher hasher;
    Sha256Hasher sha256_hasher;
    const std::span<const std::uint8_t> all(bytes);
    // The middle piece is a default span with a null data pointer; it must leave both digests as
    // they were.
    for (const auto piece : {all.first(cut), std::span<const std::uint8_t>(), all.subspan(cut)}) {
      hasher.update(piece);
      sha256_hasher.update(piece);
    }
    EXPECT_EQ(hasher.finish(), whole) << "cut at " << cut;
    EXPECT_EQ(sha256_hasher.finish(), whole_sha256) << "cut at " << cut;
  }
}

TEST(Md5Test, AHasherIsSpentOnceFinished) {
  Md5Hasher hasher;
  hasher.update(std::vector<std::uint8_t>{'a'});
  const auto digest = hasher.finish();
  ASSERT_TRUE(digest);
  EXPECT_EQ(text::bytes_to_hex(*digest), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(hasher.finish(), std::nullopt);
}

TEST(Md5Test, ADigestRefusesABufferOfAnotherLength) {
  // One row per algorithm: its own length works, one byte off either way
  // does not.
  for (const DigestAlgorithm algorithm : {DigestAlgorithm::kMd5, DigestAlgorithm::kSha256}) {
    const std::size_t size = digest_size(algorithm);
    for (const std::size_t length : {size - 1, size + 1, size}) {
      // Each length needs a new Digest, since a refused finish() spends it too. For MD5 the
      // lengths are 15, 17 and 16.
      Digest digest(algorithm);
      digest.update(bytes_of("abc"));
      std::vector<std::uint8_t> out(length);
      EXPECT_EQ(digest.finish(out), length == size) << "length " << length << " of " << size;
      EXPECT_FALSE(digest.finish(out)) << "spent";
    }
  }
}

}  // namespace
}  // namespace portable::platform
