// twpack: makes, embeds and inspects the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed (for verify: an entry does
// not match), 2 the command line was wrong.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
  "  --product-name TEXT     these write a new version record (OriginalFilename: OUT.exe's name)\n" \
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
    "Outside Windows the resources are written by the Windows build of twpack under wine.\n"
    "Sign OUT.exe afterwards.\n";

constexpr char kEmbedHelp[] =
    "usage: twpack embed LAUNCHER.exe PACKAGE -o OUT.exe [branding options]\n"
    "\n"
    "Writes OUT.exe: a copy of LAUNCHER.exe carrying PACKAGE as its TWPKG resource (RCDATA),\n"
    "replacing one it had. Its files override the built-in ones, and its program path\n"
    "replaces the built-in one. Outside Windows this runs the Windows build of twpack under\n"
    "wine (found beside this build, or named by TWPACK_WINDOWS). A signature LAUNCHER.exe\n"
    "carried is removed: sign OUT.exe afterwards.\n"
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

int usage_error(const std::string& message, const char* help) {
  std::fprintf(stderr, "twpack: %s\n%s", message.c_str(), help);
  return kUsage;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "twpack: error: %s\n", message.c_str());
  return kFailed;
}

fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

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

bool wants_help(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Splits arguments into positional ones and "-o"; any other option is an error.
bool split_arguments(const std::vector<std::string>& args, std::vector<std::string>& positional, std::string* output,
                     bool* json, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (output != nullptr && (arg == "-o" || arg == "--output")) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      *output = args[++i];
    } else if (json != nullptr && arg == "--json") {
      *json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  return true;
}

// What a command-line option did: not one of the group, taken (with its
// value), or a bad value or missing value (`error` says which).
enum class Taken { kNo, kYes, kError };

// The value after args[i], advancing i; false when there is none.
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string& value, std::string& error) {
  if (i + 1 >= args.size()) {
    error = args[i] + " needs a value";
    return false;
  }
  value = args[++i];
  return true;
}

// The options create and build share.
Taken take_pack_option(const std::vector<std::string>& args, std::size_t& i, twpack::CreateOptions& options,
                       bool& quiet, std::string& error) {
  const std::string& arg = args[i];
  if (arg == "--quiet" || arg == "-q") {
    quiet = true;
    return Taken::kYes;
  }
  if (arg != "--exe" && arg != "-o" && arg != "--output" && arg != "--quality" && arg != "--window" &&
      arg != "--jobs") {
    return Taken::kNo;
  }
  std::string value;
  if (!take_value(args, i, value, error)) return Taken::kError;
  int number = 0;
  if (arg == "--exe") {
    options.executable = value;
  } else if (arg == "-o" || arg == "--output") {
    options.output = to_path(value);
  } else if (arg == "--quality") {
    if (!parse_int(value, 0, 11, number)) return error = "--quality must be between 0 and 11", Taken::kError;
    options.quality = number;
  } else if (arg == "--window") {
    if (!parse_int(value, 10, 24, number)) return error = "--window must be between 10 and 24", Taken::kError;
    options.window = number;
  } else {
    if (!parse_int(value, 1, 256, number)) return error = "--jobs must be between 1 and 256", Taken::kError;
    options.jobs = static_cast<unsigned>(number);
  }
  return Taken::kYes;
}

// The branding options of embed and build.
Taken take_branding_option(const std::vector<std::string>& args, std::size_t& i, twpack::Branding& branding,
                           std::string& error) {
  const std::string& arg = args[i];
  std::string* const field = arg == "--product-name"      ? &branding.product_name
                             : arg == "--company"         ? &branding.company
                             : arg == "--description"     ? &branding.description
                             : arg == "--file-version"    ? &branding.file_version
                             : arg == "--product-version" ? &branding.product_version
                             : arg == "--copyright"       ? &branding.copyright
                                                          : nullptr;
  if (field == nullptr && arg != "--icon") return Taken::kNo;
  std::string value;
  if (!take_value(args, i, value, error)) return Taken::kError;
  if (field == nullptr) {
    branding.icon = to_path(value);
    return Taken::kYes;
  }
  if ((field == &branding.file_version || field == &branding.product_version) && !twpack::parse_version(value)) {
    error = arg + " must be four numbers a.b.c.d, each up to 65535: " + value;
    return Taken::kError;
  }
  if (value.empty()) return error = arg + " needs a value", Taken::kError;
  *field = value;
  return Taken::kYes;
}

// Prints what a command notes (one line each) and its outcome.
int finish(const std::string& notes, const std::string& error) {
  std::fputs(notes.c_str(), stderr);
  return error.empty() ? 0 : failure(error);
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
std::optional<int> parse_pack_arguments(const std::vector<std::string>& args, bool build, PackArguments& parsed) {
  const char* const help = build ? kBuildHelp : kCreateHelp;
  bool have_dir = false, quiet = false;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    Taken taken = take_pack_option(args, i, parsed.options, quiet, error);
    if (taken == Taken::kNo && build) taken = take_branding_option(args, i, parsed.branding, error);
    if (taken == Taken::kError) return usage_error(error, help);
    if (taken == Taken::kYes) continue;
    if (build && arg == "--stub") {
      std::string value;
      if (!take_value(args, i, value, error)) return usage_error(error, help);
      parsed.stub = to_path(value);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg, help);
    } else if (have_dir) {
      return usage_error("unexpected argument " + arg, help);
    } else {
      parsed.options.app_dir = to_path(arg);
      have_dir = true;
    }
  }
  if (!have_dir) return usage_error("APP_DIR is missing", help);
  if (parsed.options.executable.empty()) return usage_error("--exe is missing", help);
  if (parsed.options.output.empty()) return usage_error("-o is missing", help);
  parsed.options.progress = !quiet && isatty(2);
  return std::nullopt;
}

