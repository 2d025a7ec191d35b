#include "pe_edit/pe_checksum.h"

#include <algorithm>

#include "pe_edit/pe_headers.h"

namespace pe_edit {

void PeChecksum::add(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    if (length_++ % 2 == 0) {
      low_ = byte;
      continue;
    }
    sum_ += low_ | (std::uint32_t{byte} << 8);
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
}

std::uint32_t PeChecksum::finish() const {
  std::uint64_t sum = sum_;
  if (length_ % 2 != 0) {
    sum += low_;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length_);
}

std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
  PeChecksum checksum;
  if (checksum_offset >= file.size()) {
    checksum.add(file);
    return checksum.finish();
  }
  constexpr std::uint8_t kZeros[4] = {};
  const std::size_t field = std::min<std::size_t>(4, file.size() - checksum_offset);
  checksum.add(file.first(checksum_offset));
  checksum.add(std::span(kZeros, field));
  checksum.add(file.subspan(checksum_offset + field));
  return checksum.finish();
}

std::optional<std::size_t> checksum_offset(std::span<const std::uint8_t> file) {
  const auto headers = read_whole_pe_headers(file);
  if (!headers || headers->magic != kPe32PlusMagic || headers->optional + kCheckSum + 4 > file.size())
    return std::nullopt;
  return headers->optional + kCheckSum;
}

}  // namespace pe_edit
