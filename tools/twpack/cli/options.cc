#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <span>

#include "cli/commands.h"
#include "copy/extract_folder_slot.h"
#include "copy/program_start_slot.h"
#include "host/path_text.h"
#include "pack/program_name.h"
#include "text/decimal.h"
#include "text/nearest_word.h"
#include "text/utf.h"

#ifndef TWPACK_VERSION
#error "TWPACK_VERSION must name the project's version (set by the build)"
#endif

namespace twpack {
namespace {

namespace fs = std::filesystem;

// Which commands an option belongs to: one bit per command.
constexpr unsigned kCreateBit = command_bit(CommandName::kCreate);
constexpr unsigned kBuildBit = command_bit(CommandName::kBuild);
constexpr unsigned kEmbedBit = command_bit(CommandName::kEmbed);
constexpr unsigned kListBit = command_bit(CommandName::kList);
constexpr unsigned kVerifyBit = command_bit(CommandName::kVerify);
constexpr unsigned kExtractBit = command_bit(CommandName::kExtract);
constexpr unsigned kSubsystemBit = command_bit(CommandName::kSubsystem);
constexpr unsigned kCacheBit = command_bit(CommandName::kCache);
constexpr unsigned kBrandBit = command_bit(CommandName::kBrand);
constexpr unsigned kInitBit = command_bit(CommandName::kInit);

// A whole number from `low` to `high`; std::nullopt for anything else.
std::optional<int> parse_int(std::string_view text, int low, int high) {
  // Nine digits stay below 10^9, so the number fits an int before the range is looked at.
  if (text.size() > 9) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  // The bounds are compared as unsigned numbers, so `low` and `high` must not be negative: -1
  // would become the largest 64-bit value.
  if (!parsed || *parsed < static_cast<std::uint64_t>(low) || *parsed > static_cast<std::uint64_t>(high)) {
    return std::nullopt;
  }
  return static_cast<int>(*parsed);
}

// A whole number from 1 to 2^64-1, in decimal; std::nullopt for anything else.
std::optional<std::uint64_t> parse_stamp_value(std::string_view text) {
  // 2^64-1 has 20 digits, so anything longer cannot be in range.
  if (text.size() > 20) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  // An empty optional is not equal to 0, so text that did not parse passes this line and is
  // returned as std::nullopt below.
  if (parsed == std::uint64_t{0}) return std::nullopt;
  return parsed;
}

// A size in bytes: digits, perhaps followed by K, M or G (binary
// multiples); std::nullopt for anything else or past 2^62.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  // The suffix becomes a shift: "2G" gives the digits "2" and a shift of 30, so the result is 2 *
  // 2^30 = 2147483648. Only capital letters count as a suffix.
  unsigned shift = 0;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
    shift = text.back() == 'K' ? 10 : text.back() == 'M' ? 20 : 30;
    text.remove_suffix(1);
  }
  // Fifteen digits stay below 2^50, so the limit below can matter only with M or G.
  if (text.size() > 15) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  // The limit is tested before the shift, so no bits are lost: with G the largest number let
  // through is 2^32, which gives exactly 2^62.
  if (!parsed || *parsed > (std::uint64_t{1} << (62 - shift))) return std::nullopt;
  return *parsed << shift;
}

// The field `members` lead to in `command` (&ParsedCommand::pack,
// &CreateOptions::quality: command.pack.quality).
template <auto first, auto... rest, typename T>
auto& field_of(T& object) {
  if constexpr (sizeof...(rest) == 0) {
    return object.*first;
  } else {
    return field_of<rest...>(object.*first);
  }
}

// What most options do: set their field to the value as text, as a path, or
// (a switch) to true.
template <auto... members>
Status set_text(ParsedCommand& command, std::string_view value) {
  field_of<members...>(command) = std::string(value);
  return {};
}
template <auto... members>
Status set_path(ParsedCommand& command, std::string_view value) {
  field_of<members...>(command) = text_path(value);
  return {};
}
template <auto... members>
Status set_true(ParsedCommand& command, std::string_view /*value*/) {
  field_of<members...>(command) = true;
  return {};
}

// A version record's version, checked (check_version_text) under `flag`.
template <auto member, const std::string_view& flag>
Status set_version(ParsedCommand& command, std::string_view value) {
  if (Status checked = check_version_text(flag, value); !checked) return checked;
  command.branding.*member = value;
  return {};
}
constexpr std::string_view kFileVersion = "--file-version";
constexpr std::string_view kProductVersion = "--product-version";

