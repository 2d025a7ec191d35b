// Several starts of one launcher at the same moment, as impatient users
// double-click: every one must start the application from a complete
// directory.
#include <windows.h>

#include <fstream>
#include <future>

#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// The report's value for `key`, unescaped for the few characters used here.
std::string report_value(const std::string& report, const std::string& key) {
  // The tab ends the key, so looking for "asset" does not stop at a longer key that merely begins
  // with it.
  const std::size_t start = report.find(key + "\t");
  // An absent key, or a report that was never written, gives a visible word instead of an
  // exception, so the failure message shows what was lacking.
  if (start == std::string::npos) return "<missing>";
  const std::size_t value = start + key.size() + 1;
  // On a last line without a newline, find returns npos; the count is then still larger than the
  // rest, and substr stops at the end of the report.
  std::string raw = report.substr(value, report.find('\n', value) - value);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash and the character after it are taken as one: the four characters a, \, n, b
    // become a, newline, b, and a doubled backslash becomes one. A single backslash at the very
    // end is kept.
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

using SimultaneousRunTest = LauncherTest;

TEST_F(SimultaneousRunTest, FourStartsOnAStaleDirectoryAllStartACompleteApplication) {
  constexpr int kRounds = 20;
  constexpr int kStarts = 4;
  const fs::path launcher = copy_launcher(L"Race.exe");
  const std::string asset = read_text(demo_app_folder() / L"data" / L"greeting.txt");
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Stale: the stamp names another build.
    for (const auto& entry : fs::directory_iterator(local_)) {
      // Truncating replaces the whole stamp and leaves the other files, so the four starts meet a
      // populated directory they must all judge out of date.
      std::ofstream(entry.path() / L"meta.toml", std::ios::binary | std::ios::trunc) << "timestamp = 1\n";
    }
    std::vector<fs::path> reports;
    std::vector<std::future<std::optional<ProcessResult>>> starts;
    for (int start = 0; start < kStarts; ++start) {
      // Round and start are both in the name, so no two starts share a report and one from an
      // earlier round cannot end the wait below.
      reports.push_back(folder_.path() / (L"report-" + std::to_wstring(round) + L"-" + std::to_wstring(start)));
      // The async policy gives each start a thread of its own; a deferred one would run them one
      // after another in get(). The report path is copied because a later push_back may move the
      // vector's elements.
      starts.push_back(std::async(std::launch::async, [&, report = reports.back()] {
        return run_process(launcher, L"", {L"MEADOWLARK_REPORT=" + report.wstring()});
      }));
    }
    for (int start = 0; start < kStarts; ++start) {
      const auto result = starts[start].get();
      const std::string label = "round " + std::to_string(round) + " start " + std::to_string(start);
      // The result is dereferenced next, so this must stop the test. The futures still held then
      // wait for their threads on destruction, so the captured references stay valid.
      ASSERT_TRUE(result) << label;
      EXPECT_EQ(result->exit_code, 0u) << label;
      EXPECT_EQ(result->standard_error, "") << label;
      // The launcher's end does not mean that the report exists, so it is polled for at most 200
      // times 100 ms, or 20 seconds; after that the checks below fail.
      for (int waited = 0; waited < 200 && !fs::exists(reports[start]); ++waited) ::Sleep(100);
      const std::string report = read_text(reports[start]);
      // One value comes from a data file and the other through the DLL, so a missing or
      // half-written copy of either shows.
      const bool complete = report_value(report, "asset") == asset &&
                            report_value(report, "dll_greeting") == "Hello from meadowlark_core.dll";
      EXPECT_TRUE(complete) << label << ": the application saw\n" << report;
      failures += complete ? 0 : 1;
    }
    // The directory the application runs from holds every file intact.
    for (const auto& entry : fs::directory_iterator(local_)) {
      for (const char* relative : {"MeadowlarkBridge.exe", "meadowlark_core.dll", "data/greeting.txt"}) {
        // Compared only after all four starts of the round have been collected, and byte for byte
        // with the folder the package was made from.
        EXPECT_EQ(read_text(entry.path() / relative), read_text(demo_app_folder() / relative))
            << "round " << round << ": " << relative;
      }
    }
  }
  std::printf("simultaneous starts: %d rounds of %d, %d saw an incomplete application\n", kRounds, kStarts, failures);
}

