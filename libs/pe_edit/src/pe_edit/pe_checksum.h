// The system's image checksum (CheckSumMappedFile's), the last field an
// editor recomputes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pe_edit {

// The system's image checksum (CheckSumMappedFile) over a file handed over
// in order, a piece at a time: the 16-bit words summed with their carries
// folded back in, plus the file's length. The CheckSum field itself is
// handed over as zeros.
class PeChecksum {
 public:
  void add(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint32_t finish() const;

 private:
  std::uint64_t sum_ = 0;     // folded to 16 bits after every word
  std::uint64_t length_ = 0;  // bytes added
  std::uint32_t low_ = 0;     // the first byte of a word not yet whole
};

// The system's image checksum of `file` (PeChecksum), the four bytes at
// `checksum_offset` counted as zero.
[[nodiscard]] std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// The file offset of the CheckSum field, or std::nullopt when `file` is no
// PE32+ image.
[[nodiscard]] std::optional<std::size_t> checksum_offset(std::span<const std::uint8_t> file);

}  // namespace pe_edit
