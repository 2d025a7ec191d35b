// Whole numbers written in decimal, the one parser every reader of one uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace portable::text {

// The value of `digits`: one or more of '0'..'9' and nothing else (no sign,
// no blank), leading zeros allowed. std::nullopt for anything else and for
// values past 2^64-1.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal(std::string_view digits) noexcept;

}  // namespace portable::text
