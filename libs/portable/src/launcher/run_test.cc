// Runs copies of the real launcher and checks what a user's system sees:
// the exit status, the exact lines on both streams, and that nothing under
// the local application-data folder changed when the package is invalid.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "package/resource_name.h"
#include "testing/launcher_test.h"
#include "testing/package_fixture.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

using LauncherRunTest = LauncherTest;

TEST_F(LauncherRunTest, InvalidResourceEndsTheRunBeforeAnythingIsWritten) {
  const std::string invalid = "Error: \"TWPKG resource is invalid\"\n";
  const std::string no_executable = "Error: \"TWPKG resource has no executable\"\n";
  const auto valid = package_bytes({{".\\a.dll", "x"}}, ".\\App.exe");
  auto truncated = valid;
  truncated.resize(20);  // inside the first record
  const struct {
    const wchar_t* name;
    std::vector<std::uint8_t> resource;
    std::string error_line;
  } cases[] = {
      {L"markers-only.exe", bytes_of("tarnwicktarnwick"), no_executable},
      {L"blank-executable.exe", bytes_of("tarnwicktarnwick  \t "), no_executable},
      {L"garbage.exe", bytes_of("this is not a package, just some bytes"), invalid},
      // A name it refuses is named, with why.
      {L"dotdot.exe", package_bytes({{"..\\evil.dll", "x"}}, ".\\App.exe"),
       "Error: \"TWPKG resource is invalid: ..\\evil.dll leaves the folder it is unpacked to\"\n"},
      {L"absolute.exe", package_bytes({{"C:\\Windows\\evil.dll", "x"}}, ".\\App.exe"),
       "Error: \"TWPKG resource is invalid: C:\\Windows\\evil.dll leaves the folder it is unpacked to\"\n"},
      {L"escaping-executable.exe", package_bytes({}, "..\\..\\App.exe"),
       "Error: \"TWPKG resource is invalid: its program path ..\\..\\App.exe leaves the folder it is unpacked "
       "to\"\n"},
      {L"truncated.exe", truncated, invalid},
      {L"bad-utf8.exe", package_bytes({{".\\a\xC0\xAF.dll", "x"}}, ".\\App.exe"), invalid},
  };
  const fs::path local = local_app_data_folder();
  ASSERT_FALSE(local.empty());
  for (const auto& c : cases) {
    const fs::path launcher = copy_launcher(c.name, c.resource);
    const FolderSnapshot before = snapshot_folder(local);
    const ProcessResult result = run(launcher);
    const fs::path name(c.name);
    EXPECT_EQ(result.exit_code, 1u) << name.string();
    EXPECT_EQ(result.standard_output, "") << name.string();
    EXPECT_EQ(result.standard_error, c.error_line) << name.string();
    EXPECT_EQ(snapshot_folder(local), before) << name.string() << " changed the local application-data folder";
  }
}

// No resource is added here, so the package compiled into portable_damaged.exe decides the run,
// with an error line of its own.
TEST_F(LauncherRunTest, DamagedCompiledPackageEndsTheRun) {
  const fs::path launcher = copy_launcher(L"damaged.exe", std::nullopt, L"portable_damaged.exe");
  const ProcessResult result = run(launcher);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "Error: \"bin file is not valid!\"\n");
}

// Both packages are bad and each has its own message, so the line that appears shows which one was
// checked first.
TEST_F(LauncherRunTest, ResourceIsCheckedBeforeTheCompiledPackage) {
  const fs::path launcher = copy_launcher(L"both-bad.exe", bytes_of("garbage"), L"portable_damaged.exe");
  EXPECT_EQ(run(launcher).standard_error, "Error: \"TWPKG resource is invalid\"\n");
}

TEST_F(LauncherRunTest, ValidPackagesRunToTheApplicationsStart) {
  const std::string program = read_text(demo_app_folder() / L"MeadowlarkBridge.exe");
  const struct {
    const wchar_t* name;
    std::optional<std::vector<std::uint8_t>> resource;
    DWORD exit_status;
    std::string error_end;  // the end of standard error ("" for none)
  } cases[] = {
      {L"plain.exe", std::nullopt, 0, ""},
      {L"other-executable.exe", real_package({{{".\\App.exe", program}}}, ".\\App.exe"), 0, ""},
      // Started where it was written: the blanks around the path resolved
      // as Windows resolves them, for the write and the start alike.
      {L"blank-around-executable.exe", real_package({{{".\\App.exe", program}}}, "  .\\App.exe  "), 0, ""},
  };
  for (const auto& c : cases) {
    const ProcessResult result = run(copy_launcher(c.name, c.resource), L"--some-argument");
    EXPECT_EQ(result.exit_code, c.exit_status) << fs::path(c.name).string();
    EXPECT_TRUE(result.standard_error.ends_with(c.error_end)) << fs::path(c.name).string() << result.standard_error;
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), c.error_end.empty() ? 0 : 1)
        << fs::path(c.name).string() << result.standard_error;
    EXPECT_EQ(result.standard_error.find("Error: "), std::string::npos) << fs::path(c.name).string();
  }
}

