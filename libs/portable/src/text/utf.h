// UTF-8 and UTF-16 conversions. Text inside the launcher is UTF-8 in
// std::string; UTF-16 appears only at the Win32 boundary: in
// platform::SystemPath (whose `join` is the one place stored names become
// UTF-16), the launcher's own command line and path as the system reports
// them, the application's command line and environment, and the system's
// messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace portable::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes the code point that starts at `bytes[position]` and advances
// `position` past it. An ill-formed sequence yields U+FFFD and advances by one
// maximal ill-formed subpart. Requires position < bytes.size().
[[nodiscard]] char32_t decode_utf8(std::string_view bytes, std::size_t& position) noexcept;

// Appends the UTF-8 form of `code_point` (which must not be a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// `bytes` with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// UTF-16 to UTF-8. Strict: an unpaired surrogate gives std::nullopt.
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);
// UTF-16 to UTF-8. Lossy: every unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8_lossy(std::u16string_view utf16);

// UTF-8 to UTF-16. Ill-formed input sequences become U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view utf8);

}  // namespace portable::text
