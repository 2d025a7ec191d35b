// Text from outside the program (a package's entry names and program path)
// as a line shows it: nothing in it can end the line, move the cursor, or
// make a terminal or window show its characters in another order than they
// are stored.
#pragma once

#include <string>
#include <string_view>

namespace portable::text {

// True for the code points a line never shows raw: the C0 controls (U+0000
// to U+001F), DEL (U+007F), the C1 controls (U+0080 to U+009F), the
// left-to-right and right-to-left marks (U+200E, U+200F), and the
// bidirectional embeddings and overrides (U+202A to U+202E) and isolates
// (U+2066 to U+2069).
[[nodiscard]] bool is_hidden_control(char32_t code_point) noexcept;

// `text` for a one-line message: the C0 controls and DEL as \xNN, the other
// code points of is_hidden_control as \uNNNN (lower-case hexadecimal), each
// byte of an ill-formed UTF-8 sequence as \xNN, everything else as it is.
// Text without any of those comes back unchanged.
[[nodiscard]] std::string shown_text(std::string_view text);

}  // namespace portable::text