// The result is compared as an optional, so a run that gives no exit status fails the test instead
// of passing for 0.
TEST_F(LauncherRunTest, WithoutStreamsLinesAreDroppedAndNothingElseChanges) {
  // A run that goes through shows nothing; failures show a box (next test).
  EXPECT_EQ(run_without_streams(copy_launcher(L"valid.exe", package_bytes({}, ".\\App.exe"))), std::optional<DWORD>(0));
}

// The message box titled `title` (the launcher's file name); null while
// there is none.
HWND find_message_box(const std::wstring& title) {
  // Takes the title into the callback and the window out of it through the single LPARAM.
  // EnumWindows returns only after the last callback, so a local object lives long enough.
  struct Search {
    const std::wstring& title;
    HWND found = nullptr;
  } search{title};
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(parameter);
        // Zeroed, so that a name or title that cannot be read compares as empty text.
        wchar_t class_name[64] = {};
        wchar_t text[512] = {};
        ::GetClassNameW(window, class_name, 64);
        ::GetWindowTextW(window, text, 512);
        // #32770 is the system's window class for dialogs, message boxes included. Class and title
        // must both match; TRUE goes on to the next window, FALSE ends the search.
        if (std::wstring(class_name) != L"#32770" || text != search.title) return TRUE;
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  // EnumWindows also returns FALSE when the callback stops it, so the answer is read from `found`
  // and not from its return value.
  return search.found;
}

// The message text of a message box: its static control (id 0xFFFF), or
// else the longest text among its static controls.
std::string message_box_text(HWND box) {
  std::wstring text(4096, L'\0');
  // The count returned leaves out the terminating null, so the resize trims the buffer to the text
  // itself. A missing or blank control gives 0, which leaves the string empty and starts the
  // search below.
  text.resize(::GetDlgItemTextW(box, 0xFFFF, text.data(), static_cast<int>(text.size())));
  if (text.empty()) {
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM parameter) -> BOOL {
          // The caller's `text`, empty at this point, serves as the longest text found so far.
          auto& longest = *reinterpret_cast<std::wstring*>(parameter);
          wchar_t class_name[64] = {};
          ::GetClassNameW(child, class_name, 64);
          std::wstring child_text(4096, L'\0');
          child_text.resize(::GetWindowTextW(child, child_text.data(), static_cast<int>(child_text.size())));
          // The class name is compared without regard to case. A static control without text, such
          // as one that holds only an icon, is never longer than the empty start value and so is
          // never chosen.
          if (_wcsicmp(class_name, L"Static") == 0 && child_text.size() > longest.size()) longest = child_text;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
  }
  return utf8(fs::path(text));
}

// True while a window of the splash's class shows.
bool splash_shows() {
  bool shows = false;
  ::EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        wchar_t class_name[64] = {};
        ::GetClassNameW(window, class_name, 64);
        // A splash window that exists but is hidden does not count, and the search goes on past
        // it.
        if (std::wstring(class_name) != L"TarnwickPortableSplash" || !::IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<bool*>(parameter) = true;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&shows));
  return shows;
}

// What one start showed and how it ended. `splash_with_box` says something only when `box_text` is
// set; without a box it keeps its false.
struct DoubleClickOutcome {
  std::optional<std::string> box_text;  // none: no box appeared
  std::optional<DWORD> exit_status;
  bool splash_with_box = false;  // a splash showed while the box did
};

// Starts `launcher` as a double-click does (no standard handles; a console
// launcher, `on_own_console`, on a console of its own), reads and closes the
// message box it shows, and waits for it to end.
DoubleClickOutcome double_click(const fs::path& launcher, bool on_own_console = false) {
  DoubleClickOutcome outcome;
  std::atomic<bool> ended{false};
  std::thread starter([&] {
    outcome.exit_status = on_own_console ? run_on_own_console(launcher, 90000) : run_without_streams(launcher, 90000);
    ended = true;
  });
  const std::wstring title = launcher.filename().wstring();
  for (int waited = 0; waited < 600 && !ended && !outcome.box_text; ++waited) {
    if (const HWND box = find_message_box(title)) {
      ::Sleep(200);  // let the box fill in its controls
      outcome.box_text = message_box_text(box);
      outcome.splash_with_box = splash_shows();
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
      ::Sleep(100);
    }
  }
  starter.join();
  return outcome;
}

