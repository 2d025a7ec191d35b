// A folder the vendor names: every copy of one build uses the same
// directory whatever its file name, other builds' directories there go, and
// nothing outside it is touched. And the base folder an administrator names
// instead of the local application-data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>

#include "extraction/extract_folder.h"
#include "testing/launcher_test.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// Writes `name` into the extract folder slot of the launcher at `path`, as
// twpack would: the slot is the prefix followed by NUL bytes to its end.
void set_extract_folder(const fs::path& path, const std::string& name) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string empty_slot = extraction::extract_folder_slot("");
  const std::size_t at = bytes.find(empty_slot);
  ASSERT_NE(at, std::string::npos) << "no empty slot in " << path.string();
  const std::string slot = extraction::extract_folder_slot(name);
  std::copy(slot.begin(), slot.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ExtractFolderRunTest : public LauncherTest {
 protected:
  fs::path vendor_launcher(const std::wstring& name) {
    fs::path launcher = copy_launcher(name);
    set_extract_folder(launcher, "Quill Software/QuillPad");
    return launcher;
  }

  // The build's directory in the vendor's folder below `base`: the one
  // whose name is a stamp; fails the test when there is none.
  static fs::path build_dir(const fs::path& base) {
    const fs::path folder = base / L"Quill Software" / L"QuillPad";
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory() &&
            entry.path().filename().wstring().find_first_not_of(L"0123456789abcdef") == std::wstring::npos) {
          return entry.path();
        }
      }
    }
    ADD_FAILURE() << "no build directory in " << folder.string();
    return folder / L"missing";
  }
};

TEST_F(ExtractFolderRunTest, EveryCopyOfABuildUsesTheVendorsFolderWhateverItsName) {
  const fs::path first = vendor_launcher(L"QuillPad.exe");
  const ProcessResult started = run(first, L"x");
  EXPECT_EQ(started.exit_code, 0u) << started.standard_error;
  const fs::path dir = build_dir(local_);
  EXPECT_EQ(read_text(dir / L"data" / L"greeting.txt"), read_text(demo_app_folder() / L"data" / L"greeting.txt"));
  // Nothing beside it is named after the file.
  for (const auto& entry : fs::directory_iterator(local_)) {
    EXPECT_EQ(entry.path().filename(), L"Quill Software") << entry.path().string();
  }

  // A renamed copy of the same build finds its files in place.
  const fs::path renamed = folder_.path() / L"QuillPad (2).exe";
  fs::copy_file(first, renamed);
  const ProcessResult again = run(renamed, L"x");
  EXPECT_EQ(again.exit_code, 0u);
  EXPECT_EQ(again.standard_output.find("writing"), std::string::npos) << again.standard_output;
  EXPECT_NE(again.standard_output.find("skip .\\MeadowlarkBridge.exe\n"), std::string::npos);
  EXPECT_NE(again.standard_output.find("executing " + utf8(dir) + "\\.\\MeadowlarkBridge.exe\n"), std::string::npos)
      << again.standard_output;
}

TEST_F(ExtractFolderRunTest, OtherBuildsDirectoriesGoAndNothingElse) {
  const fs::path folder = local_ / L"Quill Software" / L"QuillPad";
  write_text(folder / L"1a2b" / L"old.dll", "another build");
  write_text(folder / L"1a2b" / L"meta.toml", "timestamp = 6699\n");  // the launcher's mark
  // Hex names without the mark: the user's, as in %LOCALAPPDATA%\Temp.
  write_text(folder / L"cafe" / L"keep.txt", "the user's");
  write_text(folder / L"deadbeef", "a file");
  write_text(folder / L"notes" / L"keep.txt", "not a build's");
  write_text(folder / L"0abc" / L"keep.txt", "not a stamp as the launcher writes one");
  write_text(folder / L"1234", "a file");
  // Another launcher's folders beside the vendor's stay too.
  write_text(local_ / L"meadowlarkbridge_quillpad_1a2b" / L"keep.txt", "another launcher's");

  const ProcessResult result = run(vendor_launcher(L"QuillPad.exe"), L"x");
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_FALSE(fs::exists(folder / L"1a2b"));
  EXPECT_EQ(read_text(folder / L"cafe" / L"keep.txt"), "the user's");
  EXPECT_EQ(read_text(folder / L"deadbeef"), "a file");
  EXPECT_TRUE(fs::exists(folder / L"notes" / L"keep.txt"));
  EXPECT_TRUE(fs::exists(folder / L"0abc" / L"keep.txt"));
  EXPECT_EQ(read_text(folder / L"1234"), "a file");
  EXPECT_TRUE(fs::exists(local_ / L"meadowlarkbridge_quillpad_1a2b" / L"keep.txt"));
}

