// The launcher's two output streams. Each call takes one whole line (the
// text and a line feed), as UTF-8, for standard output or standard error.
// Without an attached stream, as usual for a GUI-subsystem process, the line
// is dropped. A stream that refuses a line (a pipe whose reader has gone) is
// ignored too: output is a report, never a reason to change the run.
//
// Standard-output lines are collected in a buffer and written in large
// pieces (one write per line costs about 0.1 ms under Wine, a run can print
// thousands). Pending lines go out before any line to standard error, so that
// both streams sent to one file keep their order; the caller flushes before
// another process inherits the streams and when the run ends. Every function
// here may be called from any thread.
#pragma once

#include <string_view>

namespace portable::platform {

// Adds the line to the pending standard-output lines; writes them out first
// when the line does not fit beside them, and writes a line larger than the
// whole buffer straight through.
void write_output_line(std::string_view text) noexcept;

// Writes the pending standard-output lines, then this line to standard error.
void write_error_line(std::string_view text) noexcept;

// Writes the pending standard-output lines.
void flush_output() noexcept;

// A console launcher's standard output belongs to the program it starts:
// from this call on, standard-output lines are dropped. Call it before the
// first line.
void drop_output_lines() noexcept;

// From this call on, every standard-error line begins with "{name}: ", so
// that a console launcher's own lines stand apart from its program's; at
// most 128 bytes of `name` (UTF-8) are kept.
void name_error_lines(std::string_view name) noexcept;

// Shows `text` (at most 200 UTF-16 units are kept) as a progress line on
// standard error when that is a console, with no line end; nothing when it
// is redirected or absent. An error line written meanwhile takes its place,
// and the progress line follows it again.
void show_progress_line(std::u16string_view text) noexcept;

// Erases the progress line, if one is shown, leaving the cursor where it
// began.
void clear_progress_line() noexcept;

}  // namespace portable::platform