// Runs each failure twice, first without standard handles, where a box must appear and be closed,
// then with standard error captured, where none may. The exit status must be the same both times.
TEST_F(LauncherRunTest, FailuresNobodyWouldSeeShowAMessageBox) {
  // The entry unpacks well, but its content is plain text and no executable image, which the
  // system refuses with error 193.
  const auto no_program = real_package({{{".\\App.exe", "program"}}}, ".\\App.exe");
  // The second string stands as the entry's packed data and cannot be unpacked, so the run ends
  // before any program is started.
  const auto damaged_program = real_package({{{".\\App.exe", "program"}, std::string("not brotli")}}, ".\\App.exe");
  const struct {
    const wchar_t* name;
    std::optional<std::vector<std::uint8_t>> resource;
    const wchar_t* launcher;
    // Start and end of the technical line. An empty start accepts anything, for the line whose
    // middle holds a path that differs between machines.
    const char* text_start;
    const char* text_end;
    DWORD exit_status;
  } cases[] = {
      {L"Invalid Box.exe", bytes_of("garbage"), L"portable.exe", "Error: \"TWPKG resource is invalid\"",
       "resource is invalid\"", 1},
      {L"Damaged Box.exe", std::nullopt, L"portable_damaged.exe", "Error: \"bin file is not valid!\"", "not valid!\"",
       1},
      {L"No Program Box.exe", no_program, L"portable.exe", "", " (os error 193)", 4},
      {L"Damaged Entry Box.exe", damaged_program, L"portable.exe",
       "Error: \"Damaged Entry Box.exe is damaged: download it again (", ".\\App.exe cannot be unpacked)\"", 6},
  };
  for (const auto& c : cases) {
    const fs::path launcher = copy_launcher(c.name, c.resource, c.launcher);
    const std::string label = launcher.filename().string();

    // The application by name (a copy without a record of its own: its
    // file's), what happened and what to do, then the technical line.
    const DoubleClickOutcome clicked = double_click(launcher);
    ASSERT_TRUE(clicked.box_text) << label << ": no message box";
    // The sentence after the name begins with "cannot" or "could not", so the shared " c" fits
    // every case.
    EXPECT_TRUE(clicked.box_text->starts_with(label + " c")) << label << ": " << *clicked.box_text;
    // The advice ends with a full stop and a blank line. Skipping these 3 characters leaves the
    // technical line: from "again.\n\nError: ..." it starts at the "E".
    const std::size_t gap = clicked.box_text->find(".\n\n");
    ASSERT_NE(gap, std::string::npos) << *clicked.box_text;
    const std::string technical = clicked.box_text->substr(gap + 3);
    EXPECT_TRUE(technical.starts_with(c.text_start)) << label << ": " << *clicked.box_text;
    EXPECT_TRUE(technical.ends_with(c.text_end)) << label << ": " << *clicked.box_text;
    EXPECT_EQ(clicked.exit_status, std::optional<DWORD>(c.exit_status)) << label;

    // With standard error redirected, the line is the report: no box, and
    // the run ends by itself.
    const ProcessResult redirected = run(launcher, L"", {}, 30000);
    EXPECT_FALSE(redirected.timed_out) << label << ": waited for a box nobody closes";
    EXPECT_EQ(redirected.exit_code, c.exit_status) << label;
    EXPECT_EQ(find_message_box(launcher.filename().wstring()), nullptr) << label;
  }
}

TEST_F(LauncherRunTest, TheBoxNamesTheProgramAndTakesTheSplashsPlace) {
  // Started without arguments on an empty folder: the splash shows while
  // the files are written, then the program cannot be started.
  const auto no_program = real_package({{{".\\App.exe", "program"}}}, ".\\App.exe");
  const fs::path launcher = copy_launcher(L"Splash Box.exe", no_program);
  const DoubleClickOutcome clicked = double_click(launcher);
  ASSERT_TRUE(clicked.box_text) << "no message box";
  // The folder in the middle of the text depends on the machine, so the box is checked in three
  // pieces: its start, the end of the path and the system error.
  EXPECT_TRUE(clicked.box_text->starts_with(
      "Splash Box.exe could not start its program. Start it again; if this keeps happening, download it again.\n\n"
      "Cannot start the application: CreateProcessW "))
      << *clicked.box_text;
  // The executable's stored path is joined to the folder as it is, so its leading ".\" stays
  // visible within the full path.
  EXPECT_NE(clicked.box_text->find("\\.\\App.exe: "), std::string::npos) << *clicked.box_text;
  EXPECT_TRUE(clicked.box_text->ends_with(" (os error 193)")) << *clicked.box_text;
  // finish_run() closes the splash before it shows the box.
  EXPECT_FALSE(clicked.splash_with_box) << "the splash stayed up behind the box";
  EXPECT_EQ(clicked.exit_status, std::optional<DWORD>(4));
}

