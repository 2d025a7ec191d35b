// twpack: makes the packages the launcher carries.
//
// Exit status: 0 success, 1 the command failed, 2 the command line was wrong.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <filesystem>
#include <vector>

#include "create_package.h"
#include "text/utf.h"

namespace {

std::filesystem::path to_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: twpack create APP_DIR --exe RELATIVE_EXE -o FILE [--quality Q] [--window W] [--jobs N]\n"
    "\n"
    "Packs every file below APP_DIR into FILE, a package the launcher carries.\n"
    "  --exe RELATIVE_EXE  the program to start, relative to APP_DIR\n"
    "  -o FILE             the package to write (replaced only when packing succeeds)\n"
    "  --quality Q         Brotli quality, 0 to 11 (default 11)\n"
    "  --window W          Brotli window bits, 10 to 24 (default 24)\n"
    "  --jobs N            compression threads (default: one per core)\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong command line.\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "twpack: %s\n%s", message.c_str(), kUsageText);
  return kUsage;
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

int run_create(const std::vector<std::string>& args) {
  twpack::CreateOptions options;
  bool have_dir = false, have_exe = false, have_output = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageText, stdout);
      return 0;
    }
    const bool takes_value = arg == "--exe" || arg == "-o" || arg == "--output" || arg == "--quality" ||
                             arg == "--window" || arg == "--jobs";
    if (takes_value) {
      if (i + 1 >= args.size()) return usage_error(arg + " needs a value");
      const std::string& value = args[++i];
      int number = 0;
      if (arg == "--exe") {
        options.executable = value;
        have_exe = true;
      } else if (arg == "-o" || arg == "--output") {
        options.output = to_path(value);
        have_output = true;
      } else if (arg == "--quality") {
        if (!parse_int(value, 0, 11, number)) return usage_error("--quality must be between 0 and 11");
        options.quality = number;
      } else if (arg == "--window") {
        if (!parse_int(value, 10, 24, number)) return usage_error("--window must be between 10 and 24");
        options.window = number;
      } else {
        if (!parse_int(value, 1, 256, number)) return usage_error("--jobs must be between 1 and 256");
        options.jobs = static_cast<unsigned>(number);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (!have_dir) {
      options.app_dir = to_path(arg);
      have_dir = true;
    } else {
      return usage_error("unexpected argument " + arg);
    }
  }
  if (!have_dir) return usage_error("APP_DIR is missing");
  if (!have_exe) return usage_error("--exe is missing");
  if (!have_output) return usage_error("-o is missing");

  std::string warnings;
  const std::string error = twpack::create_package(options, warnings);
  std::fputs(warnings.c_str(), stderr);
  if (!error.empty()) {
    std::fprintf(stderr, "twpack: error: %s\n", error.c_str());
    return kFailed;
  }
  return 0;
}

int run(std::vector<std::string> args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsageText, args.empty() ? stderr : stdout);
    return args.empty() ? kUsage : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "create") return run_create(args);
  return usage_error("unknown command " + command);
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
