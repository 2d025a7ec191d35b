#include "cli/project_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/toml_scan.h"
#include "copy/extract_folder_slot.h"
#include "host/file_io.h"
#include "host/file_system.h"
#include "host/folder_lister.h"
#include "host/path_text.h"
#include "launcher/program_start.h"
#include "pack/program_name.h"
#include "text/nearest_word.h"
#include "text/shown_text.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// One key of the project file: the option it stands for (its first
// spelling; empty for folder, which is APP_DIR) and what its value is.
// Every key but folder is a build option's, from its row (option_rows).
struct KeyOfFile {
  std::string_view key;
  std::string_view flag;
  KeyKind kind;
};

constexpr KeyOfFile kFolderKey{"folder", "", KeyKind::kPath};

// The file's keys: folder, then the options' in their table's order.
std::vector<KeyOfFile> file_keys() {
  std::vector<KeyOfFile> keys{kFolderKey};
  for (const Option& option : option_rows()) {
    if (!option.key.name.empty()) keys.push_back({option.key.name, option.flag, option.key.kind});
  }
  return keys;
}

// How deep the text may nest (toml++ walks dotted keys and table headers by
// recursion): far more than a project file's flat keys need, far less than
// the stack of any build, with the sanitizers or under Wine, takes.
constexpr std::size_t kDeepestNesting = 64;

std::optional<KeyOfFile> find_key(std::string_view key) {
  for (const KeyOfFile& known : file_keys()) {
    if (known.key == key) return known;
  }
  return std::nullopt;
}

// A reason for refusing a text, which may quote what it saw there (a NUL, a
// line end, a control: toml++'s reasons, a key, a value), for a one-line
// message: U+0000 as \u0000, the rest as text::shown_text gives it.
std::string shown_description(std::string_view description) {
  std::string shown;
  for (std::size_t start = 0;;) {
    const std::size_t nul = description.find('\0', start);
    shown += portable::text::shown_text(description.substr(start, nul - start));
    if (nul == std::string_view::npos) return shown;
    shown += "\\u0000";
    start = nul + 1;
  }
}

// "{file}:{line}:{column}: {reason}", the reason shown as shown_description
// gives it.
Failure at(const fs::path& file, const toml::source_region& where, std::string_view reason) {
  return Failure::message(path_text(file) + ":" + std::to_string(where.begin.line) + ":" +
                          std::to_string(where.begin.column) + ": " + shown_description(reason));
}