TEST_F(ExtractFolderRunTest, ALinkOnTheWayIsNeverEntered) {
  // The vendor's folder as a link to a folder elsewhere that holds what
  // looks like another build's directory.
  const fs::path outside = folder_.path() / L"Outside";
  write_text(outside / L"QuillPad" / L"1a2b" / L"precious.txt", "not the launcher's");
  fs::create_directories(local_);
  ASSERT_TRUE(make_unix_link(local_ / L"Quill Software", outside));

  const ProcessResult result = run(vendor_launcher(L"QuillPad.exe"), L"x");
  EXPECT_EQ(read_text(outside / L"QuillPad" / L"1a2b" / L"precious.txt"), "not the launcher's");
  if (result.exit_code == 0) {
    // Removed: the folder is made anew.
    EXPECT_TRUE(fs::is_directory(build_dir(local_)));
  } else {
    // Wine keeps a unix link to a folder: nothing is written through it.
    EXPECT_EQ(result.exit_code, 4u);
    EXPECT_NE(result.standard_error.find("cannot remove the link "), std::string::npos) << result.standard_error;
    EXPECT_NE(result.standard_error.find("nothing is written through it"), std::string::npos);
  }
  EXPECT_EQ(fs::directory_iterator(outside / L"QuillPad").operator*().path().filename(), L"1a2b");
}

TEST_F(ExtractFolderRunTest, AnAdministratorsBaseFolderTakesThePlaceOfTheLocalOne) {
  const fs::path base = folder_.path() / L"Shared Base \u00e9";
  fs::create_directories(base);
  const fs::path launcher = vendor_launcher(L"QuillPad.exe");
  const ProcessResult result = run(launcher, L"x", {L"TARNWICK_EXTRACT_BASE_DIR=" + base.wstring()});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_TRUE(fs::exists(build_dir(base) / L"MeadowlarkBridge.exe"));
  EXPECT_TRUE(fs::is_empty(local_));

  // A launcher named after its file goes below it too.
  const ProcessResult plain = run(copy_launcher(L"Plain.exe"), L"x", {L"TARNWICK_EXTRACT_BASE_DIR=" + base.wstring()});
  EXPECT_EQ(plain.exit_code, 0u);
  bool named_after_file = false;
  for (const auto& entry : fs::directory_iterator(base)) {
    named_after_file = named_after_file || entry.path().filename().wstring().starts_with(L"meadowlarkbridge_plain_");
  }
  EXPECT_TRUE(named_after_file);

  // A value that cannot serve: one line, and the local folder as always.
  write_text(folder_.path() / L"a file", "x");
  const struct {
    std::wstring value;
    std::string reason;
  } refused[] = {
      {L"relative\\folder", "it is not a full path (such as D:\\Apps or \\\\server\\share)"},
      {(folder_.path() / L"missing").wstring(), "it does not exist"},
      {(folder_.path() / L"a file").wstring(), "it is not a folder"},
  };
  for (const auto& c : refused) {
    const ProcessResult fallback = run(launcher, L"x", {L"TARNWICK_EXTRACT_BASE_DIR=" + c.value});
    EXPECT_EQ(fallback.exit_code, 0u);
    EXPECT_EQ(fallback.standard_error, "TARNWICK_EXTRACT_BASE_DIR " + utf8(c.value) + " cannot be used: " + c.reason +
                                           "; using the local application-data folder\n");
    EXPECT_TRUE(fs::exists(build_dir(local_) / L"MeadowlarkBridge.exe")) << utf8(c.value);
  }
}