// Product name and file name differ on purpose, "Quill Pad" and "QuillPad.exe": the advice must
// use the first, the technical line the second.
TEST_F(LauncherRunTest, TheBoxCallsTheApplicationByItsProductName) {
  const auto damaged_program = real_package({{{".\\App.exe", "program"}, std::string("not brotli")}}, ".\\App.exe");
  const fs::path source = copy_launcher(L"Source.exe", damaged_program);
  const fs::path launcher = folder_.path() / L"QuillPad.exe";
  // Writes a branded copy beside the source. The paths are quoted because they may contain blanks.
  const ProcessResult branded =
      run(program_folder() / L"twpack.exe",
          L"brand \"" + source.wstring() + L"\" --product-name \"Quill Pad\" -o \"" + launcher.wstring() + L"\"");
  ASSERT_EQ(branded.exit_code, 0u) << branded.standard_error;
  const DoubleClickOutcome clicked = double_click(launcher);
  ASSERT_TRUE(clicked.box_text) << "no message box";
  // No path of this machine occurs in this message, so the whole text can be compared.
  EXPECT_EQ(*clicked.box_text,
            "Quill Pad cannot start: this copy of it is damaged. Download it again.\n\n"
            "Error: \"QuillPad.exe is damaged: download it again (.\\App.exe cannot be unpacked)\"");
  EXPECT_EQ(clicked.exit_status, std::optional<DWORD>(6));
}

// A console launcher started by a double-click is alone on the console it
// got, which closes as it ends: its failure shows in the box, as the
// windowed launcher's does.
TEST_F(LauncherRunTest, AConsoleLauncherAloneOnItsConsoleShowsTheBox) {
  const fs::path launcher = copy_launcher(L"Console Box.exe", bytes_of("garbage"), L"portable_console.exe");
  const DoubleClickOutcome clicked = double_click(launcher, true);
  ASSERT_TRUE(clicked.box_text) << "no message box";
  EXPECT_TRUE(clicked.box_text->ends_with("\n\nError: \"TWPKG resource is invalid\"")) << *clicked.box_text;
  EXPECT_EQ(clicked.exit_status, std::optional<DWORD>(1));

  // Started from a script, which waits on the same console, it shows none.
  const ProcessResult scripted = run_cmd_script("\"" + utf8(launcher) + "\"\r\n");
  EXPECT_NE(scripted.standard_output.find("TWPKG resource is invalid"), std::string::npos) << scripted.standard_output;
  EXPECT_EQ(find_message_box(launcher.filename().wstring()), nullptr);
}

// An installer or a deployment script that starts the launcher with
// --silent-install waits for it to end: no box, whoever reads the streams.
TEST_F(LauncherRunTest, ASilentInstallShowsNoBoxAndEndsByItself) {
  const fs::path launcher = copy_launcher(L"Silent Invalid.exe", bytes_of("garbage"));
  const std::optional<DWORD> status = run_without_streams(launcher, 30000, L"", L"--silent-install");
  EXPECT_EQ(status, std::optional<DWORD>(1)) << "waited for a box nobody closes";
  EXPECT_EQ(find_message_box(launcher.filename().wstring()), nullptr);
}

// A window station of the test's own with one desktop: not interactive, as
// a service's or a scheduled task's without a desktop.
class HiddenDesktop {
 public:
  // CreateDesktopW makes the desktop in the window station the process is assigned to, so the
  // process moves to the new station for that one call and then back. If the station cannot be
  // made, both handles stay null.
  HiddenDesktop() {
    station_ = ::CreateWindowStationW(kStation, 0, WINSTA_ALL_ACCESS, nullptr);
    if (station_ == nullptr) return;
    const HWINSTA own = ::GetProcessWindowStation();
    ::SetProcessWindowStation(station_);
    desktop_ = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ::SetProcessWindowStation(own);
  }
  // Closes the desktop before the station that contains it.
  ~HiddenDesktop() {
    if (desktop_ != nullptr) ::CloseDesktop(desktop_);
    if (station_ != nullptr) ::CloseWindowStation(station_);
  }
  // A copy would close the same two handles a second time.
  HiddenDesktop(const HiddenDesktop&) = delete;
  HiddenDesktop& operator=(const HiddenDesktop&) = delete;