Status set_quality(ParsedCommand& command, std::string_view value) {
  const auto number = parse_int(value, kLowestQuality, kHighestQuality);
  if (!number) return quality_out_of_range(value);
  command.pack.quality = *number;
  return {};
}

Status set_window(ParsedCommand& command, std::string_view value) {
  const auto number = parse_int(value, kSmallestWindow, kLargestWindow);
  if (!number) return window_out_of_range(value);
  command.pack.window = *number;
  return {};
}

Status set_jobs(ParsedCommand& command, std::string_view value) {
  const auto number = parse_int(value, 1, 256);
  if (!number) return Failure::message("--jobs must be between 1 and 256: " + std::string(value));
  command.pack.jobs = static_cast<unsigned>(*number);
  return {};
}

Status set_max_size(ParsedCommand& command, std::string_view value) {
  const auto size = parse_size(value);
  if (!size)
    return Failure::message("--max-size must be a number of bytes, perhaps with K, M or G: " + std::string(value));
  command.max_size = *size;
  return {};
}

Status set_extract_folder(ParsedCommand& command, std::string_view value) {
  if (Status checked = check_extract_folder_option(value); !checked) return checked;
  command.branding.extract_folder = value;
  return {};
}

Status add_program_arg(ParsedCommand& command, std::string_view value) {
  if (Status checked = check_program_argument_option(value); !checked) return checked;
  command.branding.program_args.emplace_back(value);
  return {};
}

Status set_working_folder(ParsedCommand& command, std::string_view value) {
  if (value != "caller" && value != "program") {
    return Failure::message("--working-folder must be caller or program: " + std::string(value));
  }
  command.branding.working_folder =
      value == "program" ? portable::launcher::WorkingFolder::kProgram : portable::launcher::WorkingFolder::kCaller;
  return {};
}

Status set_build_stamp(ParsedCommand& command, std::string_view value) {
  command.build_stamp = parse_stamp_value(value);
  if (!command.build_stamp) {
    return Failure::message("--build-stamp must be a whole number from 1 to 18446744073709551615: " +
                            std::string(value));
  }
  return {};
}

// Shared by the three --subsystem rows, which differ only in their commands, their help and
// whether the option is required. An unknown word changes nothing in the command.
Status set_subsystem_choice(ParsedCommand& command, std::string_view value) {
  if (value == "program") {
    command.subsystem = SubsystemChoice::kProgram;
  } else if (value == "console" || value == "windows") {
    command.subsystem = value == "console" ? SubsystemChoice::kConsole : SubsystemChoice::kWindows;
  } else {
    return Failure::message("--subsystem must be console, windows or program: " + std::string(value));
  }
  // Set for each accepted word, "program" included, so that a choice made can be told from one
  // left at its default.
  command.subsystem_given = true;
  return {};
}

// A build option's project-file key (`example` and `note` for the line init
// writes commented out; no example: init writes the key itself), or why it
// has none; other commands' options have none.
constexpr ProjectKey key(std::string_view name, KeyKind kind, std::string_view example = {},
                         std::string_view note = {}) {
  return {.name = name, .kind = kind, .example = example, .note = note, .none_because = {}};
}
constexpr ProjectKey no_key(std::string_view why) {
  return {.name = {}, .kind = KeyKind::kText, .example = {}, .note = {}, .none_because = why};
}
constexpr ProjectKey kNotBuilds{};

constexpr unsigned kPack = kCreateBit | kBuildBit;
constexpr unsigned kBranded = kBuildBit | kEmbedBit | kBrandBit;
constexpr unsigned kOutput = kEmbedBit | kSubsystemBit | kBrandBit;
constexpr unsigned kAll =
    kPack | kEmbedBit | kListBit | kVerifyBit | kExtractBit | kSubsystemBit | kBrandBit | kCacheBit | kInitBit;
constexpr std::string_view kOneRun = "about one run on one machine, not what is built";
constexpr std::string_view kVersionHelp =
    "the version record's texts (OriginalFilename: OUT.exe's name; by default the product name and the description "
    "are its stem, the versions 0.0.0.0, and one version given alone stands for both; a version is two to four "
    "numbers, 1.2 being 1.2.0.0)";

