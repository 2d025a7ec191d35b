// The launcher's output with both streams sent to one pipe: the lines come
// in the order the run wrote them, whatever the buffering.
#include <gtest/gtest.h>

#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

using SharedStreamRunTest = LauncherTest;

TEST_F(SharedStreamRunTest, LinesKeepTheirOrderAcrossStreamsAndTheApplication) {
  // Enough entries that their skip lines fill the output buffer more than
  // once; a broken payload in the middle gives a standard-error line there,
  // an edited file two lines of its own.
  const std::string padding(96, 'p');
  std::vector<RealEntry> entries;
  for (int i = 0; i < 1600; ++i) {
    if (i == 700) entries.push_back({{".\\many\\edited.txt", "as packed"}});
    if (i == 900) entries.push_back({{".\\many\\broken.bin", "never written"}, std::string("not a brotli stream")});
    entries.push_back({{".\\many\\" + padding + std::to_string(i) + ".txt", std::to_string(i)}});
  }
  const fs::path launcher = copy_launcher(L"Shared.exe", real_package(entries, ".\\MeadowlarkBridge.exe"));
  run(launcher, L"x");
  const fs::path dir = extraction_dir(L"meadowlarkbridge_shared_");
  write_text(dir / L"many" / L"edited.txt", "edited");

  // The application says on the same stream that it ran.
  const fs::path report = folder_.path() / L"report.txt";
  const ProcessResult result = run(launcher, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()}, 60000, Streams::kShared);

  const std::string target = utf8(dir) + "\\";
  std::string expected;
  for (const std::string& name : kDemoNames) expected += "skip " + name + "\n";
  for (const RealEntry& entry : entries) {
    const std::string& name = entry.file.name;
    if (name == ".\\many\\edited.txt") {
      expected += "writing " + target + name + "\n" + md5_hex("as packed") + " -> " + md5_hex("edited") + "\n";
    } else if (name == ".\\many\\broken.bin") {
      expected += "Corrupt compressed payload for " + target + name + "\n";
    } else {
      expected += "skip " + name + "\n";
    }
  }
  expected += "executing " + target +
              ".\\MeadowlarkBridge.exe\nWindows version: 10.0\nis windows7: false\n"
              "MeadowlarkBridge: report written\n";
  EXPECT_GT(expected.size(), 2u * 64 * 1024) << "the lines should fill the buffer more than once";
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_output, expected);
}

}  // namespace
}  // namespace portable::testing
