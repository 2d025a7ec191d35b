// Little-endian integers in byte buffers: reads that say whether they fit,
// and writes that append or overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pe_edit {

// The u16 at `offset`, or std::nullopt when it does not lie wholly in `bytes`.
[[nodiscard]] inline std::optional<std::uint16_t> u16_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The u32 at `offset`, or std::nullopt when it does not lie wholly in `bytes`.
[[nodiscard]] inline std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  return std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
         (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
}

// The u64 at `offset`, or std::nullopt when it does not lie wholly in `bytes`.
[[nodiscard]] inline std::optional<std::uint64_t> u64_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put_u32(out, static_cast<std::uint32_t>(value));
  put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

// Overwrites the bytes at `offset`, which the caller has checked lie in `out`.
inline void set_u16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void set_u32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  set_u16(out, offset, static_cast<std::uint16_t>(value));
  set_u16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void set_u64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) {
  set_u32(out, offset, static_cast<std::uint32_t>(value));
  set_u32(out, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void pad_to_4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace pe_edit
