// twpack: makes, embeds and inspects the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed (for verify: an entry does
// not match), 2 the command line was wrong.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "create_package.h"
#include "embed.h"
#include "inspect.h"
#include "path_text.h"
#include "failure.h"
#include "text/utf.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kOverview[] =
    "usage: twpack COMMAND [ARGUMENTS]\n"
    "\n"
    "  build APP_DIR --exe RELATIVE_EXE -o OUT.exe  pack a folder into a launcher, with icon and version record\n"
    "  create APP_DIR --exe RELATIVE_EXE -o FILE   pack a folder into a package\n"
    "  embed LAUNCHER.exe PACKAGE -o OUT.exe       a launcher copy carrying PACKAGE as its TWPKG resource\n"
    "  list FILE [--json]                          what a package or a launcher carries\n"
    "  verify FILE                                 decode every payload and check its digest\n"
    "  extract FILE DIR                            write the files as the launcher would\n"
    "\n"
    "'twpack COMMAND --help' describes one command.\n"
    "Exit status: 0 success, 1 failure (verify: a bad entry), 2 wrong command line.\n";

constexpr char kCreateHelp[] =
    "usage: twpack create APP_DIR --exe RELATIVE_EXE -o FILE [--quality Q] [--window W] [--jobs N] [--quiet]\n"
    "\n"
    "Packs every file below APP_DIR into FILE, a package the launcher carries.\n"
    "  --exe RELATIVE_EXE  the program to start, relative to APP_DIR\n"
    "  -o FILE             the package to write (replaced only when packing succeeds)\n"
    "  --quality Q         Brotli quality, 0 to 11 (default 11)\n"
    "  --window W          Brotli window bits, 10 to 24 (default 24)\n"
    "  --jobs N            compression threads (default: one per core)\n"
    "  --quiet             no progress line (there is none when standard error is not a terminal)\n";

#define TWPACK_BRANDING_HELP \
  "  --icon FILE.ico         the icon: replaces the launcher's icon and all its images\n" \
  "  --product-name TEXT     the version record's texts (OriginalFilename: OUT.exe's name;\n" \
  "                          product name and description default to its stem, versions to 0.0.0.0)\n" \
  "  --company TEXT\n" \
  "  --description TEXT\n" \
  "  --file-version A.B.C.D\n" \
  "  --product-version A.B.C.D\n" \
  "  --copyright TEXT\n"

constexpr char kBuildHelp[] =
    "usage: twpack build APP_DIR --exe RELATIVE_EXE -o OUT.exe [--stub LAUNCHER.exe] [--quality Q] [--window W]\n"
    "                    [--jobs N] [--quiet] [branding options]\n"
    "\n"
    "Packs every file below APP_DIR and writes OUT.exe: a copy of the bare launcher (or of\n"
    "LAUNCHER.exe) carrying them as its TWPKG resource, which starts RELATIVE_EXE.\n"
    "  --stub LAUNCHER.exe     the launcher to copy (default: portable_bare.exe beside twpack)\n"
    "  --exe, --quality, --window, --jobs, --quiet   as for create\n"
    TWPACK_BRANDING_HELP
    "Sign OUT.exe afterwards.\n";

constexpr char kEmbedHelp[] =
    "usage: twpack embed LAUNCHER.exe PACKAGE -o OUT.exe [branding options]\n"
    "\n"
    "Writes OUT.exe: a copy of LAUNCHER.exe carrying PACKAGE as its TWPKG resource (RCDATA),\n"
    "replacing one it had. Its files override the built-in ones, and its program path\n"
    "replaces the built-in one. A signature LAUNCHER.exe carried is removed: sign OUT.exe\n"
    "afterwards. Without branding options the launcher's icon and version record stay.\n"
    TWPACK_BRANDING_HELP;

constexpr char kListHelp[] =
    "usage: twpack list FILE [--json]\n"
    "\n"
    "For a package file or a launcher (its compiled-in package and its TWPKG resource):\n"
    "the executable path, then per entry: name, raw size, compressed size, digest.\n";

