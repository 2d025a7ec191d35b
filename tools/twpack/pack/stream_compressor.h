// One file through the Brotli encoder and its digests, a piece at a time:
// the memory a file costs depends on the window and the quality, never on
// its size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "host/failure.h"
#include "platform/digest.h"

namespace twpack {

// The file is read in pieces of this size: a whole number of the encoder's
// largest blocks, so that its one-pass qualities cut the stream where they
// would for the file held whole.
inline constexpr std::size_t kCompressorInputPiece = std::size_t{1} << 24;

// A file whose first kIncompressibleSample bytes Brotli's quality 1 cannot
// make at least 2% smaller is packed at kIncompressibleQuality at most:
// quality 11 spends minutes on such a file (already compressed media,
// archives, random data) and saves nothing. The choice follows from the
// content and the quality asked for alone, so the same file always packs
// to the same bytes (and the cache key names the rule).
inline constexpr std::size_t kIncompressibleSample = std::size_t{1} << 20;
inline constexpr int kIncompressibleQuality = 5;

// The quality `content_start` (the file's first bytes, up to
// kCompressorInputPiece) is compressed at when `quality` is asked for:
// `quality` itself, or kIncompressibleQuality when that is lower and the
// sample does not compress (a file shorter than the sample is never
// lowered: it costs little at any quality).
[[nodiscard]] int quality_for(std::span<const std::uint8_t> content_start, int quality);

// What was read: the content's size and digests.
struct ContentDigests {
  std::uint64_t size = 0;
  portable::platform::Md5Digest md5{};
  portable::platform::Sha256Digest sha256{};
};

// Receives compressed bytes in order; the view is valid during the call
// only. A failure stops the compression and is returned by compress_file.
using CompressedSink = std::function<Status(std::span<const std::uint8_t>)>;

// Told how many more bytes of the file were read and compressed, for a
// progress line; may be empty.
using ReadProgress = std::function<void(std::uint64_t)>;

// Handed each piece of the content as it is read, in order, for a look at
// the content that needs no second read; the view is valid during the call
// only. May be empty.
using ContentObserver = std::function<void(std::span<const std::uint8_t>)>;

// Reads `path` once, handing its content to MD5, to SHA-256 (only when
// `with_sha256`) and to one Brotli stream at quality_for(its first piece,
// `quality`) (0 to 11) and
// `window` bits (10 to 24), whose bytes go to `sink` as the encoder makes
// them. For every quality but 10 the stream is byte for byte what
// BrotliEncoderCompress makes of the whole content (an empty file is the
// one-byte stream 0x06). `size_hint` is the file's size as listed; when the
// content read is another size, the stream is still valid and `*size_was_hint`
// says so (a file that changed while it was read). `on_read` hears of the bytes
// the encoder takes as it takes them (from quality 2 on, a quarter MiB at a
// time; below, a piece at a time), all of them once the file is compressed. Fails with "cannot read {path}", "cannot
// compress {path}", "cannot hash {path}", or the sink's failure.
[[nodiscard]] Result<ContentDigests> compress_file(const std::filesystem::path& path, int quality, int window,
                                                   std::uint64_t size_hint, bool with_sha256,
                                                   const CompressedSink& sink, bool* size_was_hint = nullptr,
                                                   const ReadProgress& on_read = {},
                                                   const ContentObserver& observe = {});

// The content's size, MD5 and SHA-256, read once through a buffer (each
// piece handed to `observe` too). Fails with "cannot read {path}" or
// "cannot hash {path}".
[[nodiscard]] Result<ContentDigests> digest_file(const std::filesystem::path& path,
                                                 const ContentObserver& observe = {});

}  // namespace twpack