  // The desktop is attempted only once the station exists, so this one handle answers for both.
  [[nodiscard]] bool made() const { return desktop_ != nullptr; }
  // Station and desktop joined by a backslash, the form in which a new process is told its
  // desktop: "TarnwickTestStation\Default".
  [[nodiscard]] std::wstring name() const { return std::wstring(kStation) + L"\\Default"; }

 private:
  static constexpr const wchar_t* kStation = L"TarnwickTestStation";
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

TEST_F(LauncherRunTest, NoBoxWhereNobodyCanCloseIt) {
  // Lives until the test ends, since launchers are started on it throughout the loop.
  const HiddenDesktop hidden;
  ASSERT_TRUE(hidden.made());
  const auto no_program = real_package({{{".\\App.exe", "program"}}}, ".\\App.exe");
  const auto damaged_program = real_package({{{".\\App.exe", "program"}, std::string("not brotli")}}, ".\\App.exe");
  // Statuses 1, 4 and 6 are the same ones these failures give when a box is shown: leaving out the
  // box must not change how the run ends.
  const struct {
    const wchar_t* name;
    std::optional<std::vector<std::uint8_t>> resource;
    bool on_hidden_desktop;  // else on the test's own, with TARNWICK_NO_ERROR_DIALOG set
    bool without_local_folder;
    DWORD exit_status;
  } cases[] = {
      {L"Hidden Invalid.exe", bytes_of("garbage"), true, false, 1},
      {L"Hidden No Program.exe", no_program, true, false, 4},
      {L"Hidden Damaged.exe", damaged_program, true, false, 6},
      {L"Hidden No Local Folder.exe", std::nullopt, true, true, 5},
      {L"Unwanted Invalid.exe", bytes_of("garbage"), false, false, 1},
      {L"Unwanted No Program.exe", no_program, false, false, 4},
  };
  for (const auto& c : cases) {
    const fs::path launcher = copy_launcher(c.name, c.resource);
    const std::string label = launcher.filename().string();
    // Holds the redirection for the one case that needs it and ends it with the iteration, before
    // the next launcher starts.
    std::optional<LocalAppDataRedirect> missing;
    if (c.without_local_folder) missing.emplace(folder_.path() / L"no such folder");
    // Set in the test's own environment for the launcher to inherit, and removed right after the
    // run so that later cases do not see it.
    if (!c.on_hidden_desktop) ::SetEnvironmentVariableW(L"TARNWICK_NO_ERROR_DIALOG", L"1");
    // A box would wait for a click that never comes.
    const std::optional<DWORD> status = run_without_streams(launcher, 30000, c.on_hidden_desktop ? hidden.name() : L"");
    ::SetEnvironmentVariableW(L"TARNWICK_NO_ERROR_DIALOG", nullptr);
    EXPECT_EQ(status, std::optional<DWORD>(c.exit_status)) << label << ": waited for a box nobody closes";
    EXPECT_EQ(find_message_box(launcher.filename().wstring()), nullptr) << label;
  }
}

// The shipped executable's own resources: the manifest, the icon and the
// version record.
TEST_F(LauncherRunTest, CarriesManifestIconAndVersion) {
  const fs::path launcher = program_folder() / L"portable.exe";
  // Maps the file for reading its resources only; none of the launcher's code runs in the test
  // process.
  const HMODULE image =
      ::LoadLibraryExW(launcher.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  // Resource types are given by number: 24 is a manifest, and further down 14 is an icon group and
  // 16 a version record.
  const HRSRC manifest_info = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest_info, nullptr);
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, manifest_info)));
  // The resource's bytes need not end with a null, so the length comes from its recorded size. The
  // string is a copy of its own.
  const std::string manifest(bytes, ::SizeofResource(image, manifest_info));
  for (const char* needle :
       {"level=\"asInvoker\"", "uiAccess=\"false\"", ">true/PM<", ">PerMonitorV2, PerMonitor<",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
  EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "icon group";
  EXPECT_NE(::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr) << "version record";
  // The cast is sound because wchar_t is a 16-bit UTF-16 unit on Windows. A null result is the
  // expected one here.
  EXPECT_EQ(::FindResourceW(image, reinterpret_cast<const wchar_t*>(package::kResourceNameUtf16), RT_RCDATA), nullptr)
      << "the shipped launcher has no TWPKG";
  ::FreeLibrary(image);
}

}  // namespace
}  // namespace portable::testing