// What to add to toml++'s "could not determine value type" at `line` (from
// 1) of `text`: most often a text written without its quotes, so the line
// is shown as it should be ("; a text is written in quotes: company = \"My
// Company\""); empty for any other reason.
std::string value_type_hint(std::string_view reason, std::string_view text, std::size_t line) {
  if (reason.find("could not determine value type") == std::string_view::npos) return {};
  for (std::size_t n = 1; n < line && !text.empty(); ++n) {
    const std::size_t end = text.find('\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::string_view row = text.substr(0, text.find('\n'));
  const auto trimmed = [](std::string_view part) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t' || part.back() == '\r')) part.remove_suffix(1);
    return part;
  };
  const std::size_t equals = row.find('=');
  const std::string_view key = equals == std::string_view::npos ? std::string_view() : trimmed(row.substr(0, equals));
  std::string_view value = equals == std::string_view::npos ? std::string_view() : trimmed(row.substr(equals + 1));
  value = trimmed(value.substr(0, value.find('#')));
  const bool plain =
      !key.empty() && !value.empty() && value.size() <= 80 && value.find_first_of("\"'\\") == std::string_view::npos;
  if (!plain) return "; a text is written in quotes (company = \"My Company\"), a number or true/false without";
  return "; a text is written in quotes: " + std::string(key) + " = \"" + std::string(value) + "\"";
}

std::string unknown_key(std::string_view key) {
  std::vector<std::string_view> known;
  for (const KeyOfFile& entry : file_keys()) known.push_back(entry.key);
  const auto nearest = portable::text::nearest_word(key, known);
  return "unknown key " + std::string(key) + (nearest ? "; did you mean " + std::string(*nearest) + "?" : "");
}

// The option's text for `node`, the value of `key`: the string, the
// integer in decimal, or "true"/"false"; fails with the kind it must be.
Result<std::string> value_text(const KeyOfFile& key, const toml::node& node) {
  switch (key.kind) {
    case KeyKind::kText:
    case KeyKind::kPath:
      if (const auto* text = node.as_string()) {
        // Text past a NUL would not reach the system or a message.
        if (text->get().find('\0') != std::string::npos) {
          return Failure::message(std::string(key.key) +
                                  " holds \\u0000 (a NUL character), which no text or path may hold");
        }
        return text->get();
      }
      return Failure::message(std::string(key.key) + " must be text in quotes");
    case KeyKind::kNumber:
      if (const auto* number = node.as_integer()) return std::to_string(number->get());
      return Failure::message(std::string(key.key) + " must be a whole number");
    case KeyKind::kSwitch:
      if (const auto* flag = node.as_boolean()) return std::string(flag->get() ? "true" : "false");
      return Failure::message(std::string(key.key) + " must be true or false");
    case KeyKind::kTextList:
      break;
  }
  return Failure::message(std::string(key.key) + " has no kind");
}

// The option's texts for `node`: value_text's one, or each string of a
// list in order. Fails as value_text does, or when a list is not an array
// of at most kMostProgramArguments strings.
Result<std::vector<std::string>> value_texts(const KeyOfFile& key, const toml::node& node) {
  if (key.kind != KeyKind::kTextList) {
    auto value = value_text(key, node);
    if (!value) return value.failure();
    return std::vector<std::string>{std::move(value).value()};
  }
  const auto* array = node.as_array();
  const std::string must = std::string(key.key) + " must be a list of texts in quotes ([\"a\", \"b\"])";
  if (array == nullptr) return Failure::message(must);
  if (array->size() > portable::launcher::kMostProgramArguments) {
    return Failure::message(std::string(key.key) + " holds " + std::to_string(array->size()) + " texts; at most " +
                            std::to_string(portable::launcher::kMostProgramArguments) + " fit");
  }
  std::vector<std::string> values;
  const KeyOfFile element{key.key, key.flag, KeyKind::kText};
  for (const toml::node& item : *array) {
    if (!item.is_string()) return Failure::message(must);
    auto value = value_text(element, item);
    if (!value) return value.failure();
    values.push_back(std::move(value).value());
  }
  return values;
}

// `value`, a path in the file, as the command line would give it: relative
// to `base` (the file's folder) unless absolute.
std::string resolved_path_text(const fs::path& base, std::string_view value) {
  // With base proj, dist/x.exe becomes proj/dist/x.exe; a file named without a folder has an empty
  // base, and its paths stay as written.
  const fs::path path = text_path(value);
  return path_text(path.is_absolute() || base.empty() ? path : base / path);
}

// The option's message for `key`: its leading option name ("--quality must
// be ...") replaced by the key.
std::string keyed_message(const KeyOfFile& key, const std::string& message) {
  if (message.starts_with(key.flag)) return std::string(key.key) + message.substr(key.flag.size());
  return message;
}

// Sets `key` to `value` (value_text's) in `command`.
Status set_key(ParsedCommand& command, const KeyOfFile& key, const fs::path& base, const std::string& value) {
  if (key.flag.empty()) {
    if (value.empty()) return Failure::message(std::string(key.key) + " needs a value");
    command.pack.app_dir = text_path(resolved_path_text(base, value));
    return {};
  }
  if (key.kind == KeyKind::kSwitch) return value == "true" ? set_option(command, key.flag, "") : Status{};
  const std::string given = key.kind == KeyKind::kPath && !value.empty() ? resolved_path_text(base, value) : value;
  if (Status set = set_option(command, key.flag, given); !set) {
    return Failure::message(keyed_message(key, set.failure().text()));
  }
  return {};
}

bool given_on_command_line(const ParsedCommand& command, const KeyOfFile& key) {
  return key.flag.empty() ? !command.pack.app_dir.empty() : option_given(command, key.flag);
}

// The length test keeps out a file called just .exe; lower-casing lets App.EXE through.
bool ends_in_exe(const std::string& name) {
  return name.size() > 4 && portable::text::to_lower(name).ends_with(".exe");
}

// Why `text`, the name of `role` (`shown` in messages), cannot stand in a
// project file so that build reads back the same name, or empty: bytes that
// are not UTF-8 (toml++ would write another name) or a backslash (a folder
// separator to Windows and in a package's names).
std::string unwritable_name(std::string_view role, std::string_view shown, std::string_view text) {
  const char* reason = !portable::text::is_valid_utf8(text)        ? "is not UTF-8 text"
                       : text.find('\\') != std::string_view::npos ? "holds a backslash"
                                                                   : nullptr;
  if (reason == nullptr) return {};
  return std::string(role) + " " + portable::text::shown_text(shown) + " " + reason +
         ", which a project file cannot name exactly: rename it";
}

// `key = "value"` and a line feed, the text quoted and escaped by toml++
// (in double quotes, as the commented-out keys are).
std::string toml_line(std::string_view key, std::string_view value) {
  const toml::table line{{key, value}};
  std::ostringstream out;
  // With literal strings allowed, the formatter could choose single quotes, where TOML has no
  // escapes.
  out << toml::toml_formatter{line, toml::toml_formatter::default_flags & ~toml::format_flags::allow_literal_strings};
  return out.str() + "\n";
}

}  // namespace

