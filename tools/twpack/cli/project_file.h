// The project file (twpack.toml): build's options written down once, read
// by toml++. Its keys are the build options' long names without the dashes
// ("quality", "product-name"), "folder" stands for APP_DIR; its paths
// (folder, output, icon, cache, stub) are relative to the file's own folder.
// What the command line gives overrides a key; what the file sets goes
// through the same option table as the command line (set_option), so that
// a build from the file is the build from the same options typed.
//
// init writes one for a folder: its program, its output and product name
// set, every other key commented out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "host/failure.h"

namespace twpack {

// `command` (a build's, as parse_command_line made it) with the keys of
// `text`, the content of the project file `file`, set where the command line
// gave no value. Fails with one line, "{file}:{line}:{column}: {reason}"
// (what the reason quotes of the text shown escaped, U+0000 as \u0000): a
// text nesting deeper than 64 levels (place_deeper_than: "it nests deeper
// than 64 levels of dotted keys, tables and arrays (...)"), a character past
// ASCII outside quotes (found in its ascii_stand_in: "a character past ASCII
// outside quotes (...)"), TOML the parser refuses (its own reason), a key or
// a text value holding U+0000 ("{key} holds \u0000 (a NUL character), ..."),
// "unknown key {key}" (with
// "; did you mean {nearest}?" when a key is a slip away), "{key} must be
// text in quotes", "... a whole number" or "... true or false", and each
// value's check as the option's, named by its key ("quality must be between
// 0 and 11: 12", "company needs a value"); or with "{file}: {key} is missing
// (or give {option})" for folder, exe or output, given neither way (for exe
// followed by program_hint's, as for a missing --exe).
[[nodiscard]] Result<ParsedCommand> apply_project_text(ParsedCommand command, const std::filesystem::path& file,
                                                       std::string_view text);

// `command` with its project file (command.project_file) read and applied
// by apply_project_text; `command` itself when it names none. Fails as
// apply_project_text does, with read_file's message for a file that cannot
// be read, or, when none was named and there is no twpack.toml in the
// current folder, with "APP_DIR is missing (and there is no twpack.toml
// here: see 'twpack init')".
[[nodiscard]] Result<ParsedCommand> apply_project_file(ParsedCommand command);

// What init writes into the project file: `folder` (the text of a path
// relative to the file's folder, or absolute), the program `exe` (relative
// to the folder), the output, the product name and the extract folder
// `name` (the folder's own name; the extract folder left commented out when
// `name` cannot name one), then every other key, commented out, with what
// it does.
[[nodiscard]] std::string project_text(std::string_view folder, std::string_view exe, std::string_view name);

// The text init writes for `app_dir` into the project file `output`: the
// program is `exe` when given, else the folder's only .exe (any case of the
// ending) at its top; the folder's path is written relative to `output`'s
// folder. Fails with "{app_dir} is not a folder", "{app_dir} has no .exe at
// its top: name the program with --exe RELATIVE_EXE", "{app_dir} has several
// programs ({names}): choose one with --exe" (past five names, the first
// five and "and N more"), "the folder {app_dir} ..." or "the program {name}
// ... is not UTF-8 text" or "... holds a backslash" (a name the file could
// not give back exactly: ", which a project file cannot name exactly:
// rename it"), or when the folder cannot be listed.
[[nodiscard]] Result<std::string> init_project_text(const std::filesystem::path& app_dir, std::string_view exe,
                                                    const std::filesystem::path& output);

}  // namespace twpack
