// The known word a mistyped one most likely meant, for "did you mean" hints.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace portable::text {

// The word of `known` nearest to `given` by edit distance (one step: a
// character added, dropped or changed, or two neighbours swapped), the
// first of the nearest in `known`'s order; std::nullopt when none is close.
// Close: at most a third as many steps as the word has characters after
// its leading dashes (one step at least), and fewer steps than that, so
// that "-x" suggests nothing for "-o".
[[nodiscard]] std::optional<std::string_view> nearest_word(std::string_view given,
                                                           std::span<const std::string_view> known);

}  // namespace portable::text
