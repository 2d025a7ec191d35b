// How a vendor asks the launcher to start its program: arguments placed
// before the customer's (a script runtime's entry point: node.exe with
// "{folder}\app\main.js"), the folder it starts in, and whether the
// launcher's own name rules apply. A launcher carries it in the program
// start slot of its compiled-in data (package/compiled_layout.h); twpack
// writes it there. The empty slot, as linked, asks for what a launcher has
// always done.
//
// The slot's text after its prefix "program start = ":
//
//   byte 0       the working folder: 'c' the caller's, 'p' the program's own
//   byte 1       the name rules: 'r' they apply, 'n' they do not
//   bytes 2, 3   the count of arguments, two decimal digits ("00" to "64")
//   then         each argument's UTF-8 bytes and a NUL, in order
//   then         NUL bytes to the slot's end
//
// In an argument, "{folder}" stands for the extraction folder (the folder
// the package's files unpack into, as Windows names it, never with
// "\\?\"); "{{" is a literal "{" and "}}" a literal "}". Any other brace is
// refused, so that a typing slip is found when the launcher is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace portable::launcher {

enum class WorkingFolder {
  kCaller,   // the launcher's current folder, as it has always been
  kProgram,  // the folder the program's file stands in
};

struct ProgramStart {
  std::vector<std::string> arguments;  // before the customer's, unexpanded
  WorkingFolder working_folder = WorkingFolder::kCaller;
  bool name_rules = true;  // --install, --quick_support and the mode follow the file's name

  friend bool operator==(const ProgramStart&, const ProgramStart&) = default;
};

// The most arguments a slot holds.
inline constexpr std::size_t kMostProgramArguments = 64;
// The most bytes the arguments take in the slot, each with its NUL.
[[nodiscard]] std::size_t program_arguments_room() noexcept;

// Succeeds when `argument` can be one: UTF-8 text without NUL whose braces
// are "{folder}", "{{" or "}}". Else fails with why, as a phrase for a
// message after the argument ("it has a \"{\" that begins no {folder} ...").
[[nodiscard]] Status check_program_argument(std::string_view argument);

// Succeeds when `start` fits a slot: at most kMostProgramArguments
// arguments, each passing check_program_argument, together within
// program_arguments_room(). Else fails with why, naming the argument (from
// 1) that fails.
[[nodiscard]] Status check_program_start(const ProgramStart& start);

// What the slot's text `slot` (the whole slot: prefix and all) asks for.
// Fails with "its program start slot is damaged" when it is not such a
// text: another length or prefix, an unknown setting, a count past the
// most, an argument that fails check_program_argument or runs past the
// slot, or anything but NUL bytes after the last.
[[nodiscard]] Result<ProgramStart> read_program_start(std::string_view slot);

// The slot's text for `start` (checked: check_program_start).
[[nodiscard]] std::string program_start_slot(const ProgramStart& start);

// `argument` (checked) with "{folder}" replaced by `folder` and the doubled
// braces made single, as UTF-16 for the command line.
[[nodiscard]] std::u16string expand_program_argument(std::string_view argument, std::u16string_view folder);

}  // namespace portable::launcher
