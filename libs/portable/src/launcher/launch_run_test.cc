// The application as the launcher starts it: the demo program in report
// mode writes what it received (its C runtime's arguments, the environment,
// its current directory and standard handles) to a file.
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "launcher/command_line.h"
#include "launcher/program_start.h"
#include "testing/launcher_test.h"
#include "testing/real_package.h"
#include "text/utf.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

using Report = std::map<std::string, std::string>;

// Undoes the report's escapes, which let a value with line breaks or tabs fit on one line. A
// backslash before any other character gives that character, so two backslashes followed by "n"
// become one backslash and an "n", not a line break. A backslash at the very end is kept.
std::string unescape(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    const char next = value[++i];
    out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
  }
  return out;
}

// The cast holds because wchar_t is a 16-bit UTF-16 unit on Windows, the same size as char16_t.
std::string utf8(const std::wstring& text) {
  return portable::text::utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

// Writes `start` into the program start slot of the launcher at `path`, as
// twpack would: over the slot as linked.
void set_program_start(const fs::path& path, const launcher::ProgramStart& start) {
  std::string bytes = read_text(path);
  const std::size_t at = bytes.find(launcher::program_start_slot({}));
  ASSERT_NE(at, std::string::npos) << "no linked slot in " << path.string();
  const std::string slot = launcher::program_start_slot(start);
  std::copy(slot.begin(), slot.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Starts launcher copies and reads back what the application reported. A test calls start() and
// then report(); both use the one report path in the test's folder, so a report must be read
// before the next start.
class LaunchRunTest : public LauncherTest {
 protected:
  fs::path report_path() { return folder_.path() / L"report.txt"; }

  // Runs `launcher` with the report requested; the launcher does not wait for
  // the application, so the report is awaited here.
  ProcessResult start(const fs::path& launcher, const std::wstring& arguments,
                      std::vector<std::wstring> environment = {}) {
    // A report left by an earlier start would otherwise end the wait in report() at once and be
    // taken for the new one.
    fs::remove(report_path());
    environment.push_back(L"MEADOWLARK_REPORT=" + report_path().wstring());
    return run(launcher, arguments, environment);
  }

  // Waits for the file up to 300 times 100 ms, 30 seconds in all, then splits each line at its
  // first tab into name and value. If no file came, the map is empty and the check at the end
  // fails.
  Report report() {
    for (int waited = 0; waited < 300 && !fs::exists(report_path()); ++waited) ::Sleep(100);
    Report report;
    std::ifstream in(report_path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) report[line.substr(0, tab)] = unescape(line.substr(tab + 1));
    }
    EXPECT_FALSE(report.empty()) << "the application wrote no report";
    return report;
  }

  // Skips arg0, the program name. Without an "argc" line the list is empty, which the caller's
  // comparison then shows.
  static std::vector<std::string> arguments_of(const Report& report) {
    std::vector<std::string> arguments;
    const int count = report.contains("argc") ? std::stoi(report.at("argc")) : 0;
    for (int i = 1; i < count; ++i) arguments.push_back(report.at("arg" + std::to_string(i)));
    return arguments;
  }

  // Builds the command line with the launcher's own quoting. The result is copied unit by unit
  // into a wide string, which loses nothing because both hold UTF-16.
  static std::wstring quoted(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const std::string& argument : arguments) {
      if (!line.empty()) line += L" ";
      const std::u16string piece = launcher::quote_argument(portable::text::utf8_to_utf16(argument));
      line += std::wstring(piece.begin(), piece.end());
    }
    return line;
  }
};

TEST_F(LaunchRunTest, ArgumentsReachTheApplicationUnchanged) {
  // The name matches neither the install nor the quick-support patterns, so the launcher must add
  // no argument of its own.
  const fs::path launcher = copy_launcher(L"Launch Test.exe");
  // The second list gathers what quoting gets wrong most easily: spaces, an empty argument, lone
  // quotes, backslashes before a quote or at the end, and characters of two, three and four UTF-8
  // bytes, the last a surrogate pair in UTF-16. The doubled "--quick_support" must arrive twice.
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"a b", "", "\t", "a\"b", "\"", "a\\", "a\\\\\"b", "C:\\dir with space\\",
       "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"--update", "x"},
      {"--install"},
      {"--quick_support", "--quick_support"},
      {""},
      {"\\\\server\\share\\", "x\\\\"},
  };
  for (const auto& arguments : cases) {
    const ProcessResult result = start(launcher, quoted(arguments));
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(arguments_of(report()), arguments) << utf8(quoted(arguments));
  }
}

