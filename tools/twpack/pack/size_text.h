// Sizes and ratios as the messages show them to people.
#pragma once

#include <cstdint>
#include <string>

namespace twpack {

// `bytes` as people read it: "1 byte", "512 bytes", then one decimal with
// decimal units ("13.8 MB": 1 kB is 1000 bytes, as the progress line counts).
[[nodiscard]] std::string size_text(std::uint64_t bytes);

// `part` as a whole percentage of `whole`, rounded: "31%". Empty when
// `whole` is 0.
[[nodiscard]] std::string percent_text(std::uint64_t part, std::uint64_t whole);

}  // namespace twpack
