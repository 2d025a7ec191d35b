// Helpers for tests that run real launcher copies: start a program with its
// output captured, give a copy a TWPKG resource, and take snapshots of a
// folder tree. Windows only; everything here is plain Win32, so the tests
// run unchanged on Windows and under Wine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/lifetime.h"

namespace portable::testing {

struct ProcessResult {
  DWORD exit_code = 0;
  bool timed_out = false;
  std::string standard_output;           // with Streams::kShared: both streams, as written
  std::string standard_error;            // empty with Streams::kShared
  std::uint64_t peak_private_bytes = 0;  // the process's peak commit charge
};

// How the output streams are captured: each through its own pipe, or both
// through one pipe, as a caller who sends both to one file sees them.
enum class Streams { kSeparate, kShared };

// Starts `program` with the command line `"program" arguments`, standard
// input from the null device and both output streams captured, waits up to
// `timeout_ms` and collects everything written. `extra_environment` holds
// "NAME=value" texts added to (or replacing) the inherited variables.
// Returns std::nullopt when the process cannot be started.
[[nodiscard]] std::optional<ProcessResult> run_process(const std::filesystem::path& program,
                                                       const std::wstring& arguments = L"",
                                                       const std::vector<std::wstring>& extra_environment = {},
                                                       DWORD timeout_ms = 60000, Streams streams = Streams::kSeparate);

// As run_process, with the whole command line given (its first element need
// not name `program`).
[[nodiscard]] std::optional<ProcessResult> run_command_line(const std::filesystem::path& program,
                                                            std::wstring command_line,
                                                            const std::vector<std::wstring>& extra_environment = {},
                                                            DWORD timeout_ms = 60000,
                                                            Streams streams = Streams::kSeparate);

// Starts `program` with no standard handles at all, as a double-click
// does, waits up to `timeout_ms` and returns its exit status;
// std::nullopt when it cannot be started or does not end in time. With
// `desktop` ("station\\desktop"), it runs on that desktop instead of the
// caller's.
[[nodiscard]] std::optional<DWORD> run_without_streams(const std::filesystem::path& program, DWORD timeout_ms = 60000,
                                                       const std::wstring& desktop = L"",
                                                       const std::wstring& arguments = L"");

// Starts `program` on a console of its own (CREATE_NEW_CONSOLE, its
// standard handles that console's), as a double-click starts a console
// program, and waits up to `timeout_ms` for it to end; its exit status, or
// std::nullopt when it could not be started or was stopped.
[[nodiscard]] std::optional<DWORD> run_on_own_console(const std::filesystem::path& program, DWORD timeout_ms = 60000);

// Writes `bytes` as the RCDATA resource "TWPKG" of the executable at `path`
// with twpack's resource editor. Returns false on failure.
[[nodiscard]] bool set_package_resource(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Makes `link` a symbolic link to `target` on the unix side of Wine (with
// /bin/ln), as a user or another program there would: Wine shows a link to
// a folder as a reparse point of tag 0 and a link to a file as a plain file,
// and cannot make either itself. False when that fails, or when the test
// does not run under Wine.
[[nodiscard]] bool make_unix_link(const std::filesystem::path& link, const std::filesystem::path& target);

// The folder that holds the running test program (and the launchers).
[[nodiscard]] std::filesystem::path program_folder();

// The user's local application-data folder (SHGetKnownFolderPath).
[[nodiscard]] std::filesystem::path local_app_data_folder();

// Every file and folder below `root` with its size and last write time.
using FolderSnapshot = std::map<std::wstring, std::pair<std::uintmax_t, std::int64_t>>;
[[nodiscard]] FolderSnapshot snapshot_folder(const std::filesystem::path& root);

// A fresh, empty folder under the temporary folder, removed with its content
// when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const PORTABLE_LIFETIMEBOUND { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the user's local application-data folder (the "Local AppData" value
// of the User Shell Folders key, which SHGetKnownFolderPath honours) at
// another folder for the object's lifetime.
class LocalAppDataRedirect {
 public:
  explicit LocalAppDataRedirect(const std::filesystem::path& folder);
  ~LocalAppDataRedirect();
  LocalAppDataRedirect(const LocalAppDataRedirect&) = delete;
  LocalAppDataRedirect& operator=(const LocalAppDataRedirect&) = delete;

 private:
  static void set_local_app_data(const std::wstring& path);
  std::optional<std::wstring> previous_;
};

}  // namespace portable::testing
