// twpack embed under Windows: the launcher copy it writes carries the
// package and starts the embedded application.
#include <windows.h>

#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

class EmbedRunTest : public LauncherTest {
 protected:
  // twpack embed of `package` into a copy of the launcher at `output`.
  std::optional<ProcessResult> embed(const fs::path& package, const fs::path& output) {
    const fs::path launcher = program_folder() / L"portable.exe";
    // The quotes keep a path with spaces as one argument; the first test's output, Embedded
    // Launcher.exe, needs them. The result is optional, so a caller asserts it before it reads the
    // exit code.
    return run_process(
        program_folder() / L"twpack.exe",
        L"embed \"" + launcher.wstring() + L"\" \"" + package.wstring() + L"\" -o \"" + output.wstring() + L"\"");
  }
};

TEST_F(EmbedRunTest, EmbeddedApplicationStarts) {
  const fs::path package = folder_.path() / L"app.twpkg";
  // The demo program is packed under a name other than its file's, so finding Embedded.exe in the
  // report shows that the application ran under its packaged name.
  const auto bytes = real_package({{{".\\Embedded.exe", read_text(demo_app_folder() / L"MeadowlarkBridge.exe")}},
                                   {{".\\data\\greeting.txt", "embedded asset"}}},
                                  ".\\Embedded.exe");
  write_text(package, std::string(bytes.begin(), bytes.end()));
  const fs::path output = folder_.path() / L"Embedded Launcher.exe";
  const auto embedded = embed(package, output);
  ASSERT_TRUE(embedded);
  ASSERT_EQ(embedded->exit_code, 0u) << embedded->standard_error;

  const fs::path report = folder_.path() / L"report.txt";
  const ProcessResult result = run(output, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error, "");
  // The report may not be there yet when the launcher has returned, so this polls up to 300 times
  // at 100 ms, 30 seconds in all, and goes on as soon as the file exists. If it never appears, the
  // text checks below fail.
  for (int waited = 0; waited < 300 && !fs::exists(report); ++waited) ::Sleep(100);
  const std::string text = read_text(report);
  EXPECT_NE(text.find("\\\\Embedded.exe\n"), std::string::npos) << text;
  EXPECT_NE(text.find("asset\tembedded asset\n"), std::string::npos) << text;
}

TEST_F(EmbedRunTest, InvalidPackageLeavesNoOutput) {
  const fs::path package = folder_.path() / L"bad.twpkg";
  write_text(package, "tarnwicktarnwick");  // names no executable
  const fs::path output = folder_.path() / L"out.exe";
  const auto embedded = embed(package, output);
  // This says only that twpack could be run; its refusal is the exit code and the message checked
  // next.
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->exit_code, 1u);
  EXPECT_NE(embedded->standard_error.find("names no executable"), std::string::npos) << embedded->standard_error;
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace portable::testing