TEST_F(LaunchRunTest, ReportsTheStartAndTheVersion) {
  const fs::path launcher = copy_launcher(L"Launch Test.exe");
  // An argument keeps the splash away. The report is then awaited only so that the application has
  // written it before the test ends.
  const ProcessResult result = start(launcher, L"x");
  (void)report();
  // Only the start of the folder name is compared; what follows "launch_test_" is left open.
  // Searching backwards from position 0 can match nowhere else, so this line must be the first
  // output.
  const std::string executing = "executing " + utf8(local_.wstring()) + "\\meadowlarkbridge_launch_test_";
  EXPECT_EQ(result.standard_output.rfind(executing, 0), 0u) << result.standard_output;
  // Looked for as one piece, which also proves the order of the three lines and that nothing
  // stands between them.
  EXPECT_NE(result.standard_output.find("\\.\\MeadowlarkBridge.exe\nWindows version: 10.0\nis windows7: false\n"),
            std::string::npos)
      << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
}

TEST_F(LaunchRunTest, EnvironmentTellsNameModeAndPath) {
  wchar_t current[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, current);
  // The last field is the SET_FOREGROUND_WINDOW the application should see. With the argument "x"
  // no splash shows, so the launcher sets none: the variable is absent, or keeps the inherited 7.
  const struct {
    const wchar_t* name;
    const char* mode;
    std::vector<std::wstring> environment;
    const char* foreground;
  } cases[] = {
      {L"Support-Customer.exe", "customer", {}, "<unset>"},
      {L"Support.exe", "admin", {}, "<unset>"},
      {L"CUSTOMER copy.exe", "customer", {L"SET_FOREGROUND_WINDOW=7"}, "7"},
  };
  for (const auto& c : cases) {
    const fs::path launcher = copy_launcher(c.name);
    start(launcher, L"x", c.environment);
    const Report received = report();
    const std::string label = utf8(c.name);
    EXPECT_EQ(received.at("TARNWICK_APPNAME"), label);
    // The path is that of the launcher's copy, not of the unpacked program, which module_path
    // below places under the local folder.
    EXPECT_EQ(received.at("TARNWICK_PORTABLE_EXE_PATH"), utf8(launcher.wstring())) << label;
    EXPECT_EQ(received.at("HOLLYMERE_MODE"), c.mode) << label;
    EXPECT_EQ(received.at("SET_FOREGROUND_WINDOW"), c.foreground) << label;
    EXPECT_EQ(received.at("current_directory"), utf8(current))
        << label << ": the launcher's, not the extraction directory";
    EXPECT_EQ(received.at("module_path").find(utf8(local_.wstring())), 0u) << label;
  }
}

TEST_F(LaunchRunTest, NamesDecideInstallAndQuickSupportArguments) {
  // "App-QS-2.exe" contains "-qs-" once lower-cased and gets "--quick_support", but its mode stays
  // admin because only "customer" changes that. "Customer_qs.exe" meets both rules, and an
  // argument already given is not repeated.
  const struct {
    const wchar_t* name;
    const wchar_t* arguments;
    std::vector<std::string> received;
    const char* mode;
  } cases[] = {
      {L"app-install.exe", L"", {"--install"}, "admin"},
      {L"app-install.exe", L"x", {"x"}, "admin"},
      {L"App-QS-2.exe", L"", {"--quick_support"}, "admin"},
      {L"Customer_qs.exe", L"--quick_support", {"--quick_support"}, "customer"},
      {L"Customer_qs.exe", L"a", {"a", "--quick_support"}, "customer"},
  };
  for (const auto& c : cases) {
    const fs::path launcher = folder_.path() / c.name;
    // Some names occur in two rows; the second uses the copy already there.
    if (!fs::exists(launcher)) copy_launcher(c.name);
    start(launcher, c.arguments);
    const Report received = report();
    EXPECT_EQ(arguments_of(received), c.received) << utf8(c.name) << " " << utf8(c.arguments);
    EXPECT_EQ(received.at("HOLLYMERE_MODE"), c.mode) << utf8(c.name);
  }
}

// Wine reports Windows 7 for a program named in AppDefaults.
class WindowsVersionOverride {
 public:
  // The size of a REG_SZ value is in bytes and includes the terminator: "win7" is (4 + 1) * 2 =
  // 10.
  WindowsVersionOverride(const std::wstring& program, const wchar_t* version)
      : key_(L"Software\\Wine\\AppDefaults\\" + program) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version,
                      static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  }
  // Removes the program's key, so the setting does not outlive the test.
  ~WindowsVersionOverride() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  // A copy would delete the key while the first object still relies on it.
  WindowsVersionOverride(const WindowsVersionOverride&) = delete;
  WindowsVersionOverride& operator=(const WindowsVersionOverride&) = delete;

 private:
  std::wstring key_;
};