using P = ParsedCommand;
using KeyKind::kNumber;
using KeyKind::kPath;
using KeyKind::kSwitch;
using KeyKind::kText;

// One row per option; an option several commands take differently has a
// row for each. The help lists a command's rows in this order, and init's
// project file its keys.
constexpr auto kOptions = std::to_array<Option>({
    {"--exe", "", "RELATIVE_EXE", kPack | kInitBit, kPack, "the program to start, relative to APP_DIR",
     set_text<&P::pack, &CreateOptions::executable>, key("exe", kText)},
    {"-o", "--output", "FILE", kCreateBit, kCreateBit, "the package to write (replaced only when packing succeeds)",
     set_path<&P::pack, &CreateOptions::output>, kNotBuilds},
    {"-o", "--output", "OUT.exe", kBuildBit, kBuildBit, "the launcher to write (replaced only when all succeeds)",
     set_path<&P::pack, &CreateOptions::output>, key("output", kPath)},
    {"-o", "--output", "OUT.exe", kOutput, kOutput, "the launcher to write (replaced only when all succeeds)",
     set_path<&P::output>, kNotBuilds},
    {"-o", "--output", "FILE", kInitBit, 0, "the project file to write (default: twpack.toml)", set_path<&P::output>,
     kNotBuilds},
    {"--force", "", "", kInitBit, 0, "replace the project file when there is one", set_true<&P::force>, kNotBuilds},
    {"--config", "", "FILE", kBuildBit, 0,
     "the project file to read (default: twpack.toml, when APP_DIR is not given); options given override its keys",
     set_path<&P::project_file>, no_key("names the project file itself")},
    {"--stub", "", "LAUNCHER.exe", kBuildBit, 0, "the launcher to copy (default: portable_bare.exe beside twpack)",
     set_path<&P::stub>,
     key("stub", kPath, "portable_bare.exe", "the launcher to copy; default: the one beside twpack")},
    {"--quality", "", "Q", kPack, 0, "Brotli quality, 0 to 11 (default 11)", set_quality,
     key("quality", kNumber, "11", "Brotli quality, 0 to 11")},
    {"--window", "", "W", kPack, 0, "Brotli window bits, 10 to 24 (default 24)", set_window,
     key("window", kNumber, "24", "Brotli window bits, 10 to 24")},
    {"--jobs", "", "N", kPack, 0, "compression threads, 1 to 256 (default: one per processor twpack may use)", set_jobs,
     no_key(kOneRun)},
    {"--cache", "", "DIR", kPack, 0, "keep compressed files in DIR and take them from there when unchanged",
     set_path<&P::pack, &CreateOptions::cache>,
     key("cache", kPath, "twpack-cache", "keep compressed files here for the next build")},
    {"--max-size", "", "N", kCacheBit, 0, "the most the entries left may take: bytes, or with K, M or G (default 2G)",
     set_max_size, kNotBuilds},
    {"--quiet", "-q", "", kPack | kEmbedBit, 0, "no progress line, no line saying what was made", set_true<&P::quiet>,
     no_key(kOneRun)},
    {"--skip-special", "", "", kPack, 0,
     "leave out FIFOs, sockets, devices, dangling links and link loops (default: refuse them)",
     set_true<&P::pack, &CreateOptions::walk, &WalkOptions::skip_special>,
     key("skip-special", kSwitch, "false", "true: leave out FIFOs, devices, dangling links")},
    {"--follow-links", "", "", kPack, 0,
     "pack what links point to, outside APP_DIR and folders too (default: only links to files inside)",
     set_true<&P::pack, &CreateOptions::walk, &WalkOptions::follow_links>,
     key("follow-links", kSwitch, "false", "true: pack what links point to, wherever it is")},
    {"--icon", "", "FILE.ico", kBranded, 0,
     "the icon (or a PNG; one over 256 pixels is scaled down): replaces the launcher's icon and all its images",
     set_path<&P::branding, &Branding::icon>,
     key("icon", kPath, "app.ico", "an icon, or a PNG (one over 256 pixels is scaled down)")},
    {"--product-name", "", "TEXT", kBranded, 0, kVersionHelp, set_text<&P::branding, &Branding::product_name>,
     key("product-name", kText)},
    {"--company", "", "TEXT", kBranded, 0, "", set_text<&P::branding, &Branding::company>,
     key("company", kText, "Company")},
    {"--description", "", "TEXT", kBranded, 0, "", set_text<&P::branding, &Branding::description>,
     key("description", kText, "Product", "default: the output's name without .exe")},
    {"--file-version", "", "A.B.C.D", kBranded, 0, "", set_version<&Branding::file_version, kFileVersion>,
     key("file-version", kText, "1.0.0.0", "default 0.0.0.0; one version given stands for both")},
    {"--product-version", "", "A.B.C.D", kBranded, 0, "", set_version<&Branding::product_version, kProductVersion>,
     key("product-version", kText, "1.0.0.0")},
    {"--copyright", "", "TEXT", kBranded, 0, "", set_text<&P::branding, &Branding::copyright>,
     key("copyright", kText, "Copyright Company")},
    {"--extract-folder", "", "NAME", kBranded, 0,
     "where the application's files go: \"Company/Product\" gives %LOCALAPPDATA%\\Company\\Product\\{build stamp} "
     "for every copy, however renamed (default: a folder named after the file)",
     set_extract_folder,
     key("extract-folder", kText, "Company/Product", "default: a folder named after the launcher's file")},
    {"--arg", "", "TEXT", kBranded, 0,
     "an argument the program gets before the customer's (repeat it for more, in order): {folder} stands for "
     "the folder the files unpack into, {{ and }} for a brace",
     add_program_arg,
     key("args", KeyKind::kTextList, "{folder}/app/main.js",
         "arguments before the customer's; {folder}: where the files are"),
     true},
    {"--working-folder", "", "KIND", kBranded, 0,
     "where the program starts: caller, the folder the launcher was started in (the default), or program, the "
     "program's own folder",
     set_working_folder,
     key("working-folder", kText, "program", "start in the program's folder; default \"caller\": the caller's")},
    {"--no-name-rules", "", "", kBranded, 0,
     "the program gets the customer's arguments alone: no --install or --quick_support and no customer mode from "
     "the file's name (default: the name rules apply)",
     set_true<&P::branding, &Branding::no_name_rules>,
     key("no-name-rules", kSwitch, "true", "no --install, --quick_support or mode from the file's name")},
    {"--build-stamp", "", "N", kBuildBit | kEmbedBit, 0,
     "the output's build stamp, 1 to 2^64-1 (default: derived from the packages the output carries)", set_build_stamp,
     key("build-stamp", kNumber, "1", "default: derived from what the output carries")},
    {"--subsystem", "", "KIND", kBuildBit | kEmbedBit, 0,
     "console or windows: a console or a windowed launcher; program: as the program to start is (the default)",
     set_subsystem_choice, key("subsystem", kText, "windows", "or \"console\"; default: as the program is")},
    {"--subsystem", "", "KIND", kSubsystemBit, kSubsystemBit,
     "console or windows: a console or a windowed launcher; program: as the program it starts is", set_subsystem_choice,
     kNotBuilds},
    {"--subsystem", "", "KIND", kBrandBit, 0,
     "console or windows: a console or a windowed launcher; program: as the program it starts is (default: the "
     "launcher's)",
     set_subsystem_choice, kNotBuilds},
    {"--json", "", "", kListBit, 0, "the listing as one JSON object", set_true<&P::json>, kNotBuilds},
    // Taken before any other parsing (see wants_help); listed for the help.
    {"--help", "-h", "", kAll, 0, "this help", set_true<&P::help>, no_key("asked on the command line alone")},
});

