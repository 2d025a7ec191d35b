// Whether a Brotli payload decodes to a given content, checked while the
// payload is handed over a piece at a time: what the compression cache
// gives is decoded before it is packed, without holding either whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/digest.h"

namespace twpack {

class PayloadCheck {
 public:
  // Checks against the content of `size` bytes whose MD5 is `md5`.
  PayloadCheck(std::uint64_t size, const portable::platform::Md5Digest& md5);
  ~PayloadCheck();
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // Decodes the payload's next piece. Once the payload is known not to give
  // the content (a corrupt stream, bytes after its end, more content than
  // `size`, a decoder without memory) later pieces are ignored: a stream
  // that decodes without end costs no more than `size` bytes of decoding.
  void add(std::span<const std::uint8_t> piece);

  // True when everything added is one whole Brotli stream that decodes to
  // exactly the content: `size` bytes whose MD5 is `md5`. Call once, after
  // the last piece.
  [[nodiscard]] bool matches();

 private:
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;  // null once the payload failed
  std::uint64_t expected_size_;
  portable::platform::Md5Digest expected_md5_;
  std::uint64_t decoded_size_ = 0;
  bool stream_ended_ = false;
  portable::platform::Md5Hasher hasher_;
};

}  // namespace twpack
