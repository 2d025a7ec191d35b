#include "pack/stream_compressor.h"

#include <brotli/encode.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "host/file_system.h"
#include "host/path_text.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// What the encoder is handed at a time, from quality 2 on.
constexpr std::size_t kEncoderSlice = std::size_t{1} << 18;

// Frees the encoder on every way out of compress_file, the early failures included.
struct EncoderDeleter {
  void operator()(BrotliEncoderState* state) const noexcept { BrotliEncoderDestroyInstance(state); }
};

// Reads `path` in pieces of kCompressorInputPiece, handing each to `use`
// with whether it is the last (the one the end of the file follows: known
// before it is handed over, which the encoder needs to end its stream where
// it would for the whole content).
Status read_pieces(const fs::path& path, const std::function<Status(std::span<const std::uint8_t>, bool last)>& use) {
  const auto cannot_read = [&path] { return Failure::message("cannot read " + path_text(path)); };
  auto opened = open_file(path, "rb");
  if (!opened) return cannot_read();
  const UniqueStdioFile file = std::move(opened).value();
  std::vector<std::uint8_t> buffer(kCompressorInputPiece);
  while (true) {
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (std::ferror(file.get())) return cannot_read();
    bool last = read < buffer.size();
    if (!last) {
      const int next = std::getc(file.get());
      if (next == EOF) {
        if (std::ferror(file.get())) return cannot_read();
        last = true;
      } else {
        std::ungetc(next, file.get());
      }
    }
    if (Status used = use(std::span<const std::uint8_t>(buffer.data(), read), last); !used) return used;
    if (last) return {};
  }
}

}  // namespace

int quality_for(std::span<const std::uint8_t> content_start, int quality) {
  if (quality <= kIncompressibleQuality || content_start.size() < kIncompressibleSample) return quality;
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(kIncompressibleSample));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, kIncompressibleSample, content_start.data(),
                             &size, out.data())) {
    return quality;
  }
  // Not 2% smaller: no quality gains much on it.
  return size * 100 >= kIncompressibleSample * 98 ? kIncompressibleQuality : quality;
}

Result<ContentDigests> compress_file(const fs::path& path, int quality, int window, std::uint64_t size_hint,
                                     bool with_sha256, const CompressedSink& sink, bool* size_was_hint,
                                     const ReadProgress& on_read, const ContentObserver& observe) {
  const auto cannot_compress = [&path] { return Failure::message("cannot compress " + path_text(path)); };
  std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
  if (!encoder) return cannot_compress();
  // The parameters BrotliEncoderCompress sets, the quality once the first
  // piece is read; the size hint only chooses among the encoder's
  // strategies below 1 MiB, and the encoder caps it at 1 GiB itself.
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(window));
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(size_hint, 1u << 30)));
  std::optional<int> chosen;  // the quality, once the first piece is read

  ContentDigests digests;
  portable::platform::Md5Hasher md5;
  std::optional<portable::platform::Sha256Hasher> sha256;
  if (with_sha256) sha256.emplace();
  Status read = read_pieces(path, [&](std::span<const std::uint8_t> piece, bool last) -> Status {
    if (observe) observe(piece);
    if (!chosen) {
      chosen = quality_for(piece, quality);
      BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(*chosen));
    }
    md5.update(piece);
    if (sha256) sha256->update(piece);
    digests.size += piece.size();
    if (last && digests.size == 0) {
      // What BrotliEncoderCompress makes of no bytes.
      static constexpr std::uint8_t kEmptyStream[] = {6};
      return sink(kEmptyStream);
    }
    std::size_t available_in = piece.size();
    const std::uint8_t* next_in = piece.data();
    // From quality 2 on the encoder only gathers what it is given until a
    // block is full, however it is handed over: it gets a slice at a time,
    // each told once taken, so that a progress line moves within a piece.
    // Qualities 0 and 1 compress what they get at once, so they get the
    // piece whole (they are fast enough not to need it).
    const std::size_t slice = *chosen >= 2 ? kEncoderSlice : piece.size();
    while (true) {
      std::size_t offered = std::min(available_in, slice);
      const std::size_t was_offered = offered;
      const BrotliEncoderOperation operation =
          last && offered == available_in ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
      std::size_t available_out = 0;
      if (!BrotliEncoderCompressStream(encoder.get(), operation, &offered, &next_in, &available_out, nullptr,
                                       nullptr)) {
        return cannot_compress();
      }
      available_in -= was_offered - offered;
      if (on_read && was_offered != offered) on_read(was_offered - offered);
      // The encoder's own output buffer, taken whole, without a copy.
      std::size_t size = 0;
      const std::uint8_t* output = BrotliEncoderTakeOutput(encoder.get(), &size);
      if (size > 0) {
        if (Status sent = sink(std::span<const std::uint8_t>(output, size)); !sent) return sent;
      }
      if (last ? BrotliEncoderIsFinished(encoder.get())
               : available_in == 0 && !BrotliEncoderHasMoreOutput(encoder.get())) {
        return {};
      }
    }
  });
  if (!read) return read.failure();
  const auto md5_digest = md5.finish();
  if (!md5_digest) return Failure::message("cannot hash " + path_text(path));
  digests.md5 = *md5_digest;
  if (sha256) {
    const auto sha256_digest = sha256->finish();
    if (!sha256_digest) return Failure::message("cannot hash " + path_text(path));
    digests.sha256 = *sha256_digest;
  }
  if (size_was_hint) *size_was_hint = digests.size == size_hint;
  return digests;
}

Result<ContentDigests> digest_file(const fs::path& path, const ContentObserver& observe) {
  ContentDigests digests;
  portable::platform::Md5Hasher md5;
  portable::platform::Sha256Hasher sha256;
  Status read = read_pieces(path, [&](std::span<const std::uint8_t> piece, bool) -> Status {
    if (observe) observe(piece);
    md5.update(piece);
    sha256.update(piece);
    digests.size += piece.size();
    return {};
  });
  if (!read) return read.failure();
  const auto md5_digest = md5.finish();
  const auto sha256_digest = sha256.finish();
  if (!md5_digest || !sha256_digest) return Failure::message("cannot hash " + path_text(path));
  digests.md5 = *md5_digest;
  digests.sha256 = *sha256_digest;
  return digests;
}

}  // namespace twpack