constexpr char kVerifyHelp[] =
    "usage: twpack verify FILE\n"
    "\n"
    "Decodes every payload of a package file or a launcher and checks its MD5 digest.\n"
    "Prints one line per bad entry; exit status 0 only when all match.\n";

constexpr char kExtractHelp[] =
    "usage: twpack extract FILE DIR\n"
    "\n"
    "Writes the files of a package file or a launcher (resource merged over the compiled-in\n"
    "package) below DIR, as the launcher would. Names that would leave DIR are refused.\n";

using twpack::Failure;
using twpack::Result;
using twpack::Status;
using twpack::text_path;
using Arguments = std::vector<std::string>;

int usage_error(const std::string& message, const char* help) {
  std::fprintf(stderr, "twpack: %s\n%s", message.c_str(), help);
  return kUsage;
}

int report_failure(const Failure& failure) {
  std::fprintf(stderr, "twpack: error: %s\n", failure.text().c_str());
  return kFailed;
}

bool parse_int(std::string_view text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

bool wants_help(const Arguments& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Looks at the option args[i]: false when it is none of the taker's options,
// true when it took it (and its value, advancing i). Fails with the usage
// error for a missing or bad value.
using OptionTaker = std::function<Result<bool>(const Arguments& args, std::size_t& i)>;

// The value after args[i], advancing i. Fails when there is none.
Result<std::string> take_value(const Arguments& args, std::size_t& i) {
  if (i + 1 >= args.size()) return Failure::message(args[i] + " needs a value");
  return args[++i];
}

// The positional arguments of `args`, at most `most` of them, after
// `take_option` has taken its options. Fails with the usage error: a value
// missing or bad, an unknown option, or one positional argument too many.
Result<Arguments> positional_arguments(const Arguments& args, const OptionTaker& take_option,
                                       std::size_t most = SIZE_MAX) {
  Arguments positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Result<bool> taken = take_option(args, i);
    if (!taken) return taken.failure();
    if (*taken) continue;
    if (!arg.empty() && arg[0] == '-') return Failure::message("unknown option " + arg);
    if (positional.size() == most) return Failure::message("unexpected argument " + arg);
    positional.push_back(arg);
  }
  return positional;
}

Result<bool> no_option(const Arguments&, std::size_t&) { return false; }

// "-o" and "--output", into `output`.
Result<bool> take_output(const Arguments& args, std::size_t& i, std::string& output) {
  if (args[i] != "-o" && args[i] != "--output") return false;
  Result<std::string> value = take_value(args, i);
  if (!value) return value.failure();
  output = std::move(value).value();
  return true;
}

// The options create and build share.
Result<bool> take_pack_option(const Arguments& args, std::size_t& i, twpack::CreateOptions& options, bool& quiet) {
  const std::string& arg = args[i];
  if (arg == "--quiet" || arg == "-q") {
    quiet = true;
    return true;
  }
  if (arg != "--exe" && arg != "-o" && arg != "--output" && arg != "--quality" && arg != "--window" &&
      arg != "--jobs") {
    return false;
  }
  const Result<std::string> value = take_value(args, i);
  if (!value) return value.failure();
  int number = 0;
  if (arg == "--exe") {
    options.executable = *value;
  } else if (arg == "-o" || arg == "--output") {
    options.output = text_path(*value);
  } else if (arg == "--quality") {
    if (!parse_int(*value, 0, 11, number)) return Failure::message("--quality must be between 0 and 11");
    options.quality = number;
  } else if (arg == "--window") {
    if (!parse_int(*value, 10, 24, number)) return Failure::message("--window must be between 10 and 24");
    options.window = number;
  } else {
    if (!parse_int(*value, 1, 256, number)) return Failure::message("--jobs must be between 1 and 256");
    options.jobs = static_cast<unsigned>(number);
  }
  return true;
}

// The branding options of embed and build.
Result<bool> take_branding_option(const Arguments& args, std::size_t& i, twpack::Branding& branding) {
  const std::string& arg = args[i];
  std::string* const field = arg == "--product-name"      ? &branding.product_name
                             : arg == "--company"         ? &branding.company
                             : arg == "--description"     ? &branding.description
                             : arg == "--file-version"    ? &branding.file_version
                             : arg == "--product-version" ? &branding.product_version
                             : arg == "--copyright"       ? &branding.copyright
                                                          : nullptr;
  if (field == nullptr && arg != "--icon") return false;
  Result<std::string> value = take_value(args, i);
  if (!value) return value.failure();
  if (field == nullptr) {
    branding.icon = text_path(*value);
    return true;
  }
  if ((field == &branding.file_version || field == &branding.product_version) && !twpack::parse_version(*value)) {
    return Failure::message(arg + " must be four numbers a.b.c.d, each up to 65535: " + *value);
  }
  if (value->empty()) return Failure::message(arg + " needs a value");
  *field = std::move(value).value();
  return true;
}

// Prints what a command notes (one line each) and its outcome.
int finish(const std::string& notes, const Status& done) {
  std::fputs(notes.c_str(), stderr);
  return done ? 0 : report_failure(done.failure());
}

// The arguments of create and of build (which also takes --stub and the
// branding options).
struct PackArguments {
  twpack::CreateOptions options;
  twpack::Branding branding;
  fs::path stub;
};

// Parses create's (`build` false) or build's arguments into `parsed`.
// Returns std::nullopt, or the exit status after printing a usage error.
std::optional<int> parse_pack_arguments(const Arguments& args, bool build, PackArguments& parsed) {
  const char* const help = build ? kBuildHelp : kCreateHelp;
  bool quiet = false;
  std::string stub;
  const auto positional = positional_arguments(
      args,
      [&](const Arguments& args, std::size_t& i) -> Result<bool> {
        Result<bool> taken = take_pack_option(args, i, parsed.options, quiet);
        if (!taken || *taken || !build) return taken;
        taken = take_branding_option(args, i, parsed.branding);
        if (!taken || *taken || args[i] != "--stub") return taken;
        Result<std::string> value = take_value(args, i);
        if (!value) return value.failure();
        parsed.stub = text_path(*value);
        return true;
      },
      1);
  if (!positional) return usage_error(positional.failure().text(), help);
  if (positional->empty()) return usage_error("APP_DIR is missing", help);
  parsed.options.app_dir = text_path(positional->front());
  if (parsed.options.executable.empty()) return usage_error("--exe is missing", help);
  if (parsed.options.output.empty()) return usage_error("-o is missing", help);
  parsed.options.progress = !quiet && isatty(2);
  return std::nullopt;
}

int run_create(const Arguments& args) {
  PackArguments parsed;
  if (const auto usage = parse_pack_arguments(args, false, parsed)) return *usage;
  const Status created = twpack::create_package(parsed.options);
  return created ? 0 : report_failure(created.failure());
}

int run_embed(const Arguments& args) {
  std::string output;
  twpack::Branding branding;
  const auto positional = positional_arguments(args, [&](const Arguments& args, std::size_t& i) -> Result<bool> {
    const Result<bool> taken = take_branding_option(args, i, branding);
    if (!taken || *taken) return taken;
    return take_output(args, i, output);
  });
  if (!positional) return usage_error(positional.failure().text(), kEmbedHelp);
  if (positional->size() != 2 || output.empty()) {
    return usage_error("expects LAUNCHER.exe PACKAGE -o OUT.exe", kEmbedHelp);
  }
  std::string notes;
  const Status embedded =
      twpack::embed_package(text_path((*positional)[0]), text_path((*positional)[1]), text_path(output), branding, notes);
  return finish(notes, embedded);
}

int run_build(const Arguments& args) {
  PackArguments parsed;
  if (const auto usage = parse_pack_arguments(args, true, parsed)) return *usage;
  twpack::CreateOptions& options = parsed.options;
  // The output never keeps the launcher's own names.
  parsed.branding.own_version_record = true;
  const fs::path stub = parsed.stub.empty() ? twpack::windows_build_file("portable_bare.exe") : parsed.stub;

  // Everything that can be checked before packing is.
  if (const Status branding = twpack::check_branding(parsed.branding); !branding) {
    return report_failure(branding.failure());
  }
  std::error_code exists_error;
  if (!fs::is_regular_file(stub, exists_error)) {
    return report_failure(Failure::message("launcher not found: " + twpack::path_text(stub)));
  }
  if (const Status launcher = twpack::check_launcher(stub); !launcher) return report_failure(launcher.failure());

  const fs::path launcher_output = options.output;
  options.output += ".twpack-package";
  std::string notes;
  Status built = twpack::create_package(options);
  if (built) built = twpack::embed_package(stub, options.output, launcher_output, parsed.branding, notes);
  std::error_code ignored;
  fs::remove(options.output, ignored);
  return finish(notes, built);
}

// list and verify: reads the one FILE of `positional` (or prints the usage
// error against `help`) and hands its packages to `use`, which returns the
// exit status. A file that cannot be read fails with its message.
int with_file_packages(const Result<Arguments>& positional, const char* help,
                       const std::function<int(const std::vector<twpack::NamedPackage>&)>& use) {
  if (!positional) return usage_error(positional.failure().text(), help);
  if (positional->size() != 1) return usage_error("expects one FILE", help);
  // `carried` holds the bytes the packages point into.
  const Result<twpack::CarriedPackages> carried = twpack::load_carried(text_path(positional->front()));
  if (!carried) return report_failure(carried.failure());
  const auto packages = twpack::read_carried(*carried);
  if (!packages) return report_failure(packages.failure());
  return use(*packages);
}

int run_list(const Arguments& args) {
  bool json = false;
  const auto positional = positional_arguments(args, [&json](const Arguments& args, std::size_t& i) -> Result<bool> {
    if (args[i] != "--json") return false;
    json = true;
    return true;
  });
  return with_file_packages(positional, kListHelp, [json](const std::vector<twpack::NamedPackage>& packages) {
    std::fputs(twpack::list_packages(packages, json).c_str(), stdout);
    return 0;
  });
}

int run_verify(const Arguments& args) {
  return with_file_packages(positional_arguments(args, no_option), kVerifyHelp,
                            [](const std::vector<twpack::NamedPackage>& packages) {
                              const std::string problems = twpack::verify_packages(packages);
                              std::fputs(problems.c_str(), stdout);
                              return problems.empty() ? 0 : kFailed;
                            });
}

int run_extract(const Arguments& args) {
  const auto positional = positional_arguments(args, no_option);
  if (!positional) return usage_error(positional.failure().text(), kExtractHelp);
  if (positional->size() != 2) return usage_error("expects FILE DIR", kExtractHelp);
  const auto carried = twpack::load_carried(text_path((*positional)[0]));
  if (!carried) return report_failure(carried.failure());
  const Status extracted = twpack::extract_packages(*carried, text_path((*positional)[1]));
  if (extracted) return 0;
  // One line per problem, printed as they are.
  std::fputs(extracted.failure().text().c_str(), stderr);
  return kFailed;
}

// The commands, each with the text its --help prints.
struct Command {
  std::string_view name;
  const char* help;
  int (*run)(const Arguments& args);
};
constexpr Command kCommands[] = {
    {"create", kCreateHelp, run_create}, {"build", kBuildHelp, run_build},   {"embed", kEmbedHelp, run_embed},
    {"list", kListHelp, run_list},       {"verify", kVerifyHelp, run_verify}, {"extract", kExtractHelp, run_extract},
};

int run(std::vector<std::string> args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kOverview, args.empty() ? stderr : stdout);
    return args.empty() ? kUsage : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  for (const Command& known : kCommands) {
    if (command != known.name) continue;
    if (wants_help(args)) return std::fputs(known.help, stdout), 0;
    return known.run(args);
  }
  return usage_error("unknown command " + command, kOverview);
}

}  // namespace

#ifdef _WIN32
// Windows hands arguments over as UTF-16; everything inside is UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(portable::text::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return run(std::move(args));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