// A copy of the launcher at `path` as another build would make it: the same
// program with another build stamp ("timestamp = N" CR LF compiled in).
void copy_as_another_build(const fs::path& from, const fs::path& path) {
  std::string bytes = read_text(from);
  // The stamp slot's line: "timestamp = ", 20 digits, CR LF (the launcher's
  // code holds the words too, without the digits).
  std::size_t stamp = bytes.find("timestamp = ");
  while (stamp != std::string::npos && bytes.compare(stamp + 32, 2, "\r\n") != 0) {
    stamp = bytes.find("timestamp = ", stamp + 1);
  }
  ASSERT_NE(stamp, std::string::npos) << "no build stamp in " << from.string();
  const std::size_t end = stamp + 32;
  char& last_digit = bytes[end - 1];
  last_digit = last_digit == '9' ? '0' : static_cast<char>(last_digit + 1);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(SimultaneousRunTest, TwoBuildsOfOneNameStartedTogetherBothStartFromCompleteFolders) {
  constexpr int kRounds = 10;
  // Both programs carry the same file name in different folders, so only the build stamp tells
  // them apart.
  const fs::path build1 = folder_.path() / L"build 1" / L"MyApp.exe";
  const fs::path build2 = folder_.path() / L"build 2" / L"MyApp.exe";
  fs::create_directories(build1.parent_path());
  fs::copy_file(program_folder() / L"portable.exe", build1);
  copy_as_another_build(build1, build2);
  const std::string asset = read_text(demo_app_folder() / L"data" / L"greeting.txt");
  for (int round = 0; round < kRounds; ++round) {
    std::vector<fs::path> reports;
    std::vector<std::future<std::optional<ProcessResult>>> starts;
    for (const fs::path& launcher : {build1, build2}) {
      // The size is read before the push, so the first build reports to number 0 and the second to
      // number 1.
      reports.push_back(folder_.path() /
                        (L"report-" + std::to_wstring(round) + L"-" + std::to_wstring(reports.size())));
      // The launcher path is copied too, since the braced list it refers to is gone once this loop
      // ends, while the thread may still be running.
      starts.push_back(std::async(std::launch::async, [&, launcher, report = reports.back()] {
        return run_process(launcher, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()});
      }));
    }
    for (std::size_t start = 0; start < starts.size(); ++start) {
      const auto result = starts[start].get();
      const std::string label = "round " + std::to_string(round) + " build " + std::to_string(start + 1);
      ASSERT_TRUE(result) << label;
      EXPECT_EQ(result->exit_code, 0u) << label;
      EXPECT_EQ(result->standard_error, "") << label;
      for (int waited = 0; waited < 200 && !fs::exists(reports[start]); ++waited) ::Sleep(100);
      const std::string report = read_text(reports[start]);
      EXPECT_EQ(report_value(report, "asset"), asset) << label << ": the application saw\n" << report;
      EXPECT_EQ(report_value(report, "dll_greeting"), "Hello from meadowlark_core.dll") << label;
    }
    // A folder that claims its build holds every file of it; another
    // build's folder is either gone or such a folder.
    for (const auto& entry : fs::directory_iterator(local_)) {
      // A folder without a stamp claims no build and may be incomplete, so its files are not
      // compared.
      if (!fs::exists(entry.path() / L"meta.toml")) continue;
      for (const char* relative : {"MeadowlarkBridge.exe", "meadowlark_core.dll", "data/greeting.txt"}) {
        EXPECT_EQ(read_text(entry.path() / relative), read_text(demo_app_folder() / relative))
            << "round " << round << ": " << utf8(entry.path().filename()) << " " << relative;
      }
    }
  }
}

}  // namespace
}  // namespace portable::testing
