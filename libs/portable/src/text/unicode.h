// Unicode character properties and case mapping from the Unicode Character
// Database tables compiled into the launcher, independent of what the running
// system knows about Unicode.
#pragma once

#include <string>
#include <string_view>

#include "platform/lifetime.h"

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

// The upper case the system gives `code_point` when it compares file names:
// names are compared UTF-16 unit by unit, so only code points of the Basic
// Multilingual Plane change, and only letters that are the lower case of
// their own upper case ('k' becomes 'K'; the Kelvin sign, U+0131 and U+017F
// stay as they are). Everything else comes back unchanged.
[[nodiscard]] char32_t system_upper(char32_t code_point) noexcept;

// True when the file system takes the names `a` and `b` for one: the same
// length, and every UTF-16 unit the same after system_upper ("MyApp" is
// "MYAPP"; "ß" is not "SS", and the Kelvin sign is not "K"). Surrogates
// compare as they are.
[[nodiscard]] bool same_name_ignoring_case(std::u16string_view a, std::u16string_view b) noexcept;

// True when `text` is `lower` (ASCII, lower case) with any of its ASCII
// letters in upper case; other bytes compare as they are.
[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept;

// `utf8` without the White_Space characters at both ends. Returns a view into
// `utf8`. Expects well-formed UTF-8.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8 PORTABLE_LIFETIMEBOUND) noexcept;

}  // namespace portable::text
