// What the message box of a failed run says to the person who started the
// application: which application, what happened and what to do, in words
// they can act on, with the technical line below for whoever they ask.
#pragma once

#include <string>
#include <string_view>

namespace portable::launcher {

// "{application} {what happened}. {what to do}.", an empty line, then
// `technical` (the line standard error would get). `application` is the
// product name of the launcher's version record, else its file name;
// `exit_status` (exit_status.h) picks the sentence. A status without one of
// its own gets a general sentence.
[[nodiscard]] std::string failure_box_text(std::string_view application, int exit_status, std::string_view technical);

}  // namespace portable::launcher
