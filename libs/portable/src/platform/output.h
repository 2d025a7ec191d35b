// The launcher's two output streams. Each call writes one whole line (the
// text and a line feed) as UTF-8 to standard output or standard error.
// Without an attached stream, as usual for a GUI-subsystem process, the line
// is dropped. A stream that refuses a line (a pipe whose reader has gone) is
// ignored too: output is a report, never a reason to change the run.
#pragma once

#include <string_view>

namespace portable::platform {

void write_output_line(std::string_view text) noexcept;
void write_error_line(std::string_view text) noexcept;

}  // namespace portable::platform