// Texts go into the version record as UTF-16: nothing is replaced in
// silence. Fails with "{flag} is not valid UTF-8 (or UTF-16) text".
Status check_text(const Option& option, std::string_view value) {
  // The value's name decides, so calling a row's value something other than "TEXT" would switch
  // this check off for it. An argument that was not valid UTF-16 on Windows arrives with a 0xFF
  // byte at its end and fails here.
  if (option.value == "TEXT" && !portable::text::is_valid_utf8(value)) {
    return Failure::message(std::string(option.flag) + " is not valid UTF-8 (or UTF-16) text");
  }
  return {};
}

// The row of `command` spelt `arg`; nullptr when it has none.
const Option* find_option(std::string_view arg, unsigned command) {
  for (const Option& option : kOptions) {
    // The alias is compared only when there is one; otherwise an empty argument would match the
    // first option without an alias.
    if ((option.commands & command) && (arg == option.flag || (!option.alias.empty() && arg == option.alias))) {
      return &option;
    }
  }
  return nullptr;
}

// "/?" counts as help only when the caller says so; otherwise it is an argument like any other and
// may be a path.
bool is_help(std::string_view arg, bool slash_question_is_help) {
  return arg == "--help" || arg == "-h" || (slash_question_is_help && arg == "/?");
}

