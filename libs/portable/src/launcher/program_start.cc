/*
 * Turns the vendor's start settings into the fixed-length text of the program start slot and back,
 * and expands the stored arguments for the command line. One brace scanner serves both the check
 * and the expansion, so the two split an argument alike. The writer does no checking itself: a
 * start has to pass check_program_start first. The reader checks everything again, because the
 * slot's bytes may have changed since they were written.
 */
#include "launcher/program_start.h"

#include "package/compiled_layout.h"
#include "text/utf.h"

namespace portable::launcher {
namespace {

using package::kProgramStartSlot;

constexpr std::string_view kFolderPlaceholder = "{folder}";
// The settings and the count before the arguments.
constexpr std::size_t kHeaderLength = 4;

Failure damaged() { return Failure::message("its program start slot is damaged"); }

// The length of the brace sequence at the start of `rest` ("{folder}",
// "{{" or "}}"); 0 when it is none of them.
std::size_t brace_length(std::string_view rest) {
  if (rest.starts_with(kFolderPlaceholder)) return kFolderPlaceholder.size();
  if (rest.starts_with("{{") || rest.starts_with("}}")) return 2;
  return 0;
}

}  // namespace

// What the prefix and the four header bytes leave of the slot. With the 16-byte prefix, a
// 4096-byte slot leaves 4076.
std::size_t program_arguments_room() noexcept {
  return kProgramStartSlot.length - kProgramStartSlot.prefix.size() - kHeaderLength;
}

Status check_program_argument(std::string_view argument) {
  if (argument.find('\0') != std::string_view::npos) return Failure::message("it holds a NUL character");
  if (!text::is_valid_utf8(argument)) return Failure::message("it is not UTF-8 text");
  // Going byte by byte is sound in UTF-8: no byte of a multi-byte character equals a brace. Braces
  // pair from the left, so "{{{" is a "{{" and then a lone "{", which is refused.
  for (std::size_t at = 0; at < argument.size(); ++at) {
    if (argument[at] != '{' && argument[at] != '}') continue;
    const std::size_t length = brace_length(argument.substr(at));
    if (length == 0) {
      return Failure::message(std::string("it has a \"") + argument[at] +
                              "\" that is not part of {folder}; write a literal brace twice ({{ or }})");
    }
    // Stops on the sequence's last byte and the loop's own step leaves it; otherwise the second
    // brace of "{{" would be judged again, alone.
    at += length - 1;
  }
  return {};
}

Status check_program_start(const ProgramStart& start) {
  if (start.arguments.size() > kMostProgramArguments) {
    return Failure::message("there are " + std::to_string(start.arguments.size()) + " program arguments; at most " +
                            std::to_string(kMostProgramArguments) + " fit");
  }
  std::size_t room = 0;
  for (std::size_t i = 0; i < start.arguments.size(); ++i) {
    if (Status checked = check_program_argument(start.arguments[i]); !checked) {
      return Failure::message("program argument " + std::to_string(i + 1) + ": " + checked.failure().text());
    }
    // The extra byte is the ending NUL, so even an empty argument takes room.
    room += start.arguments[i].size() + 1;
  }
  if (room > program_arguments_room()) {
    return Failure::message("the program arguments take " + std::to_string(room) +
                            " bytes (with one each to end it); at most " + std::to_string(program_arguments_room()) +
                            " fit");
  }
  return {};
}

Result<ProgramStart> read_program_start(std::string_view slot) {
  // The exact length is settled first: the fixed indexes into the header below rely on it.
  if (slot.size() != kProgramStartSlot.length || !slot.starts_with(kProgramStartSlot.prefix)) return damaged();
  std::string_view rest = slot.substr(kProgramStartSlot.prefix.size());
  ProgramStart start;
  if (rest[0] != 'c' && rest[0] != 'p') return damaged();
  start.working_folder = rest[0] == 'p' ? WorkingFolder::kProgram : WorkingFolder::kCaller;
  if (rest[1] != 'r' && rest[1] != 'n') return damaged();
  start.name_rules = rest[1] == 'r';
  if (rest[2] < '0' || rest[2] > '9' || rest[3] < '0' || rest[3] > '9') return damaged();
  const std::size_t count = static_cast<std::size_t>(rest[2] - '0') * 10 + static_cast<std::size_t>(rest[3] - '0');
  // Two digits can say up to 99, more than a start may hold.
  if (count > kMostProgramArguments) return damaged();
  rest.remove_prefix(kHeaderLength);
  for (std::size_t i = 0; i < count; ++i) {
    // A NUL right at the front is an empty argument, not the end of the list; only the count says
    // where the list ends.
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return damaged();
    const std::string_view argument = rest.substr(0, end);
    if (!check_program_argument(argument)) return damaged();
    start.arguments.emplace_back(argument);
    rest.remove_prefix(end + 1);
  }
  // Finds a count that is too low: "01" before the arguments "a" and "b" leaves "b" here. It also
  // means that an accepted slot has just one spelling, so writing the result back gives the same
  // bytes.
  if (rest.find_first_not_of('\0') != std::string_view::npos) return damaged();
  return start;
}

std::string program_start_slot(const ProgramStart& start) {
  std::string slot(kProgramStartSlot.prefix);
  slot += start.working_folder == WorkingFolder::kProgram ? 'p' : 'c';
  slot += start.name_rules ? 'r' : 'n';
  // 64 arguments give '6' and '4'. From 100 on, the first character would no longer be a digit.
  slot += static_cast<char>('0' + start.arguments.size() / 10);
  slot += static_cast<char>('0' + start.arguments.size() % 10);
  for (const std::string& argument : start.arguments) {
    slot += argument;
    slot += '\0';
  }
  // Pads with NUL bytes, but would just as quietly cut a longer text, hence the need for a checked
  // start.
  slot.resize(kProgramStartSlot.length, '\0');
  return slot;
}

// Copies the runs between brace sequences and replaces the sequences. For "--root={folder}" the
// scan stops at 7, copies "--root=", appends the folder and sets `literal` to 15, the argument's
// end.
std::u16string expand_program_argument(std::string_view argument, std::u16string_view folder) {
  std::u16string expanded;
  std::size_t literal = 0;  // where the text not yet copied begins
  const auto copy_literal = [&](std::size_t end) {
    expanded += text::utf8_to_utf16(argument.substr(literal, end - literal));
  };
  for (std::size_t at = 0; at < argument.size(); ++at) {
    if (argument[at] != '{' && argument[at] != '}') continue;
    const std::size_t length = brace_length(argument.substr(at));
    if (length == 0) continue;  // refused before; kept as it stands
    copy_literal(at);
    if (length == kFolderPlaceholder.size()) {
      // The folder is appended as it is and never scanned, so braces in its own name stay.
      expanded += folder;
    } else {
      expanded += static_cast<char16_t>(argument[at]);
    }
    at += length - 1;
    literal = at + 1;
  }
  // The text after the last sequence, or the whole argument when it has none.
  copy_literal(argument.size());
  return expanded;
}

}  // namespace portable::launcher