TEST_F(LaunchRunTest, OnWindows7TheApplicationGetsTheNullDevice) {
  // Must exist before the launcher starts and until its run is over. It is tied to the file name,
  // so the copy below has to be called Seven.exe too.
  const WindowsVersionOverride seven(L"Seven.exe", L"win7");
  const ProcessResult result = start(copy_launcher(L"Seven.exe"), L"x");
  const Report received = report();
  EXPECT_NE(result.standard_output.find("Windows version: 6.1\nis windows7: true\n"), std::string::npos)
      << result.standard_output << "(only under Wine's per-program version)";
  EXPECT_EQ(received.at("stdin"), "null");
  EXPECT_EQ(received.at("stdout"), "null");
  EXPECT_EQ(received.at("stderr"), "null");
  // The application prints this line, but with the null device as its output it must not reach the
  // launcher's pipe.
  EXPECT_EQ(result.standard_output.find("MeadowlarkBridge: report written"), std::string::npos);
}

TEST_F(LaunchRunTest, ElsewhereTheApplicationWritesIntoTheSameStreams) {
  // Has no version override, so the launcher passes on its own handles, here the pipes through
  // which the test reads it.
  const ProcessResult result = start(copy_launcher(L"Ten.exe"), L"x");
  const Report received = report();
  EXPECT_EQ(received.at("stdout"), "pipe");
  EXPECT_EQ(received.at("stderr"), "pipe");
  // The application's line arrives through the launcher's own output pipe.
  EXPECT_NE(result.standard_output.find("MeadowlarkBridge: report written\n"), std::string::npos)
      << result.standard_output;
}

}  // namespace
}  // namespace portable::testing

namespace portable::testing {
namespace {

// SET_FOREGROUND_WINDOW=1 is set only after a splash, so the reported value tells whether one was
// shown.
TEST_F(LaunchRunTest, OnlyAStaleStartWithoutArgumentsShowsTheSplash) {
  const fs::path launcher = copy_launcher(L"Splash Test.exe");
  start(launcher, L"");
  EXPECT_EQ(report().at("SET_FOREGROUND_WINDOW"), "1") << "first start: stale, no arguments";
  start(launcher, L"");
  EXPECT_EQ(report().at("SET_FOREGROUND_WINDOW"), "<unset>") << "current start";
  // Without meta.toml the unpacked package counts as stale again, so in the next start the
  // argument alone keeps the splash away.
  for (const auto& entry : fs::directory_iterator(local_)) fs::remove(entry.path() / L"meta.toml");
  start(launcher, L"x");
  EXPECT_EQ(report().at("SET_FOREGROUND_WINDOW"), "<unset>") << "stale start with an argument";
}

TEST_F(LaunchRunTest, FailedStartIsReportedOnEveryStart) {
  // The resource's program is no program the system can start.
  const auto resource = real_package({{{".\\App.exe", "program"}}}, ".\\App.exe");
  // One copy serves all the cases below, and their order matters: the first start unpacks the
  // package, the later ones find it in place.
  const fs::path launcher = copy_launcher(L"Missing.exe", resource);
  const struct {
    const char* label;
    const wchar_t* arguments;
  } cases[] = {
      {"first start without arguments (the splash shows)", L""},
      {"warm start without arguments (no splash)", L""},
      {"start with an argument", L"x"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = run(launcher, c.arguments);
    // This is kExitApplicationNotStarted.
    EXPECT_EQ(result.exit_code, 4u) << c.label << ": the application did not start";
    const std::size_t executing = result.standard_output.find("executing ");
    ASSERT_NE(executing, std::string::npos) << c.label << "\n" << result.standard_output;
    // Whatever was printed before "executing" is left out of the comparison.
    const std::string tail = result.standard_output.substr(executing);
    EXPECT_NE(tail.find("\\.\\App.exe\n"), std::string::npos) << c.label << "\n" << tail;
    // The rest must be exactly these two lines, so the failed start itself adds nothing to
    // standard output.
    EXPECT_EQ(tail.substr(tail.find('\n') + 1), "Windows version: 10.0\nis windows7: false\n") << c.label;
    // The system's text for the start, alone.
    EXPECT_TRUE(result.standard_error.ends_with(" (os error 193)\n")) << c.label << "\n" << result.standard_error;
    // One line break means one line: the failure is reported once.
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1) << c.label << "\n"
                                                                                               << result.standard_error;
    EXPECT_EQ(result.standard_error.find("Error: "), std::string::npos) << c.label;
  }
}

TEST_F(LaunchRunTest, ADamagedProgramIsNeverStartedOnAnyStart) {
  // The resource's program cannot be decoded, so it never reaches the disk.
  const auto resource = real_package({{{".\\App.exe", "program"}, std::string("not brotli")}}, ".\\App.exe");
  // The package gives the program a payload that is not valid compressed data, so unpacking fails
  // before there is anything to start.
  const fs::path launcher = copy_launcher(L"Damaged.exe", resource);
  // The same copy is started three times, so a failed unpacking must not leave a state that a
  // later start takes for complete.
  for (const wchar_t* arguments : {L"", L"", L"x"}) {
    const ProcessResult result = run(launcher, arguments);
    // This is kExitDamagedPackage, not the 4 of a program that was unpacked but would not start.
    EXPECT_EQ(result.exit_code, 6u);
    EXPECT_EQ(result.standard_output.find("executing "), std::string::npos) << result.standard_output;
    const std::string corrupt =
        "Corrupt compressed payload for " + utf8(extraction_dir(L"meadowlarkbridge_damaged_")) + "\\.\\App.exe\n";
    // Compared whole: first the file that failed, then the advice to the user, which names the
    // launcher's file, and nothing else.
    EXPECT_EQ(result.standard_error,
              corrupt + "Error: \"Damaged.exe is damaged: download it again (.\\App.exe cannot be unpacked)\"\n");
  }
}

}  // namespace
}  // namespace portable::testing