bool wants_help(const std::vector<std::string>& args, bool slash_question_is_help) {
  // Starts after the command's word, so `args` must not be empty. Every argument is looked at,
  // even one standing where a value belongs: "build --company -h" shows the help.
  return std::any_of(args.begin() + 1, args.end(),
                     [&](const std::string& arg) { return is_help(arg, slash_question_is_help); });
}

// "; did you mean {word}?" for the word of `known` nearest to `given`; empty
// when none is close.
std::string did_you_mean(std::string_view given, std::span<const std::string_view> known) {
  const auto nearest = portable::text::nearest_word(given, known);
  return nearest ? "; did you mean " + std::string(*nearest) + "?" : std::string();
}

std::string unknown_command(const std::string& word) {
  std::vector<std::string_view> known;
  for (const CommandRow& info : command_rows()) known.push_back(info.word);
  known.insert(known.end(), {"--help", "--version"});
  return "unknown command " + word + did_you_mean(word, known);
}

std::string unknown_option(const std::string& arg, unsigned command) {
  std::vector<std::string_view> known;
  for (const Option& option : kOptions) {
    // Only the command's own options are offered. One that belongs to another command is reported
    // as unknown, like a word that exists nowhere.
    if (!(option.commands & command)) continue;
    known.push_back(option.flag);
    if (!option.alias.empty()) known.push_back(option.alias);
  }
  return "unknown option " + arg + did_you_mean(arg, known);
}

// Joins what there is: "-o, --output FILE" with all three parts, "--force" for a switch without an
// alias.
std::string option_spelling(const Option& option) {
  std::string spelling(option.flag);
  if (!option.alias.empty()) spelling.append(", ").append(option.alias);
  if (!option.value.empty()) spelling.append(" ").append(option.value);
  return spelling;
}

std::string overview() {
  std::string text = "twpack " + std::string(twpack_version()) +
                     ": makes, embeds and inspects the packages the launcher carries.\n\n"
                     "usage: twpack COMMAND [ARGUMENTS]\n\n";
  for (const CommandRow& info : command_rows()) {
    std::string usage = std::string(info.word) + " " + std::string(info.synopsis);
    const std::size_t options = usage.find(" [options]");
    if (options != std::string::npos) usage.erase(options);
    char line[256];
    std::snprintf(line, sizeof line, "  %-46s %s\n", usage.c_str(), std::string(info.summary).c_str());
    text += line;
  }
  text +=
      "\n'twpack COMMAND --help' describes one command; 'twpack --version' names the version.\n"
      "Exit status: 0 success, 1 failure (verify: a problem found), 2 wrong command line.\n";
  return text;
}

}  // namespace

std::span<const Option> option_rows() { return kOptions; }

std::string_view twpack_version() { return TWPACK_VERSION; }

