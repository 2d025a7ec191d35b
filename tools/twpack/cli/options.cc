#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <span>

#include "cli/nearest_word.h"
#include "copy/extract_folder_slot.h"
#include "copy/program_start_slot.h"
#include "host/path_text.h"
#include "text/decimal.h"
#include "text/utf.h"

#ifndef TWPACK_VERSION
#error "TWPACK_VERSION must name the project's version (set by the build)"
#endif

namespace twpack {
namespace {

namespace fs = std::filesystem;

// Which commands an option belongs to: one bit per command.
enum CommandBit : unsigned {
  kCreateBit = 1u << 0,
  kBuildBit = 1u << 1,
  kEmbedBit = 1u << 2,
  kListBit = 1u << 3,
  kVerifyBit = 1u << 4,
  kExtractBit = 1u << 5,
  kSubsystemBit = 1u << 6,
  kCacheBit = 1u << 7,
  kBrandBit = 1u << 8,
  kInitBit = 1u << 9,
};

struct CommandInfo {
  CommandName name;
  std::string_view word;  // as typed: "create"
  unsigned bit;
  std::string_view synopsis;  // after "twpack WORD"
  std::string_view summary;   // the overview's line
  std::string_view description;
  std::array<std::string_view, 2> positional;  // names of the positional arguments, in order ("" ends them)
  void (*take_positional)(ParsedCommand& command, const std::vector<std::string>& values);
};

constexpr std::array<CommandInfo, 10> kCommands = {{
    {CommandName::kBuild,
     "build",
     kBuildBit,
     "APP_DIR --exe RELATIVE_EXE -o OUT.exe [options]",
     "pack a folder into a launcher, with icon and version record",
     "Packs every file below APP_DIR and writes OUT.exe: a copy of the bare launcher (or of\n"
     "LAUNCHER.exe) carrying them as its TWPKG resource, which starts RELATIVE_EXE, with a\n"
     "version record of its own (none of the launcher's names). Sign OUT.exe afterwards.\n"
     "Without APP_DIR, or with --config FILE, the options not given come from a project file\n"
     "(twpack.toml in the current folder; 'twpack init' writes one): its keys are the options'\n"
     "names (folder, exe, output, icon, quality, ...), its paths relative to its own folder.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     }},
    {CommandName::kCreate,
     "create",
     kCreateBit,
     "APP_DIR --exe RELATIVE_EXE -o FILE [options]",
     "pack a folder into a package",
     "Packs every file below APP_DIR into FILE, a package the launcher carries.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     }},
    {CommandName::kEmbed,
     "embed",
     kEmbedBit,
     "LAUNCHER.exe PACKAGE -o OUT.exe [options]",
     "a launcher copy carrying PACKAGE as its TWPKG resource",
     "Writes OUT.exe: a copy of LAUNCHER.exe carrying PACKAGE as its TWPKG resource (RCDATA),\n"
     "replacing one it had. Its files override the built-in ones, and its program path\n"
     "replaces the built-in one. A signature LAUNCHER.exe carried is removed: sign OUT.exe\n"
     "afterwards. Without branding options the launcher's icon and version record stay.\n",
     {"LAUNCHER.exe", "PACKAGE"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.launcher = text_path(values[0]);
       command.package = text_path(values[1]);
     }},
    {CommandName::kSubsystem,
     "subsystem",
     kSubsystemBit,
     "LAUNCHER.exe -o OUT.exe [options]",
     "a launcher copy as a console or a windowed launcher",
     "Writes OUT.exe: a copy of LAUNCHER.exe whose image names the subsystem --subsystem gives\n"
     "(required): console, windows, or program for that of the program it starts, which build\n"
     "and embed choose by default.\n"
     "A console launcher waits for its program and ends with its exit status. A signature\n"
     "LAUNCHER.exe carried is removed: sign OUT.exe afterwards.\n",
     {"LAUNCHER.exe", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.launcher = text_path(values[0]); }},
    {CommandName::kBrand,
     "brand",
     kBrandBit,
     "LAUNCHER.exe -o OUT.exe [options]",
     "a launcher copy with an icon, a version record or a subsystem",
     "Writes OUT.exe: a copy of LAUNCHER.exe with the icon, the version record and the\n"
     "subsystem the options give (at least one), written as build writes them; its packages\n"
     "and build stamp stay. A signature LAUNCHER.exe carried is removed: sign OUT.exe afterwards.\n",
     {"LAUNCHER.exe", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.launcher = text_path(values[0]); }},
    {CommandName::kList,
     "list",
     kListBit,
     "FILE [--json]",
     "what a package or a launcher carries",
     "For a package file or a launcher (its compiled-in package and its TWPKG resource):\n"
     "the file and what it is, the executable path, then per entry: name, raw size,\n"
     "compressed size, digest; then the totals: files, raw and packed size, ratio.\n",
     {"FILE", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.file = text_path(values[0]); }},
    {CommandName::kVerify,
     "verify",
     kVerifyBit,
     "FILE",
     "check that the file can start what it carries",
     "Checks that a launcher (or a package file, as a launcher would carry it) can start its\n"
     "application: the whole image is there with nothing after it but a signature, the\n"
     "program path names one of its files, its names stand together in one folder, its\n"
     "image checksum (when it records one) matches its bytes, and every payload decodes\n"
     "to its MD5 digest. Says whether a launcher is signed (the\n"
     "signature is not checked). One line per problem; exit status 0 only when there is none.\n",
     {"FILE", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) { command.file = text_path(values[0]); }},
    {CommandName::kExtract,
     "extract",
     kExtractBit,
     "FILE DIR",
     "write the files as the launcher would",
     "Writes the files of a package file or a launcher (resource merged over the compiled-in\n"
     "package) below DIR, as the launcher would. Names that would leave DIR are refused.\n",
     {"FILE", "DIR"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.file = text_path(values[0]);
       command.directory = text_path(values[1]);
     }},
    {CommandName::kCache,
     "cache",
     kCacheBit,
     "prune DIR [--max-size N]",
     "keep a compression cache in bounds",
     "Removes the least recently used entries of the compression cache in DIR (made by\n"
     "create and build with --cache DIR) until the rest take at most N bytes.\n",
     {"prune", "DIR"},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.cache_action = values[0];
       command.directory = text_path(values[1]);
     }},
    {CommandName::kInit,
     "init",
     kInitBit,
     "APP_DIR [options]",
     "write a project file (twpack.toml) for build",
     "Writes a project file for 'twpack build': twpack.toml in the current folder, or FILE.\n"
     "It names APP_DIR, its program (its only .exe, or --exe), the output (the folder's name\n"
     "with .exe), the product and the extract folder (the folder's name), and lists the other\n"
     "keys commented out.\n"
     "Its paths are relative to its own folder. 'twpack build' beside it builds from it.\n",
     {"APP_DIR", ""},
     [](ParsedCommand& command, const std::vector<std::string>& values) {
       command.pack.app_dir = text_path(values[0]);
     }},
}};

// A whole number from `low` to `high`; std::nullopt for anything else.
std::optional<int> parse_int(std::string_view text, int low, int high) {
  if (text.size() > 9) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  if (!parsed || *parsed < static_cast<std::uint64_t>(low) || *parsed > static_cast<std::uint64_t>(high)) {
    return std::nullopt;
  }
  return static_cast<int>(*parsed);
}

// A whole number from 1 to 2^64-1, in decimal; std::nullopt for anything else.
std::optional<std::uint64_t> parse_stamp_value(std::string_view text) {
  if (text.size() > 20) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  if (parsed == std::uint64_t{0}) return std::nullopt;
  return parsed;
}

// A size in bytes: digits, perhaps followed by K, M or G (binary
// multiples); std::nullopt for anything else or past 2^62.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  unsigned shift = 0;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
    shift = text.back() == 'K' ? 10 : text.back() == 'M' ? 20 : 30;
    text.remove_suffix(1);
  }
  if (text.size() > 15) return std::nullopt;
  const auto parsed = portable::text::parse_decimal(text);
  if (!parsed || *parsed > (std::uint64_t{1} << (62 - shift))) return std::nullopt;
  return *parsed << shift;
}

Status set_version(std::string& field, std::string_view flag, std::string_view value) {
  if (Status checked = check_version_text(flag, value); !checked) return checked;
  field = value;
  return {};
}

Status set_subsystem_choice(ParsedCommand& command, std::string_view value) {
  if (value == "program") {
    command.subsystem = SubsystemChoice::kProgram;
  } else if (value == "console" || value == "windows") {
    command.subsystem = value == "console" ? SubsystemChoice::kConsole : SubsystemChoice::kWindows;
  } else {
    return Failure::message("--subsystem must be console, windows or program: " + std::string(value));
  }
  command.subsystem_given = true;
  return {};
}

// One option: its spellings, its value's name (empty for a switch), the
// commands that take it and those that need it, its help line, and what it
// sets. `apply` gets a non-empty value (the parser refuses an empty one). A
// repeatable option may be given more than once, each value in turn.
struct Option {
  std::string_view flag;
  std::string_view alias;
  std::string_view value;
  unsigned commands;
  unsigned required;
  std::string_view help;
  Status (*apply)(ParsedCommand& command, std::string_view value);
  bool repeatable = false;
};

constexpr unsigned kPack = kCreateBit | kBuildBit;
constexpr unsigned kBranded = kBuildBit | kEmbedBit | kBrandBit;

constexpr std::array<Option, 33> kOptions = {{
    {"--exe", "", "RELATIVE_EXE", kPack | kInitBit, kPack, "the program to start, relative to APP_DIR",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.pack.executable = v;
       return {};
     }},
    {"-o", "--output", "FILE", kCreateBit, kCreateBit, "the package to write (replaced only when packing succeeds)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.pack.output = text_path(v);
       return {};
     }},
    {"-o", "--output", "OUT.exe", kBuildBit, kBuildBit, "the launcher to write (replaced only when all succeeds)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.pack.output = text_path(v);
       return {};
     }},
    {"-o", "--output", "OUT.exe", kEmbedBit | kSubsystemBit | kBrandBit, kEmbedBit | kSubsystemBit | kBrandBit,
     "the launcher to write (replaced only when all succeeds)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.output = text_path(v);
       return {};
     }},
    {"-o", "--output", "FILE", kInitBit, 0, "the project file to write (default: twpack.toml)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.output = text_path(v);
       return {};
     }},
    {"--force", "", "", kInitBit, 0, "replace the project file when there is one",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.force = true;
       return {};
     }},
    {"--config", "", "FILE", kBuildBit, 0,
     "the project file to read (default: twpack.toml, when APP_DIR is not given); options given override its keys",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.project_file = text_path(v);
       return {};
     }},
    {"--stub", "", "LAUNCHER.exe", kBuildBit, 0, "the launcher to copy (default: portable_bare.exe beside twpack)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.stub = text_path(v);
       return {};
     }},
    {"--quality", "", "Q", kPack, 0, "Brotli quality, 0 to 11 (default 11)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       const auto number = parse_int(v, kLowestQuality, kHighestQuality);
       if (!number) return quality_out_of_range(v);
       c.pack.quality = *number;
       return {};
     }},
    {"--window", "", "W", kPack, 0, "Brotli window bits, 10 to 24 (default 24)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       const auto number = parse_int(v, kSmallestWindow, kLargestWindow);
       if (!number) return window_out_of_range(v);
       c.pack.window = *number;
       return {};
     }},
    {"--jobs", "", "N", kPack, 0, "compression threads, 1 to 256 (default: one per processor twpack may use)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       const auto number = parse_int(v, 1, 256);
       if (!number) return Failure::message("--jobs must be between 1 and 256: " + std::string(v));
       c.pack.jobs = static_cast<unsigned>(*number);
       return {};
     }},
    {"--cache", "", "DIR", kPack, 0, "keep compressed files in DIR and take them from there when unchanged",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.pack.cache = text_path(v);
       return {};
     }},
    {"--max-size", "", "N", kCacheBit, 0, "the most the entries left may take: bytes, or with K, M or G (default 2G)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       const auto size = parse_size(v);
       if (!size) {
         return Failure::message("--max-size must be a number of bytes, perhaps with K, M or G: " + std::string(v));
       }
       c.max_size = *size;
       return {};
     }},
    {"--quiet", "-q", "", kPack | kEmbedBit, 0, "no progress line, no line saying what was made",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.quiet = true;
       return {};
     }},
    {"--skip-special", "", "", kPack, 0,
     "leave out FIFOs, sockets, devices, dangling links and link loops (default: refuse them)",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.pack.walk.skip_special = true;
       return {};
     }},
    {"--follow-links", "", "", kPack, 0,
     "pack what links point to, outside APP_DIR and folders too (default: only links to files inside)",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.pack.walk.follow_links = true;
       return {};
     }},
    {"--icon", "", "FILE.ico", kBranded, 0,
     "the icon (or a PNG; one over 256 pixels is scaled down): replaces the launcher's icon and all its images",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.branding.icon = text_path(v);
       return {};
     }},
    {"--product-name", "", "TEXT", kBranded, 0,
     "the version record's texts (OriginalFilename: OUT.exe's name; by default the product name and the description "
     "are its stem, the versions 0.0.0.0, and one version given alone stands for both; a version is two to four "
     "numbers, 1.2 being 1.2.0.0)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.branding.product_name = v;
       return {};
     }},
    {"--company", "", "TEXT", kBranded, 0, "",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.branding.company = v;
       return {};
     }},
    {"--description", "", "TEXT", kBranded, 0, "",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.branding.description = v;
       return {};
     }},
    {"--file-version", "", "A.B.C.D", kBranded, 0, "",
     [](ParsedCommand& c, std::string_view v) { return set_version(c.branding.file_version, "--file-version", v); }},
    {"--product-version", "", "A.B.C.D", kBranded, 0, "",
     [](ParsedCommand& c, std::string_view v) {
       return set_version(c.branding.product_version, "--product-version", v);
     }},
    {"--copyright", "", "TEXT", kBranded, 0, "",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.branding.copyright = v;
       return {};
     }},
    {"--extract-folder", "", "NAME", kBranded, 0,
     "where the application's files go: \"Company/Product\" gives %LOCALAPPDATA%\\Company\\Product\\{build stamp} "
     "for every copy, however renamed (default: a folder named after the file)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       if (Status checked = check_extract_folder_option(v); !checked) return checked;
       c.branding.extract_folder = v;
       return {};
     }},
    {"--arg", "", "TEXT", kBranded, 0,
     "an argument the program gets before the customer's (repeat it for more, in order): {folder} stands for "
     "the folder the files unpack into, {{ and }} for a brace",
     [](ParsedCommand& c, std::string_view v) -> Status {
       if (Status checked = check_program_argument_option(v); !checked) return checked;
       c.branding.program_args.emplace_back(v);
       return {};
     },
     true},
    {"--working-folder", "", "KIND", kBranded, 0,
     "where the program starts: caller, the folder the launcher was started in (the default), or program, the "
     "program's own folder",
     [](ParsedCommand& c, std::string_view v) -> Status {
       if (v != "caller" && v != "program") {
         return Failure::message("--working-folder must be caller or program: " + std::string(v));
       }
       c.branding.working_folder =
           v == "program" ? portable::launcher::WorkingFolder::kProgram : portable::launcher::WorkingFolder::kCaller;
       return {};
     }},
    {"--no-name-rules", "", "", kBranded, 0,
     "the program gets the customer's arguments alone: no --install or --quick_support and no customer mode from "
     "the file's name (default: the name rules apply)",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.branding.no_name_rules = true;
       return {};
     }},
    {"--build-stamp", "", "N", kBuildBit | kEmbedBit, 0,
     "the output's build stamp, 1 to 2^64-1 (default: derived from the packages the output carries)",
     [](ParsedCommand& c, std::string_view v) -> Status {
       c.build_stamp = parse_stamp_value(v);
       if (!c.build_stamp) {
         return Failure::message("--build-stamp must be a whole number from 1 to 18446744073709551615: " +
                                 std::string(v));
       }
        return {};
      }},
    {"--subsystem", "", "KIND", kBuildBit | kEmbedBit, 0,
     "console or windows: a console or a windowed launcher; program: as the program to start is (the default)",
     set_subsystem_choice},
    {"--subsystem", "", "KIND", kSubsystemBit, kSubsystemBit,
     "console or windows: a console or a windowed launcher; program: as the program it starts is",
     set_subsystem_choice},
    {"--subsystem", "", "KIND", kBrandBit, 0,
     "console or windows: a console or a windowed launcher; program: as the program it starts is (default: the "
     "launcher's)",
     set_subsystem_choice},
    {"--json", "", "", kListBit, 0, "the listing as one JSON object",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.json = true;
       return {};
     }},
    // Taken before any other parsing (see wants_help); listed for the help.
    {"--help", "-h", "",
     kPack | kEmbedBit | kListBit | kVerifyBit | kExtractBit | kSubsystemBit | kBrandBit | kCacheBit | kInitBit, 0,
     "this help",
     [](ParsedCommand& c, std::string_view) -> Status {
       c.help = true;
       return {};
     }},
}};

