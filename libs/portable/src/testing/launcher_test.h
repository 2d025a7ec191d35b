// A test fixture that runs copies of the real launcher from a folder of the
// test's own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/test_process_win.h"

namespace portable::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The path as UTF-8, as the launcher prints paths.
inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// The demo application as the build laid it out before packing it.
inline std::filesystem::path demo_app_folder() {
  return program_folder().parent_path() / L"apps" / L"meadowlark" / L"app";
}

// The compiled-in package's names, in package order.
inline const std::vector<std::string> kDemoNames = {".\\MeadowlarkBridge.exe", ".\\data\\greeting.txt",
                                                    ".\\meadowlark_core.dll"};

// Every launcher the test runs extracts into a local application-data
// folder of the test's own (with a blank and a non-ASCII letter in its name).
class LauncherTest : public ::testing::Test {
 protected:
  // The application a launcher starts writes its report (when asked) and
  // exits instead of opening its window; every child inherits this.
  LauncherTest() : local_(make_local(folder_.path())), redirect_(local_) {
    ::SetEnvironmentVariableW(L"MEADOWLARK_NO_WINDOW", L"1");
  }

  // A copy of `launcher` (from the build folder) named `name` in this test's
  // own folder, carrying `resource` as its TWPKG resource when given.
  std::filesystem::path copy_launcher(const std::wstring& name,
                                      const std::optional<std::vector<std::uint8_t>>& resource = std::nullopt,
                                      const wchar_t* launcher = L"portable.exe") {
    std::filesystem::path copy = folder_.path() / name;
    std::filesystem::copy_file(program_folder() / launcher, copy);
    if (resource) {
      EXPECT_TRUE(set_package_resource(copy, *resource)) << "UpdateResourceW failed";
    }
    return copy;
  }

  // Runs `program` with `arguments`; a start that fails or times out fails
  // the test and gives an empty result.
  ProcessResult run(const std::filesystem::path& program, const std::wstring& arguments = L"",
                    const std::vector<std::wstring>& environment = {}, DWORD timeout_ms = 60000,
                    Streams streams = Streams::kSeparate) {
    return checked(run_process(program, arguments, environment, timeout_ms, streams), program);
  }

  ProcessResult run_with_command_line(const std::filesystem::path& program, const std::wstring& command_line) {
    return checked(run_command_line(program, command_line), program);
  }

  // Runs `lines` as a cmd script (after "@echo off") from this test's
  // folder; what cmd and its programs wrote on standard output and error,
  // through one pipe.
  ProcessResult run_cmd_script(const std::string& lines) {
    const std::filesystem::path file = folder_.path() / L"script.cmd";
    write_text(file, "@echo off\r\ncd /d \"" + utf8(folder_.path()) + "\"\r\n" + lines);
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    return checked(run_command_line(std::filesystem::path(system) / L"cmd.exe",
                                    L"cmd.exe /c \"" + file.wstring() + L"\"", {}, 60000, Streams::kShared),
                   file);
  }

  // The extraction directory whose name begins with `prefix`
  // ("meadowlarkbridge_{launcher name}_"); fails the test when there is none.
  std::filesystem::path extraction_dir(const std::wstring& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(local_)) {
      if (entry.is_directory() && entry.path().filename().wstring().starts_with(prefix)) return entry.path();
    }
    ADD_FAILURE() << "no extraction directory";
    return local_ / L"missing";
  }

  // Starts `launcher` as a double-click would, its application keeping its
  // window open; returns that window.
  HWND start_and_keep_running(const std::filesystem::path& launcher) {
    ::SetEnvironmentVariableW(L"MEADOWLARK_NO_WINDOW", L"0");
    const std::optional<DWORD> status = run_without_streams(launcher);
    ::SetEnvironmentVariableW(L"MEADOWLARK_NO_WINDOW", L"1");
    EXPECT_EQ(status, std::optional<DWORD>(0)) << launcher.string();
    for (int waited = 0; waited < 300; ++waited) {
      if (const HWND window = ::FindWindowW(L"MeadowlarkBridgeWindow", nullptr)) return window;
      ::Sleep(100);
    }
    ADD_FAILURE() << "the application of " << launcher.string() << " shows no window";
    return nullptr;
  }

  static void close_application(HWND window) {
    if (window == nullptr) return;
    DWORD process_id = 0;
    ::GetWindowThreadProcessId(window, &process_id);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, process_id);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (process != nullptr) {
      EXPECT_EQ(::WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "the application did not end";
      ::CloseHandle(process);
    }
  }

  TemporaryFolder folder_;
  std::filesystem::path local_;

 private:
  static std::filesystem::path make_local(const std::filesystem::path& root) {
    std::filesystem::path local = root / L"Local App Data \u00e9 \U0001F600";
    std::filesystem::create_directories(local);
    return local;
  }

  static ProcessResult checked(std::optional<ProcessResult> result, const std::filesystem::path& program) {
    if (!result) {
      ADD_FAILURE() << "cannot start " << program.string();
      return {};
    }
    EXPECT_FALSE(result->timed_out) << program.string();
    return *result;
  }

  LocalAppDataRedirect redirect_;
};

}  // namespace portable::testing
