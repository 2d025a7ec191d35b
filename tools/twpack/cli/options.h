// twpack's command line: the arguments after the program name, parsed into a
// plain ParsedCommand (what the user typed) by one table of options that
// also writes the help; command_request (cli/requests.h) makes the
// command's own request of it.
//
// Exit statuses the caller gives: 0 success, 1 the command failed, 2 the
// command line was wrong (every Failure parse_command_line and
// command_request return).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "copy/branding.h"
#include "copy/embed.h"
#include "host/failure.h"
#include "pack/create_package.h"

namespace twpack {

enum class CommandName {
  kOverview,
  kVersion,
  kCreate,
  kBuild,
  kEmbed,
  kList,
  kVerify,
  kExtract,
  kSubsystem,
  kBrand,
  kCache,
  kInit
};

// One command line, parsed. Only the fields of `name`'s command are set.
struct ParsedCommand {
  CommandName name = CommandName::kOverview;
  bool help = false;  // "--help": print help_text(name) and do nothing else

  CreateOptions pack;                        // create and build: app_dir, executable, output, quality, window, jobs
  bool quiet = false;                        // create, build and embed: no progress line, no summary line
  std::filesystem::path stub;                // build: the launcher to copy; empty for the default
  Branding branding;                         // build, embed and brand
  std::optional<std::uint64_t> build_stamp;  // build and embed: --build-stamp

  std::filesystem::path launcher, package, output;        // embed (subsystem and brand: launcher, output)
  SubsystemChoice subsystem = SubsystemChoice::kProgram;  // build, embed, subsystem, brand (kProgram: not given)
  bool subsystem_given = false;                           // --subsystem was given (brand: "program" asks for kProgram)
  std::filesystem::path file;                             // list, verify, extract
  std::filesystem::path directory;                        // extract
  bool json = false;                                      // list
  std::string cache_action;                               // cache: "prune"; DIR is `directory`
  std::uint64_t max_size = std::uint64_t{2} << 30;        // cache prune
  bool force = false;                                     // init: replace the project file there

  // build: the project file to read (cli/project_file.h): --config's, or
  // twpack.toml in the current folder when APP_DIR is not given; empty for
  // none. `project_file_named` says --config named it.
  std::filesystem::path project_file;
  bool project_file_named = false;
  // The options the command line gave (each by its first spelling), which a
  // project file's keys do not override.
  std::vector<std::string_view> given;
};

// What a project-file key's value is in TOML, and what it becomes: text or
// a path (strings; a path is taken relative to the file's folder), a whole
// number (an integer, handed to the option as its decimal text), a switch
// (true or false; true is the option given), or a list of texts (an array
// of strings, each handed to a repeatable option in turn).
enum class KeyKind { kText, kPath, kNumber, kSwitch, kTextList };

// The project-file key (cli/project_file.h) of a build option, or why it
// has none: every row of a build option says one or the other.
struct ProjectKey {
  std::string_view name;  // "quality"; empty for none
  KeyKind kind = KeyKind::kText;
  // The value of the line init writes commented out (a text or a path
  // without its quotes) and what that line says of it; no example: init
  // writes the key itself (exe, output) or leaves it out.
  std::string_view example;
  std::string_view note;
  std::string_view none_because;  // a build option without a key: why
};

// One option of the command line: its spellings, its value's name (empty
// for a switch), the commands that take it (command_bit's, cli/commands.h)
// and those that need it, its help line, what it sets (`apply` gets a
// non-empty value, checked as the option checks it; the failure is the
// message) and its project-file key. An option several commands take
// differently has a row for each. A repeatable option may be given more than
// once, each value in turn.
struct Option {
  std::string_view flag;
  std::string_view alias;
  std::string_view value;
  unsigned commands;
  unsigned required;
  std::string_view help;
  Status (*apply)(ParsedCommand& command, std::string_view value);
  ProjectKey key;
  bool repeatable = false;
};

// Every option's row, in the help's order.
[[nodiscard]] std::span<const Option> option_rows();

// The project file build reads from the current folder when APP_DIR is not
// given, and init writes.
inline constexpr std::string_view kProjectFileName = "twpack.toml";

// The project's version, "major.minor.patch".
[[nodiscard]] std::string_view twpack_version();

// Whether "/?" asks for help as "--help" does: on Windows, as the system's
// own tools take it; elsewhere it is a path like any other.
#ifdef _WIN32
inline constexpr bool kSlashQuestionIsHelp = true;
#else
inline constexpr bool kSlashQuestionIsHelp = false;
#endif

// Parses `args` (UTF-8, the program name left out). No arguments, or "--help"
// alone, is the overview with `help` set; "--version" is kVersion. With
// `slash_question_is_help`, "/?" counts as "--help". Fails with the one-line
// usage error (without "twpack: "): an unknown command or option (with
// "; did you mean {nearest}?" when a known one is a slip away), an option
// given twice, a value missing or out of range, a positional argument
// missing or one too many, a required option missing. A build given
// --config, or no APP_DIR, names its project file instead, and what it needs
// is checked once the file is read (apply_project_file).
[[nodiscard]] Result<ParsedCommand> parse_command_line(const std::vector<std::string>& args,
                                                       bool slash_question_is_help = kSlashQuestionIsHelp);

// A mistake on the command line (or in the project file standing for it),
// as a value: the line naming it (without "twpack: ") and what to give
// instead, appended to it when printed; empty when nothing is suggested.
struct UsageError {
  std::string text;
  std::string hint;
};

// parse_command_line's parse without the check that the options a command
// needs were given: that comes once the project file is applied
// (missing_requirement). Fails as parse_command_line does otherwise.
[[nodiscard]] Result<ParsedCommand> parse_arguments(const std::vector<std::string>& args,
                                                    bool slash_question_is_help = kSlashQuestionIsHelp);

// The first option `command`'s command needs that its command line did not
// give ("--exe is missing", with program_hint's for APP_DIR as the hint);
// std::nullopt when none is missing, for help, and for a build from a
// project file (apply_project_file checks that).
[[nodiscard]] std::optional<UsageError> missing_requirement(const ParsedCommand& command);

// Sets what the option `flag` (either spelling) of command.name's command
// sets, to `value` (ignored for a switch), checked as the command line
// checks it. Fails with that check's message ("--quality must be between 0
// and 11: 12"), "{flag} needs a value" for an empty value, "{flag} is not
// valid UTF-8 (or UTF-16) text", or "unknown option {flag}" when the command
// has no such option. Does not record the option as given.
[[nodiscard]] Status set_option(ParsedCommand& command, std::string_view flag, std::string_view value);

// Whether the command line `command` was parsed from gave the option `flag`
// (either spelling).
[[nodiscard]] bool option_given(const ParsedCommand& command, std::string_view flag);

// The help of `name`: its usage line, what it does, and its options as the
// table describes them. kOverview and kVersion give the overview, which
// lists the commands and names the version.
[[nodiscard]] std::string help_text(CommandName name);

// The line to print after parse_command_line's failure for `args`, which
// points to the help: "see 'twpack build --help'" when args[0] names a
// command, else "see 'twpack --help'". Without a line feed.
[[nodiscard]] std::string usage_hint(const std::vector<std::string>& args);

}  // namespace twpack