// A base folder that takes the files' paths but not the program's start
// (past 259 characters): one line before anything is written there, and the
// local folder as always.
TEST_F(ExtractFolderRunTest, ABaseFolderTooLongForTheProgramsPathGivesWayToTheLocalOne) {
  fs::path base = folder_.path();
  while (base.wstring().size() < 200) base /= std::wstring(40, L'b');
  base /= std::wstring(235 - base.wstring().size() - 1, L'c');
  ASSERT_EQ(base.wstring().size(), 235u);
  fs::create_directories(base);
  const ProcessResult result =
      run(vendor_launcher(L"QuillPad.exe"), L"x", {L"TARNWICK_EXTRACT_BASE_DIR=" + base.wstring()});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  const std::string line =
      "TARNWICK_EXTRACT_BASE_DIR " + utf8(base) + " cannot be used: it is too long for the program's path (";
  EXPECT_EQ(result.standard_error.rfind(line, 0), 0u) << result.standard_error;
  EXPECT_TRUE(result.standard_error.ends_with(", at most 259); using the local application-data folder\n"))
      << result.standard_error;
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1);
  EXPECT_TRUE(fs::is_empty(base)) << "something was written below it";
  EXPECT_TRUE(fs::exists(build_dir(local_) / L"MeadowlarkBridge.exe"));
}

// Under Wine, the unix name of `path` ("" elsewhere).
std::wstring unix_name_of(const fs::path& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  const std::string text(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return {text.begin(), text.end()};
}

// Lends the drive letter `drive` ("Q:") to `folder`: under Wine by a link in
// the prefix's dosdevices folder, which every process of the prefix sees.
bool lend_drive(const std::wstring& drive, const fs::path& folder) {
  std::wstring prefix(4096, L'\0');
  prefix.resize(::GetEnvironmentVariableW(L"WINEPREFIX", prefix.data(), static_cast<DWORD>(prefix.size())));
  const std::wstring target = unix_name_of(folder);
  if (prefix.empty() || target.empty()) return false;
  std::wstring letter = drive;
  for (wchar_t& c : letter) c = static_cast<wchar_t>(std::towlower(c));
  const auto made =
      run_process(L"Z:\\bin\\ln", L"-s \"" + target + L"\" \"" + prefix + L"/dosdevices/" + letter + L"\"");
  return made && made->exit_code == 0;
}

void return_drive(const std::wstring& drive) {
  std::wstring prefix(4096, L'\0');
  prefix.resize(::GetEnvironmentVariableW(L"WINEPREFIX", prefix.data(), static_cast<DWORD>(prefix.size())));
  std::wstring letter = drive;
  for (wchar_t& c : letter) c = static_cast<wchar_t>(std::towlower(c));
  (void)run_process(L"Z:\\bin\\rm", L"-f \"" + prefix + L"/dosdevices/" + letter + L"\"");
}

// A drive's root as the base folder ("\\?\X:" without its separator would
// name the volume, which is no folder).
TEST_F(ExtractFolderRunTest, ADrivesRootServesAsTheBaseFolder) {
  const fs::path root = folder_.path() / L"Drive Root";
  fs::create_directories(root);
  std::wstring drive;
  for (wchar_t letter = L'Q'; letter <= L'Y' && drive.empty(); ++letter) {
    const std::wstring name{letter, L':'};
    if (::GetDriveTypeW((name + L"\\").c_str()) == DRIVE_NO_ROOT_DIR && lend_drive(name, root)) drive = name;
  }
  if (drive.empty()) GTEST_SKIP() << "no drive letter could be lent to a folder";
  const ProcessResult result =
      run(vendor_launcher(L"QuillPad.exe"), L"x", {L"TARNWICK_EXTRACT_BASE_DIR=" + drive + L"\\"});
  return_drive(drive);
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_TRUE(fs::exists(build_dir(root) / L"MeadowlarkBridge.exe"));
}

}  // namespace
}  // namespace portable::testing
