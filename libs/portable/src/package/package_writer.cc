/*
 * Builds package bytes in memory: the marker, one record per entry, the marker again and the
 * executable path. write_package fills a single buffer with all of it, while entry_head and
 * package_tail give the parts around a payload to a caller that writes payload and digest itself.
 * Both routes share the append helpers, so a record has the same field order and byte order either
 * way.
 */
#include "package/package_writer.h"

#include "package/package.h"

namespace portable::package {
namespace {

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void append_u32_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Highest byte first, whatever the machine's own order: 258 goes out as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> write_package(std::span<const EntryToWrite> entries, std::string_view executable) {
  std::uint64_t total = frame_size(executable.size());
  for (const EntryToWrite& entry : entries) {
    // Refused before anything is written: the casts to 32 bits below would silently cut a longer
    // length, and a reader would then misplace each field after it.
    if (entry.name.size() > kLargestLength || entry.payload.size() > kLargestLength ||
        entry.digest.size() != kDigestLength) {
      return {};
    }
    total += record_size(entry.name.size(), entry.payload.size());
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  append(out, kMarker);
  for (const EntryToWrite& entry : entries) {
    append_u32_big_endian(out, static_cast<std::uint32_t>(entry.name.size()));
    append(out, entry.name);
    append_u32_big_endian(out, static_cast<std::uint32_t>(entry.payload.size()));
    out.insert(out.end(), entry.payload.begin(), entry.payload.end());
    append(out, entry.digest);
  }
  append(out, kMarker);
  append(out, executable);
  return out;
}

std::vector<std::uint8_t> entry_head(std::string_view name, std::uint64_t payload_size) {
  if (name.size() > kLargestLength || payload_size > kLargestLength) return {};
  std::vector<std::uint8_t> out;
  // Two four-byte length fields plus the name.
  out.reserve(8 + name.size());
  append_u32_big_endian(out, static_cast<std::uint32_t>(name.size()));
  append(out, name);
  append_u32_big_endian(out, static_cast<std::uint32_t>(payload_size));
  return out;
}

std::vector<std::uint8_t> package_tail(std::string_view executable) {
  std::vector<std::uint8_t> out;
  append(out, kMarker);
  append(out, executable);
  return out;
}

}  // namespace portable::package