Result<ParsedCommand> apply_project_text(ParsedCommand command, const fs::path& file, std::string_view text) {
  const std::string source = path_text(file);
  if (const auto deep = place_deeper_than(text, kDeepestNesting)) {
    return Failure::message(source + ":" + std::to_string(deep->line) + ":" + std::to_string(deep->column) +
                            ": it nests deeper than " + std::to_string(kDeepestNesting) +
                            " levels of dotted keys, tables and arrays (its keys stand at its top)");
  }
  // The stand-in first: toml++ sees the text itself only once each character
  // past ASCII has proved to stand in quotes or a comment.
  const std::string stand_in = ascii_stand_in(text);
  if (const toml::parse_result ascii = toml::parse(stand_in, std::string_view(source)); !ascii) {
    const toml::source_position where = ascii.error().source().begin;
    if (past_ascii_at(text, {where.line, where.column})) {
      return at(file, ascii.error().source(),
                "a character past ASCII outside quotes (only text in quotes and comments may hold one)");
    }
    const std::string_view reason = ascii.error().description();
    return at(file, ascii.error().source(), std::string(reason) + value_type_hint(reason, text, where.line));
  }
  toml::parse_result parsed = toml::parse(text, std::string_view(source));
  if (!parsed) {
    const std::string_view reason = parsed.error().description();
    return at(file, parsed.error().source(),
              std::string(reason) + value_type_hint(reason, text, parsed.error().source().begin.line));
  }
  const fs::path base = file.parent_path();
  // Every key is checked, also those the command line overrides.
  ParsedCommand checked = command;
  for (const auto& [name, node] : parsed.table()) {
    if (name.str().find('\0') != std::string_view::npos) {
      return at(file, name.source(), "a key holds \\u0000 (a NUL character), which no key may hold");
    }
    const std::optional<KeyOfFile> key = find_key(name.str());
    if (!key) return at(file, name.source(), unknown_key(name.str()));
    const auto values = value_texts(*key, node);
    if (!values) return at(file, node.source(), values.failure().text());
    const bool from_file = !given_on_command_line(command, *key);
    for (const std::string& value : *values) {
      if (Status set = set_key(checked, *key, base, value); !set) return at(file, node.source(), set.failure().text());
      if (from_file) {
        if (Status set = set_key(command, *key, base, value); !set)
          return at(file, node.source(), set.failure().text());
      }
    }
  }
  const struct {
    bool missing;
    std::string_view key, option;
  } needed[] = {{command.pack.app_dir.empty(), "folder", "APP_DIR"},
                {command.pack.executable.empty(), "exe", "--exe"},
                {command.pack.output.empty(), "output", "-o"}};
  for (const auto& need : needed) {
    if (!need.missing) continue;
    UsageError missing{source + ": " + std::string(need.key) + " is missing (or give " + std::string(need.option) + ")",
                       {}};
    // A missing program gets the hint the command line's --exe gets.
    if (need.key == "exe" && !command.pack.app_dir.empty()) {
      missing.hint = program_hint(command.pack.app_dir, command.pack.walk, "");
    }
    return Failure::message(missing.text + missing.hint);
  }
  return command;
}

Result<ParsedCommand> apply_project_file(ParsedCommand command) {
  if (command.project_file.empty()) return command;
  const fs::path file = command.project_file;
  // One that cannot be looked at is read, which says why.
  const Result<fs::file_type> there = followed_file_type(file);
  if (!command.project_file_named && there && *there == fs::file_type::not_found) {
    return Failure::message("APP_DIR is missing (and there is no " + std::string(kProjectFileName) +
                            " here: see 'twpack init')");
  }
  constexpr std::uint64_t kLargest = std::uint64_t{1} << 20;
  const auto bytes = read_file(file, kLargest, "the 1048576 bytes (1 MiB) a project file may take");
  if (!bytes) return bytes.failure();
  const std::string text(bytes->begin(), bytes->end());
  return apply_project_text(std::move(command), file, text);
}

