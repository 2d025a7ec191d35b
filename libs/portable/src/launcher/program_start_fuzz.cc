// Fuzz target: the program start slot's reader over any bytes, and what it
// accepts written back and expanded.
#include <cstdint>
#include <string_view>

#include "launcher/program_start.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable::launcher;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto start = read_program_start(bytes);
  // Every argument read is one twpack could have written: the same slot again.
  if (start && (!check_program_start(*start) || program_start_slot(*start) != bytes)) __builtin_trap();
  if (start) {
    for (const auto& argument : start->arguments) (void)expand_program_argument(argument, u"C:\\x");
  }
  // Any text as one argument.
  if (check_program_argument(bytes)) (void)expand_program_argument(bytes, u"C:\\x");
  return 0;
}
