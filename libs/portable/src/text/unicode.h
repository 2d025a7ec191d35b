// Unicode character properties and case mapping from the Unicode Character
// Database tables compiled into the launcher, independent of what the running
// system knows about Unicode.
#pragma once

#include <string>
#include <string_view>

namespace portable::text {

// The version of the Unicode Character Database the tables come from.
[[nodiscard]] std::string_view unicode_version() noexcept;

[[nodiscard]] bool is_alphabetic(char32_t code_point) noexcept;
// General category Nd, Nl or No.
[[nodiscard]] bool is_numeric(char32_t code_point) noexcept;
[[nodiscard]] bool is_white_space(char32_t code_point) noexcept;

// The full lower-case mapping of `utf8`: simple mappings, the unconditional
// special casing (U+0130 becomes "i" and U+0307) and the Final_Sigma rule; no
// language-specific rules. Ill-formed input sequences become U+FFFD.
[[nodiscard]] std::string to_lower(std::string_view utf8);

// `utf8` without the White_Space characters at both ends. Returns a view into
// `utf8`. Expects well-formed UTF-8.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8) noexcept;

}  // namespace portable::text