std::string project_text(std::string_view folder, std::string_view exe, std::string_view name) {
  std::string text =
      "# twpack build reads this file when it stands in the current folder (or with --config FILE).\n"
      "# Paths are relative to this file's folder; options given on the command line override keys.\n"
      "# The keys are build's options: 'twpack build --help' says what each does.\n";
  text += toml_line("folder", folder);
  text += toml_line("exe", exe);
  text += toml_line("output", std::string(name) + ".exe");
  text += toml_line("product-name", name);
  // The folder the files unpack into, whatever the launcher's file is
  // called (a browser's "App (1).exe" too); a name it cannot be stays a
  // comment, and the launcher's file names the folder.
  const bool names_folder = static_cast<bool>(check_extract_folder_option(name));
  if (names_folder) {
    text +=
        "# The files unpack into %LOCALAPPDATA%\\{extract-folder}\\{build stamp}, however the file is renamed;\n"
        "# \"Company/Product\" puts it in the company's folder.\n";
    text += toml_line("extract-folder", name);
  }
  // Every other key, commented out, with its example.
  text += "\n";
  for (const Option& option : option_rows()) {
    const ProjectKey& key = option.key;
    if (key.example.empty() || (names_folder && key.name == "extract-folder")) continue;
    const bool quoted = key.kind == KeyKind::kText || key.kind == KeyKind::kPath;
    const bool list = key.kind == KeyKind::kTextList;
    std::string line = "# " + std::string(key.name) + " = " +
                       (list     ? "[\""
                        : quoted ? "\""
                                 : "") +
                       std::string(key.example) +
                       (list     ? "\"]"
                        : quoted ? "\""
                                 : "");
    if (!key.note.empty())
      line += std::string(std::max<std::size_t>(line.size() + 1, 37) - line.size(), ' ') + "# " + std::string(key.note);
    text += line + "\n";
  }
  return text;
}

Result<std::string> init_project_text(const fs::path& app_dir, std::string_view exe, const fs::path& output) {
  if (const auto type = followed_file_type(app_dir); !type || *type != fs::file_type::directory) {
    return Failure::message(path_text(app_dir) + " is not a folder");
  }
  std::error_code error;
  fs::path folder = fs::absolute(app_dir, error).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  const fs::path base = fs::absolute(output, error).parent_path().lexically_normal();
  if (error) return Failure::message("cannot make " + path_text(app_dir) + " absolute: " + error.message());
  const fs::path relative = folder.lexically_relative(base);
  const std::u8string written = (relative.empty() ? folder : relative).generic_u8string();
  std::string name = path_text(folder.filename());
  if (name.empty()) name = "App";

  std::string program(exe);
  if (program.empty()) {
    std::vector<std::string> programs;
    const Status listed = list_folder(app_dir, [&programs](const FolderEntry& entry) {
      const std::string entry_name = path_text(entry.name);
      if (!ends_in_exe(entry_name)) return true;
      // One that cannot be looked at is no program to name.
      if (const auto type = followed_file_type(entry.path); type && *type == fs::file_type::regular) {
        programs.push_back(entry_name);
      }
      return true;
    });
    if (!listed) return listed.failure();
    std::sort(programs.begin(), programs.end());
    if (programs.empty()) {
      return Failure::message(path_text(app_dir) + " has no .exe at its top: name the program with --exe RELATIVE_EXE");
    }
    if (programs.size() > 1) {
      constexpr std::size_t kShown = 5;  // a folder may hold thousands
      std::string names;
      for (std::size_t i = 0; i < std::min(programs.size(), kShown); ++i) names += (i == 0 ? "" : ", ") + programs[i];
      if (programs.size() > kShown) names += " and " + std::to_string(programs.size() - kShown) + " more";
      return Failure::message(path_text(app_dir) + " has several programs (" + names + "): choose one with --exe");
    }
    program = programs.front();
  }
  const std::string folder_text(written.begin(), written.end());
  // A program --exe named is written as typed, its backslashes separators
  // to build as they were to init.
  std::string program_name = program;
  if (!exe.empty()) std::replace(program_name.begin(), program_name.end(), '\\', '/');
  for (const auto& [role, shown, text] :
       {std::tuple{"the folder", path_text(app_dir), folder_text}, std::tuple{"the folder", path_text(app_dir), name},
        std::tuple{"the program", program, program_name}}) {
    if (std::string why = unwritable_name(role, shown, text); !why.empty()) return Failure::message(std::move(why));
  }
  return project_text(folder_text, program, name);
}

}  // namespace twpack