namespace portable::testing {
namespace {

using launcher::ProgramStart;
using launcher::WorkingFolder;

// A script runtime's start: the vendor's arguments (its entry point below
// the extraction folder) before the customer's, each one argument whatever
// it holds, in the caller's folder.
TEST_F(LaunchRunTest, VendorArgumentsComeFirstWithTheFolderInPlace) {
  const fs::path launcher = copy_launcher(L"Node Tool.exe", std::nullopt, L"portable_console.exe");
  set_program_start(launcher, {{"args", "{folder}\\app\\main.js", "{{literal}}", "a b", "say \"hi\"", "tail\\"}});
  const std::vector<std::string> customer = {"c d", "", "e\\", "\"", "{folder}"};
  for (const char* start : {"first", "later"}) {
    const ProcessResult result = run(launcher, quoted(customer));
    EXPECT_EQ(result.exit_code, 0u) << start << "\n" << result.standard_error;
    const std::string dir = utf8(extraction_dir(L"meadowlarkbridge_node_tool_"));
    wchar_t current[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(result.standard_output, "[" + dir +
                                          "\\app\\main.js]\n[{literal}]\n[a b]\n[say \"hi\"]\n[tail\\]\n"
                                          "[c d]\n[]\n[e\\]\n[\"]\n[{folder}]\ncwd [" +
                                          utf8(current) + "]\n")
        << start << ": the customer's {folder} stays as typed";
  }
}

// A windowed program asked to start in its own folder, with an argument
// naming the folder: the launcher's current folder is not its.
TEST_F(LaunchRunTest, AProgramAskedToStartInItsOwnFolderDoes) {
  const fs::path launcher = copy_launcher(L"Own Folder.exe");
  set_program_start(launcher, {{"--root={folder}"}, WorkingFolder::kProgram});
  start(launcher, L"x");
  const Report received = report();
  const std::string dir = utf8(extraction_dir(L"meadowlarkbridge_own_folder_"));
  EXPECT_EQ(arguments_of(received), (std::vector<std::string>{"--root=" + dir, "x"}));
  EXPECT_EQ(received.at("current_directory"), dir);
}

// A vendor whose program parses its arguments strictly turns the name
// rules off: whatever the file is called, the program gets the customer's
// arguments alone, in admin mode.
TEST_F(LaunchRunTest, WithoutTheNameRulesTheFileNameAddsNothing) {
  const struct {
    const wchar_t* name;
    const wchar_t* arguments;
    std::vector<std::string> received;
  } cases[] = {
      {L"app-install.exe", L"", {}},
      {L"App-QS-2.exe", L"", {}},
      {L"Customer_qs.exe", L"a", {"a"}},
      {L"Customer_qs.exe", L"--quick_support", {"--quick_support"}},
  };
  for (const auto& c : cases) {
    const fs::path launcher = folder_.path() / c.name;
    if (!fs::exists(launcher)) {
      copy_launcher(c.name);
      set_program_start(launcher, {{}, WorkingFolder::kCaller, false});
    }
    start(launcher, c.arguments);
    const Report received = report();
    EXPECT_EQ(arguments_of(received), c.received) << utf8(c.name) << " " << utf8(c.arguments);
    EXPECT_EQ(received.at("HOLLYMERE_MODE"), "admin") << utf8(c.name);
    EXPECT_EQ(received.at("TARNWICK_APPNAME"), utf8(c.name)) << "the variables stay";
  }
}

}  // namespace
}  // namespace portable::testing
