// The width of the console a progress line is drawn on: a line wider than
// the console wraps, and "\r" then returns to the start of its last row
// only, leaving the rows above behind at every redraw.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace twpack {

// The width in columns of the console or terminal `stream` writes to;
// std::nullopt when it writes to none (a file, a pipe) or the system
// cannot tell.
[[nodiscard]] std::optional<std::size_t> console_width(std::FILE* stream);

// `line` (ASCII) cut to one column less than `width`, so that it never
// reaches the last column, where a console may wrap; as it is when the
// width is unknown.
[[nodiscard]] std::string fit_to_width(std::string line, std::optional<std::size_t> width);

}  // namespace twpack