// Texts go into the version record as UTF-16: nothing is replaced in
// silence. Fails with "{flag} is not valid UTF-8 (or UTF-16) text".
Status check_text(const Option& option, std::string_view value) {
  if (option.value == "TEXT" && !portable::text::is_valid_utf8(value)) {
    return Failure::message(std::string(option.flag) + " is not valid UTF-8 (or UTF-16) text");
  }
  return {};
}

const CommandInfo* find_command(std::string_view word) {
  for (const CommandInfo& info : kCommands) {
    if (info.word == word) return &info;
  }
  return nullptr;
}

const CommandInfo* find_command(CommandName name) {
  for (const CommandInfo& info : kCommands) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// The row of `command` spelt `arg`; nullptr when it has none.
const Option* find_option(std::string_view arg, unsigned command) {
  for (const Option& option : kOptions) {
    if ((option.commands & command) && (arg == option.flag || (!option.alias.empty() && arg == option.alias))) {
      return &option;
    }
  }
  return nullptr;
}

bool is_help(std::string_view arg, bool slash_question_is_help) {
  return arg == "--help" || arg == "-h" || (slash_question_is_help && arg == "/?");
}

bool wants_help(const std::vector<std::string>& args, bool slash_question_is_help) {
  return std::any_of(args.begin() + 1, args.end(),
                     [&](const std::string& arg) { return is_help(arg, slash_question_is_help); });
}

// "; did you mean {word}?" for the word of `known` nearest to `given`; empty
// when none is close.
std::string did_you_mean(std::string_view given, std::span<const std::string_view> known) {
  const auto nearest = nearest_word(given, known);
  return nearest ? "; did you mean " + std::string(*nearest) + "?" : std::string();
}

std::string unknown_command(const std::string& word) {
  std::vector<std::string_view> known;
  for (const CommandInfo& info : kCommands) known.push_back(info.word);
  known.insert(known.end(), {"--help", "--version"});
  return "unknown command " + word + did_you_mean(word, known);
}

std::string unknown_option(const std::string& arg, unsigned command) {
  std::vector<std::string_view> known;
  for (const Option& option : kOptions) {
    if (!(option.commands & command)) continue;
    known.push_back(option.flag);
    if (!option.alias.empty()) known.push_back(option.alias);
  }
  return "unknown option " + arg + did_you_mean(arg, known);
}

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
  for (const CommandInfo& info : kCommands) {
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

std::string_view twpack_version() { return TWPACK_VERSION; }

Result<ParsedCommand> parse_command_line(const std::vector<std::string>& args, bool slash_question_is_help) {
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
  const CommandInfo* const command = find_command(args[0]);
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
    const Option* const option = find_option(arg, command->bit);
    if (option == nullptr) {
      if (!arg.empty() && arg[0] == '-') return Failure::message(unknown_option(arg, command->bit));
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
  for (const Option& option : kOptions) {
    if ((option.required & command->bit) && !seen.contains(&option)) {
      return Failure::message(std::string(option.flag) + " is missing");
    }
  }
  command->take_positional(parsed, positional);
  return parsed;
}

Status set_option(ParsedCommand& command, std::string_view flag, std::string_view value) {
  const CommandInfo* const info = find_command(command.name);
  const Option* const option = info == nullptr ? nullptr : find_option(flag, info->bit);
  if (option == nullptr) return Failure::message("unknown option " + std::string(flag));
  if (!option->value.empty() && value.empty()) return Failure::message(std::string(flag) + " needs a value");
  if (Status checked = check_text(*option, value); !checked) return checked;
  return option->apply(command, value);
}

bool option_given(const ParsedCommand& command, std::string_view flag) {
  const CommandInfo* const info = find_command(command.name);
  const Option* const option = info == nullptr ? nullptr : find_option(flag, info->bit);
  return option != nullptr &&
         std::find(command.given.begin(), command.given.end(), option->flag) != command.given.end();
}

std::string help_text(CommandName name) {
  const CommandInfo* const command = find_command(name);
  if (command == nullptr) return overview();
  std::string text = "usage: twpack " + std::string(command->word) + " " + std::string(command->synopsis) + "\n\n" +
                     std::string(command->description);
  bool heading = false;
  for (const Option& option : kOptions) {
    if (!(option.commands & command->bit)) continue;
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
  const CommandInfo* const command = args.empty() ? nullptr : find_command(args[0]);
  return command ? "see 'twpack " + std::string(command->word) + " --help'" : "see 'twpack --help'";
}

}  // namespace twpack