int run_create(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kCreateHelp, stdout), 0;
  PackArguments parsed;
  if (const auto usage = parse_pack_arguments(args, false, parsed)) return *usage;
  const std::string error = twpack::create_package(parsed.options);
  return error.empty() ? 0 : failure(error);
}

int run_embed(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kEmbedHelp, stdout), 0;
  std::vector<std::string> positional;
  std::string output, error;
  twpack::Branding branding;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Taken taken = take_branding_option(args, i, branding, error);
    if (taken == Taken::kError) return usage_error(error, kEmbedHelp);
    if (taken == Taken::kYes) continue;
    if (arg == "-o" || arg == "--output") {
      if (!take_value(args, i, output, error)) return usage_error(error, kEmbedHelp);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg, kEmbedHelp);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || output.empty()) return usage_error("expects LAUNCHER.exe PACKAGE -o OUT.exe", kEmbedHelp);
  std::string notes;
  error = twpack::embed_package(to_path(positional[0]), to_path(positional[1]), to_path(output), branding, notes);
  return finish(notes, error);
}

int run_build(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kBuildHelp, stdout), 0;
  PackArguments parsed;
  if (const auto usage = parse_pack_arguments(args, true, parsed)) return *usage;
  twpack::CreateOptions& options = parsed.options;
  const fs::path stub = parsed.stub.empty() ? twpack::windows_build_file("portable_bare.exe") : parsed.stub;

  // Everything that can be checked before packing is.
  if (std::string branding_error = twpack::check_branding(parsed.branding); !branding_error.empty()) {
    return failure(branding_error);
  }
  std::error_code exists_error;
  if (!fs::is_regular_file(stub, exists_error)) return failure("launcher not found: " + twpack::path_text(stub));

  const fs::path launcher_output = options.output;
  options.output += ".twpack-package";
  std::string notes;
  std::string error = twpack::create_package(options);
  if (error.empty()) error = twpack::embed_package(stub, options.output, launcher_output, parsed.branding, notes);
  std::error_code ignored;
  fs::remove(options.output, ignored);
  return finish(notes, error);
}

// Loads and reads FILE for list and verify; prints the error itself.
std::optional<std::vector<twpack::NamedPackage>> read_file_packages(const std::string& file,
                                                                    twpack::CarriedPackages& carried) {
  auto loaded = twpack::load_carried(to_path(file));
  if (auto* error = std::get_if<std::string>(&loaded)) {
    failure(*error);
    return std::nullopt;
  }
  carried = std::move(std::get<twpack::CarriedPackages>(loaded));
  auto read = twpack::read_carried(carried);
  if (auto* error = std::get_if<std::string>(&read)) {
    failure(*error);
    return std::nullopt;
  }
  return std::move(std::get<std::vector<twpack::NamedPackage>>(read));
}

int run_list(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kListHelp, stdout), 0;
  std::vector<std::string> positional;
  std::string error;
  bool json = false;
  if (!split_arguments(args, positional, nullptr, &json, error)) return usage_error(error, kListHelp);
  if (positional.size() != 1) return usage_error("expects one FILE", kListHelp);
  twpack::CarriedPackages carried;
  const auto packages = read_file_packages(positional[0], carried);
  if (!packages) return kFailed;
  std::fputs(twpack::list_packages(*packages, json).c_str(), stdout);
  return 0;
}

int run_verify(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kVerifyHelp, stdout), 0;
  std::vector<std::string> positional;
  std::string error;
  if (!split_arguments(args, positional, nullptr, nullptr, error)) return usage_error(error, kVerifyHelp);
  if (positional.size() != 1) return usage_error("expects one FILE", kVerifyHelp);
  twpack::CarriedPackages carried;
  const auto packages = read_file_packages(positional[0], carried);
  if (!packages) return kFailed;
  const std::string problems = twpack::verify_packages(*packages);
  std::fputs(problems.c_str(), stdout);
  return problems.empty() ? 0 : kFailed;
}

int run_extract(const std::vector<std::string>& args) {
  if (wants_help(args)) return std::fputs(kExtractHelp, stdout), 0;
  std::vector<std::string> positional;
  std::string error;
  if (!split_arguments(args, positional, nullptr, nullptr, error)) return usage_error(error, kExtractHelp);
  if (positional.size() != 2) return usage_error("expects FILE DIR", kExtractHelp);
  auto loaded = twpack::load_carried(to_path(positional[0]));
  if (auto* load_error = std::get_if<std::string>(&loaded)) return failure(*load_error);
  const std::string problems =
      twpack::extract_packages(std::get<twpack::CarriedPackages>(loaded), to_path(positional[1]));
  if (problems.empty()) return 0;
  std::fputs(problems.c_str(), stderr);
  return kFailed;
}

int run(std::vector<std::string> args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kOverview, args.empty() ? stderr : stdout);
    return args.empty() ? kUsage : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "create") return run_create(args);
  if (command == "build") return run_build(args);
  if (command == "embed") return run_embed(args);
  if (command == "list") return run_list(args);
  if (command == "verify") return run_verify(args);
  if (command == "extract") return run_extract(args);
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
