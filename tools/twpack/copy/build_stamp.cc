/*
 * Finds, reads, computes and writes the stamp in a launcher's compiled-in section. Reading and
 * writing share one path: compiled_package_bytes bounds the package, stamp_line_offset steps past
 * it and checks the line, and only then are digits parsed or overwritten. content_build_stamp does
 * not touch the section: it hashes two packages into a number that set_build_stamp can store.
 */
#include "copy/build_stamp.h"

#include <algorithm>
#include <vector>

#include "extraction/stamp_file.h"
#include "pe_edit/little_endian.h"
#include "platform/digest.h"

namespace twpack {
namespace {

using portable::extraction::kStampPrefix;
constexpr std::size_t kDigits = 20;

void add_size(portable::platform::Md5Hasher& hasher, std::uint64_t size) {
  std::vector<std::uint8_t> length;
  pe_edit::put_u64(length, size);
  hasher.update(length);
}

}  // namespace

Result<std::span<const std::uint8_t>> compiled_package_bytes(std::optional<std::span<const std::uint8_t>> section) {
  if (!section) return Failure::message("it has no compiled-in package");
  // The size test comes first, so the read has its 8 bytes and `size() - 8` cannot wrap. Adding 8
  // to the length field instead could overflow for a huge value.
  if (section->size() < 8 || *pe_edit::u64_at(*section, 0) > section->size() - 8) {
    return Failure::message("its compiled-in package section is damaged");
  }
  return section->subspan(8, static_cast<std::size_t>(*pe_edit::u64_at(*section, 0)));
}

Result<std::size_t> stamp_line_offset(std::span<const std::uint8_t> section) {
  const auto no_slot = [] {
    return Failure::message("it has no build stamp slot after its compiled-in package (a launcher of an older kit)");
  };
  const auto package = compiled_package_bytes(section);
  if (!package) return no_slot();
  // Rounds the package's end up to a multiple of 8: 23 bytes end at 31, so the slot is at 32; 16
  // bytes end at 24, which stays.
  const std::size_t slot = (8 + package->size() + 7) / 8 * 8;
  // `slot` is compared first because the unsigned subtraction would wrap if it lay past the end.
  if (slot > section.size() || section.size() - slot < 8 + kStampLineLength) return no_slot();
  if (pe_edit::u64_at(section, slot) != kStampLineLength) return no_slot();
  const std::size_t line = slot + 8;
  const std::string_view text(reinterpret_cast<const char*>(section.data() + line), kStampLineLength);
  if (!text.starts_with(kStampPrefix) || !text.ends_with("\r\n")) return no_slot();
  for (const char c : text.substr(kStampPrefix.size(), kDigits)) {
    if (c < '0' || c > '9') return no_slot();
  }
  return line;
}

std::optional<std::uint64_t> carried_build_stamp(std::span<const std::uint8_t> section) {
  const auto line = stamp_line_offset(section);
  if (!line) return std::nullopt;
  return portable::extraction::parse_stamp(
      std::string_view(reinterpret_cast<const char*>(section.data() + *line), kStampLineLength));
}

std::string stamp_line(std::uint64_t stamp) {
  const std::string digits = std::to_string(stamp);
  // The largest 64-bit value has 20 digits, so the padding count never goes below 0.
  return std::string(kStampPrefix) + std::string(kDigits - digits.size(), '0') + digits + "\r\n";
}

Result<std::uint64_t> content_build_stamp(std::span<const std::uint8_t> compiled,
                                          std::span<const std::uint8_t> package) {
  return content_build_stamp(compiled, package.size(), [&](const auto& use) { return use(package); });
}

Result<std::uint64_t> content_build_stamp(
    std::span<const std::uint8_t> compiled, std::uint64_t package_size,
    const std::function<Status(const std::function<Status(std::span<const std::uint8_t>)>&)>& each_piece) {
  portable::platform::Md5Hasher hasher;
  add_size(hasher, compiled.size());
  hasher.update(compiled);
  // Each length goes in before its bytes, so moving bytes from one package to the other changes
  // the hash. `each_piece` must deliver exactly `package_size` bytes to match the overload that
  // takes a span.
  add_size(hasher, package_size);
  if (Status hashed = each_piece([&](std::span<const std::uint8_t> piece) -> Status {
        hasher.update(piece);
        return {};
      });
      !hashed) {
    return hashed.failure();
  }
  const auto digest = hasher.finish();
  if (!digest) return Failure::message("cannot compute the build stamp: MD5 failed");
  std::uint64_t stamp = 0;
  for (std::size_t i = 0; i < 8; ++i) stamp = (stamp << 8) | (*digest)[i];
  return stamp == 0 ? 1 : stamp;
}

Status set_build_stamp(pe_edit::PeImage& image, std::uint64_t stamp) {
  const auto section = pe_edit::section_bytes(image, kCompiledSection);
  if (!section) return Failure::message("it has no compiled-in package");
  const auto line = stamp_line_offset(*section);
  if (!line) return line.failure();
  const std::string text = stamp_line(stamp);
  // Overwrites in place: both lines are kStampLineLength long, so nothing after the slot moves.
  std::copy(text.begin(), text.end(), section->begin() + static_cast<std::ptrdiff_t>(*line));
  return {};
}

}  // namespace twpack
