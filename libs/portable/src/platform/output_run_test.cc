// The launcher's output with both streams sent to one pipe: the lines come
// in the order the run wrote them, whatever the buffering.
#include <gtest/gtest.h>

#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

class SharedStreamRunTest : public LauncherTest {
 protected:
  // Starts `launcher` once, then edits its edited.txt; gives the extraction
  // directory (named after `prefix`).
  fs::path started_and_edited(const fs::path& launcher, const std::wstring& prefix) {
    run(launcher, L"x");
    fs::path dir = extraction_dir(prefix);
    write_text(dir / L"many" / L"edited.txt", "edited");
    return dir;
  }
};

// Enough entries that their skip lines fill the output buffer more than
// once, an edited file (two lines of its own) and, when `broken`, a payload
// that does not decode in the middle (a standard-error line there).
std::vector<RealEntry> many_entries(bool broken) {
  const std::string padding(96, 'p');
  std::vector<RealEntry> entries;
  for (int i = 0; i < 1600; ++i) {
    if (i == 700) entries.push_back({{".\\many\\edited.txt", "as packed"}});
    if (i == 900 && broken) {
      entries.push_back({{".\\many\\broken.bin", "never written"}, std::string("not a brotli stream")});
    }
    entries.push_back({{".\\many\\" + padding + std::to_string(i) + ".txt", std::to_string(i)}});
  }
  return entries;
}

// The lines a start prints for `entries` once they all stand, edited.txt
// edited: `target` is the extraction directory's text with a '\' after it.
std::string entry_lines(const std::vector<RealEntry>& entries, const std::string& target) {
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
  return expected;
}

TEST_F(SharedStreamRunTest, LinesKeepTheirOrderAcrossStreamsAndTheApplication) {
  const std::vector<RealEntry> entries = many_entries(false);
  const fs::path launcher = copy_launcher(L"Shared.exe", real_package(entries, ".\\MeadowlarkBridge.exe"));
  const fs::path dir = started_and_edited(launcher, L"meadowlarkbridge_shared_");

  // The application says on the same stream that it ran.
  const fs::path report = folder_.path() / L"report.txt";
  const ProcessResult result = run(launcher, L"x", {L"MEADOWLARK_REPORT=" + report.wstring()}, 60000, Streams::kShared);

  const std::string target = utf8(dir) + "\\";
  const std::string expected = entry_lines(entries, target) + "executing " + target +
                               ".\\MeadowlarkBridge.exe\nWindows version: 10.0\nis windows7: false\n"
                               "MeadowlarkBridge: report written\n";
  EXPECT_GT(expected.size(), 2u * 64 * 1024) << "the lines should fill the buffer more than once";
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_output, expected);
}

TEST_F(SharedStreamRunTest, ABrokenPayloadsLineStandsWhereItWasMetAndTheFailureLast) {
  const std::vector<RealEntry> entries = many_entries(true);
  const fs::path launcher = copy_launcher(L"Broken.exe", real_package(entries, ".\\MeadowlarkBridge.exe"));
  const fs::path dir = started_and_edited(launcher, L"meadowlarkbridge_broken_");

  const ProcessResult result = run(launcher, L"x", {}, 60000, Streams::kShared);
  const std::string expected =
      entry_lines(entries, utf8(dir) + "\\") +
      "Error: \"Broken.exe is damaged: download it again (.\\many\\broken.bin cannot be unpacked)\"\n";
  EXPECT_EQ(result.exit_code, 6u);
  EXPECT_EQ(result.standard_output, expected);
}

}  // namespace
}  // namespace portable::testing