Result<ParsedCommand> parse_arguments(const std::vector<std::string>& args, bool slash_question_is_help) {
  ParsedCommand parsed;
  if (args.empty() || (args.size() == 1 && is_help(args[0], slash_question_is_help))) {
    parsed.help = true;
    return parsed;
  }
  if (args[0] == "--version") {
    if (args.size() > 1) return Failure::message("unexpected argument " + args[1]);
    parsed.name = CommandName::kVersion;
    return parsed;
  }
  const CommandRow* const command = find_command(args[0]);
  if (command == nullptr) return Failure::message(unknown_command(args[0]));
  parsed.name = command->name;
  if (wants_help(args, slash_question_is_help)) {
    parsed.help = true;
    return parsed;
  }

  std::vector<std::string> positional;
  std::set<const Option*> seen;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Option* const option = find_option(arg, command_bit(command->name));
    if (option == nullptr) {
      if (!arg.empty() && arg[0] == '-') return Failure::message(unknown_option(arg, command_bit(command->name)));
      const std::size_t most = std::count_if(command->positional.begin(), command->positional.end(),
                                             [](std::string_view name) { return !name.empty(); });
      if (positional.size() == most) return Failure::message("unexpected argument " + arg);
      positional.push_back(arg);
      continue;
    }
    if (!seen.insert(option).second && !option->repeatable) {
      return Failure::message(std::string(option->flag) + " is given twice");
    }
    if (!option_given(parsed, option->flag)) parsed.given.push_back(option->flag);
    std::string_view value;
    if (!option->value.empty()) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Failure::message(arg + " needs a value");
      value = args[++i];
    }
    if (Status checked = check_text(*option, value); !checked) return checked.failure();
    if (Status applied = option->apply(parsed, value); !applied) return applied.failure();
  }
  // A build from a project file: what it needs may come from the file, and
  // is checked once the file is read.
  if (command->name == CommandName::kBuild && (positional.empty() || !parsed.project_file.empty())) {
    parsed.project_file_named = !parsed.project_file.empty();
    if (!parsed.project_file_named) parsed.project_file = text_path(kProjectFileName);
    if (!positional.empty()) command->take_positional(parsed, positional);
    return parsed;
  }
  for (std::size_t p = positional.size(); p < command->positional.size(); ++p) {
    if (!command->positional[p].empty()) return Failure::message(std::string(command->positional[p]) + " is missing");
  }
  command->take_positional(parsed, positional);
  return parsed;
}

std::optional<UsageError> missing_requirement(const ParsedCommand& command) {
  const CommandRow* const row = find_command(command.name);
  if (command.help || row == nullptr || !command.project_file.empty()) return std::nullopt;
  for (const Option& option : kOptions) {
    if (!(option.required & command_bit(row->name)) || option_given(command, option.flag)) continue;
    UsageError missing{std::string(option.flag) + " is missing", {}};
    // A forgotten program: the folder's programs say what to give.
    if (option.flag == "--exe" && !command.pack.app_dir.empty()) {
      missing.hint = program_hint(command.pack.app_dir, command.pack.walk, "");
    }
    return missing;
  }
  return std::nullopt;
}

Result<ParsedCommand> parse_command_line(const std::vector<std::string>& args, bool slash_question_is_help) {
  Result<ParsedCommand> parsed = parse_arguments(args, slash_question_is_help);
  if (!parsed) return parsed;
  if (const auto missing = missing_requirement(*parsed)) return Failure::message(missing->text);
  return parsed;
}

Status set_option(ParsedCommand& command, std::string_view flag, std::string_view value) {
  const CommandRow* const info = find_command(command.name);
  const Option* const option = info == nullptr ? nullptr : find_option(flag, command_bit(info->name));
  if (option == nullptr) return Failure::message("unknown option " + std::string(flag));
  if (!option->value.empty() && value.empty()) return Failure::message(std::string(flag) + " needs a value");
  if (Status checked = check_text(*option, value); !checked) return checked;
  return option->apply(command, value);
}

bool option_given(const ParsedCommand& command, std::string_view flag) {
  const CommandRow* const info = find_command(command.name);
  const Option* const option = info == nullptr ? nullptr : find_option(flag, command_bit(info->name));
  return option != nullptr &&
         std::find(command.given.begin(), command.given.end(), option->flag) != command.given.end();
}

std::string help_text(CommandName name) {
  const CommandRow* const command = find_command(name);
  if (command == nullptr) return overview();
  std::string text = "usage: twpack " + std::string(command->word) + " " + std::string(command->synopsis) + "\n\n" +
                     std::string(command->description);
  bool heading = false;
  for (const Option& option : kOptions) {
    if (!(option.commands & command_bit(command->name))) continue;
    if (!heading) text += "\n";
    heading = true;
    const std::string spelling = option_spelling(option);
    char line[512];
    std::snprintf(line, sizeof line, "  %-26s %s", spelling.c_str(), std::string(option.help).c_str());
    std::string trimmed = line;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    text += trimmed + "\n";
  }
  text += "\ntwpack " + std::string(twpack_version()) + "\n";
  return text;
}

std::string usage_hint(const std::vector<std::string>& args) {
  const CommandRow* const command = args.empty() ? nullptr : find_command(args[0]);
  return command ? "see 'twpack " + std::string(command->word) + " --help'" : "see 'twpack --help'";
}

}  // namespace twpack
