#include "package/compiled_layout.h"

#include <array>

namespace portable::package {
namespace {

constexpr std::size_t kLengthField = 8;
constexpr std::size_t kAlignment = 8;

std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t offset) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kLengthField; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}

// The offset of `slot`'s text when it stands from the first multiple of 8
// at or after `from`; std::nullopt otherwise.
std::optional<std::size_t> find_slot(std::span<const std::uint8_t> section, std::size_t from,
                                     const CompiledSlot& slot) noexcept {
  const std::size_t start = (from + kAlignment - 1) / kAlignment * kAlignment;
  if (start > section.size() || section.size() - start < kLengthField + slot.length) return std::nullopt;
  if (u64_at(section, start) != slot.length) return std::nullopt;
  const std::size_t text = start + kLengthField;
  const std::string_view found(reinterpret_cast<const char*>(section.data() + text), slot.prefix.size());
  if (found != slot.prefix) return std::nullopt;
  return text;
}

}  // namespace

std::optional<CompiledLayout> compiled_layout(std::span<const std::uint8_t> section) noexcept {
  if (section.size() < kLengthField || u64_at(section, 0) > section.size() - kLengthField) return std::nullopt;
  CompiledLayout layout;
  layout.package_size = static_cast<std::size_t>(u64_at(section, 0));
  std::size_t end = layout.package_offset + layout.package_size;
  const std::array<std::pair<const CompiledSlot*, std::optional<std::size_t>*>, 4> slots{{
      {&kStampSlot, &layout.stamp},
      {&kExtractFolderSlot, &layout.extract_folder},
      {&kPackageChecksSlot, &layout.package_checks},
      {&kProgramStartSlot, &layout.program_start},
  }};
  for (const auto& [slot, offset] : slots) {
    *offset = find_slot(section, end, *slot);
    if (!*offset) break;
    end = **offset + slot->length;
  }
  return layout;
}

}  // namespace portable::package
