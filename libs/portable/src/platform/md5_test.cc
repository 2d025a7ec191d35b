/*
 * Checks the one-call md5 and the piecewise Md5Hasher against known digests and against each
 * other, with input cut at several places, and checks that a finished hasher gives nothing more.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace portable::platform {
namespace {

// A failed hash becomes a text no digest can equal, so the comparison fails readably.
std::string md5_hex(std::string_view text) {
  const auto digest = md5({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return digest ? to_lower_hex(*digest) : "<failed>";
}

TEST(Md5Test, MatchesTheReferenceSuite) {
  // RFC 1321, appendix A.5.
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  // 80 bytes, more than one 64-byte block, so state must carry over between blocks.
  EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5Test, HashesLargeBuffers) {
  const std::vector<std::uint8_t> zeros(3 << 20, 0);
  const auto digest = md5(zeros);
  ASSERT_TRUE(digest);
  EXPECT_EQ(to_lower_hex(*digest), "d1dd210d6b1312cb342b56d02bd5e651");  // md5 of 3 MiB of zero bytes
}

TEST(Md5Test, PiecesGiveTheDigestOfTheWhole) {
  std::vector<std::uint8_t> bytes(200'000);
  // i * 131 alone repeats every 256 bytes; the i >> 9 term changes the pattern every 512, so that
  // blocks differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const auto whole = md5(bytes);
  ASSERT_TRUE(whole);
  // Cuts inside a 64-byte block, on a block boundary, empty pieces, one byte.
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65537},
                                bytes.size() - 1, bytes.size()}) {
    Md5Hasher hasher;
    const std::span<const std::uint8_t> all(bytes);
    // With cut 0 the first piece is empty, with cut 200000 the last one.
    hasher.update(all.first(cut));
    hasher.update({});
    hasher.update(all.subspan(cut));
    EXPECT_EQ(hasher.finish(), whole) << "cut at " << cut;
  }
}

TEST(Md5Test, AHasherIsSpentOnceFinished) {
  Md5Hasher hasher;
  hasher.update(std::vector<std::uint8_t>{'a'});
  const auto digest = hasher.finish();
  ASSERT_TRUE(digest);
  EXPECT_EQ(to_lower_hex(*digest), "0cc175b9c0f1b6a831c399e269772661");
  // The first finish used up the state, so this gives nullopt, not the digest of empty input.
  EXPECT_EQ(hasher.finish(), std::nullopt);
}

}  // namespace
}  // namespace portable::platform
