// Verified-update copies under a real system: the deletion is recorded where
// the system keeps deletions for its next start.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// The paths the system will delete at its next start.
std::vector<std::wstring> pending_deletions() {
  const wchar_t* key = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  DWORD size = 0;
  // The first call passes no buffer and only asks for the size in bytes. The value is absent when
  // nothing is pending, which counts as an empty list.
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, data.data(),
                     &size) != ERROR_SUCCESS) {
    return {};
  }
  // Pairs of (source, target); an empty target means deletion. The empty
  // targets make the value end-marker-like inside, so the walk goes by size.
  data.resize(size / sizeof(wchar_t));
  // Each zero character closes one string, and empty strings are kept because they hold the
  // target's place in a pair. A, zero, zero, B, zero, C, zero gives "A", "", "B", "C": A is to be
  // deleted, B is to be renamed to C.
  std::vector<std::wstring> strings;
  std::size_t start = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != L'\0') continue;
    strings.push_back(data.substr(start, i - start));
    start = i + 1;
  }
  std::vector<std::wstring> deletions;
  for (std::size_t i = 0; i < strings.size(); i += 2) {
    // A source at the very end without a partner counts as having no target; the test for the end
    // comes first so that the index stays in range.
    const bool no_target = i + 1 >= strings.size() || strings[i + 1].empty();
    if (!strings[i].empty() && no_target) deletions.push_back(strings[i]);
  }
  return deletions;
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// Recorded paths carry the NT prefix "\??\".
bool deletion_pending(const fs::path& path) {
  const std::wstring wanted = lower(path.wstring());
  for (const std::wstring& recorded : pending_deletions()) {
    const std::wstring candidate = lower(recorded);
    // Comparing only the end passes over the prefix, and the length test keeps the subtraction
    // from wrapping when the recorded path is the shorter one.
    if (candidate.size() >= wanted.size() &&
        candidate.compare(candidate.size() - wanted.size(), wanted.size(), wanted) == 0) {
      return true;
    }
  }
  return false;
}

using VerifiedUpdateRunTest = LauncherTest;

// Scheduling needs both the exact name and "--update" as the first argument; each row but the
// first two breaks one of these. Every row has its own file name, so a record left by one cannot
// answer for another.
TEST_F(VerifiedUpdateRunTest, SchedulesOnlyItsOwnVerifiedFileOnUpdateFirst) {
  const struct {
    const wchar_t* name;
    const wchar_t* arguments;
    bool scheduled;
  } cases[] = {
      {L"tarnwick-verified-3.exe", L"--update", true},
      {L"tarnwick-verified-.exe", L"--update x", true},
      {L"tarnwick-verified-4.exe", L"x --update", false},
      {L"tarnwick-verified-5.exe", L"", false},
      {L"Tarnwick-Verified-6.exe", L"--update", false},
      {L"tarnwick-verified-7.EXE", L"--update", false},
      {L"setup.exe", L"--update", false},
  };
  for (const auto& c : cases) {
    const fs::path launcher = copy_launcher(c.name);
    const ProcessResult result = run(launcher, c.arguments);
    const std::string label = fs::path(c.name).string() + " " + fs::path(c.arguments).string();
    EXPECT_EQ(result.exit_code, 0u) << label;
    EXPECT_EQ(result.standard_error, "") << label;
    // The lookup ignores case, so the rows with capitals prove that no spelling of the path was
    // recorded.
    EXPECT_EQ(deletion_pending(launcher), c.scheduled) << label;
    EXPECT_TRUE(fs::exists(launcher)) << label << ": the file stays until the system restarts";
  }
}

TEST_F(VerifiedUpdateRunTest, FollowsTheModuleFileNotTheProgramName) {
  const fs::path verified = copy_launcher(L"tarnwick-verified-8.exe");
  // The module started is the verified file while the first element of its command line names
  // another; the second half of the test swaps the two.
  run_with_command_line(verified, L"setup.exe --update");
  EXPECT_TRUE(deletion_pending(verified));

  const fs::path plain = copy_launcher(L"setup.exe");
  run_with_command_line(plain, L"tarnwick-verified-9.exe --update");
  EXPECT_FALSE(deletion_pending(plain));
}

TEST_F(VerifiedUpdateRunTest, ArgumentThatIsNotUtf16StopsBeforeAnythingIsScheduled) {
  const fs::path launcher = copy_launcher(L"tarnwick-verified-10.exe");
  const FolderSnapshot before = snapshot_folder(local_app_data_folder());
  // A high surrogate followed by "y" has no partner. Elements count from the program name as 0, so
  // "--update" is 1 and the broken one is 2. The name and first argument would otherwise schedule
  // the deletion.
  const ProcessResult result = run(launcher, L"--update x\xD800y");
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: \"command line element 2 is not valid UTF-16\"\n");
  EXPECT_FALSE(deletion_pending(launcher));
  EXPECT_EQ(snapshot_folder(local_app_data_folder()), before);
}

}  // namespace
}  // namespace portable::testing
