// Fuzz target: the command-line splitter on any UTF-16 text, and the round
// trip of the quoting routine: the input, cut at its NUL units into a
// program name and arguments, must come back unchanged from splitting what
// build_command_line makes of it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable::launcher;
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);

  const std::vector<std::u16string> split = split_command_line(text);
  if (split.empty()) __builtin_trap();

  std::vector<std::u16string> elements(1);
  for (char16_t unit : text) {
    if (unit == u'\0') {
      elements.emplace_back();
    } else {
      elements.back().push_back(unit);
    }
  }
  // A program name has no way to carry a double quote.
  std::u16string& program = elements.front();
  std::erase(program, u'"');
  const std::vector<std::u16string> arguments(elements.begin() + 1, elements.end());
  if (split_command_line(build_command_line(program, arguments)) != elements) __builtin_trap();
  return 0;
}
