#include "launcher/command_line.h"

namespace portable::launcher {

std::u16string quote_argument(std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos) {
    return std::u16string(argument);
  }
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Each backslash before a quote doubles, and the quote is escaped.
      quoted.append(backslashes * 2 + 1, u'\\');
    } else {
      quoted.append(backslashes, u'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // Backslashes before the closing quote double so that it stays a quote.
  quoted.append(backslashes * 2, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::u16string build_command_line(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  std::u16string line = u"\"";
  line.append(program);
  line.push_back(u'"');
  for (const std::u16string& argument : arguments) {
    line.push_back(u' ');
    line += quote_argument(argument);
  }
  return line;
}

}  // namespace portable::launcher
