/*
 * Starts programs for tests and gathers what they leave behind: output, exit status, peak memory
 * and changes on disk. Starts with captured streams go through run_command_line, which feeds pipes
 * to reader threads while it waits; starts without them go through start_and_wait. Both share
 * create_process and its retries. The remaining helpers prepare or inspect the surroundings: a
 * launcher's package resource, links under Wine, folder snapshots, and two scoped objects whose
 * destructors remove a temporary folder and put back the user's local application-data setting.
 */
#include "testing/test_process_win.h"

#include "pe_edit/package_resource.h"

#include <psapi.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/handles_win.h"

namespace portable::testing {
namespace {

using platform::UniqueFile;
using platform::UniqueHandle;

// CreateProcessW without security attributes, tried twice more when the
// new process does not come up (Wine under load: ERROR_INTERNAL_ERROR, about
// once in 2,000 starts; nothing was started then), as the launcher starts
// its application. A start that fails so names its error on standard error,
// for the test's output. Returns CreateProcessW's result; `process` then
// holds both handles, the caller's to close.
BOOL create_process(const wchar_t* program, wchar_t* command_line, BOOL inherit_handles, DWORD flags, void* environment,
                    STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  constexpr int kAttempts = 3;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Waits 50 ms before the second attempt and 100 ms before the third.
    if (attempt > 0) ::Sleep(DWORD{50} * static_cast<DWORD>(attempt));
    if (::CreateProcessW(program, command_line, nullptr, nullptr, inherit_handles, flags, environment, nullptr,
                         &startup, &process)) {
      return TRUE;
    }
    // Kept at once, because the later calls, fprintf among them, may change the thread's last
    // error; it is set again before returning.
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  std::fprintf(stderr, "CreateProcessW failed: error %lu\n", static_cast<unsigned long>(error));
  ::SetLastError(error);
  return FALSE;
}

// Reads `pipe` until its writers are gone.
void drain(HANDLE pipe, std::string& out) {
  // Runs on a thread of its own. ReadFile fails once the last write handle is closed and the pipe
  // is empty, which ends the loop.
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) out.append(buffer, read);
}

// The caller's environment with `extra` applied, as a CreateProcessW block.
std::wstring environment_block(const std::vector<std::wstring>& extra) {
  // The upper-cased key makes names match without regard to case, so an extra "PATH=x" replaces an
  // inherited "Path=y". The map's order also gives the block sorted by name.
  std::map<std::wstring, std::wstring> variables;  // upper-cased name -> "NAME=value"
  auto upper = [](std::wstring name) {
    ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
  };
  auto add = [&](const std::wstring& entry) {
    // For "=C:=C:\work" the search from index 1 finds the '=' at index 3, so the name is "=C:" and
    // not empty.
    const std::size_t equals = entry.find(L'=', 1);  // "=C:" style names start with '='
    if (equals == std::wstring::npos) return;
    variables[upper(entry.substr(0, equals))] = entry;
  };
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The strings lie one after another, each with its own null; an empty string marks the end.
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) add(entry);
  ::FreeEnvironmentStringsW(strings);
  // Added after the inherited ones, so that an extra entry wins. "NAME=" sets an empty value; it
  // does not remove the variable.
  for (const std::wstring& entry : extra) add(entry);
  std::wstring block;
  for (const auto& [name, entry] : variables) {
    block += entry;
    block.push_back(L'\0');
  }
  // The second null in a row ends the block: "A=1", null, "B=2", null, null.
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::optional<ProcessResult> run_process(const std::filesystem::path& program, const std::wstring& arguments,
                                         const std::vector<std::wstring>& extra_environment, DWORD timeout_ms,
                                         Streams streams) {
  // The quotes keep a program path with blanks together as the child's first argument.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  return run_command_line(program, std::move(command_line), extra_environment, timeout_ms, streams);
}

std::optional<ProcessResult> run_command_line(const std::filesystem::path& program, std::wstring command_line,
                                              const std::vector<std::wstring>& extra_environment, DWORD timeout_ms,
                                              Streams streams) {
  // The child can use the write ends only if it inherits them. The read ends come from the same
  // calls, so their inherit flag is cleared afterwards and they stay with this process.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle out_read, out_write, err_read, err_write;
  if (!::CreatePipe(out_read.put(), out_write.put(), &inheritable, 0)) return std::nullopt;
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  // With shared streams `err_read` stays invalid: no second reader starts, and `standard_error`
  // stays empty.
  if (streams == Streams::kSeparate) {
    if (!::CreatePipe(err_read.put(), err_write.put(), &inheritable, 0)) return std::nullopt;
    ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  }
  // A child that reads its standard input gets end of file at once instead of waiting for a key.
  UniqueFile null_input(
      ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = streams == Streams::kShared ? out_write.get() : err_write.get();

  std::wstring environment = environment_block(extra_environment);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer. The flag says that
  // the environment block is UTF-16; without it the block would be read as ANSI text.
  if (!create_process(program.wstring().c_str(), command_line.data(), TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), startup, process)) {
    return std::nullopt;
  }
  UniqueHandle process_handle(process.hProcess);
  UniqueHandle thread_handle(process.hThread);
  // Only the child holds the write ends now, so the reads end with it.
  out_write.reset();
  err_write.reset();

  ProcessResult result;
  // The readers must run before the wait: a child that fills a pipe nobody empties would block and
  // never end. They append straight into `result`, so its strings may be read only after the
  // joins.
  std::thread out_reader(drain, out_read.get(), std::ref(result.standard_output));
  std::thread err_reader;
  if (err_read) err_reader = std::thread(drain, err_read.get(), std::ref(result.standard_error));
  // The counters of a process that has ended may read zero, so the peak is
  // sampled while it runs too.
  const ULONGLONG deadline = ::GetTickCount64() + timeout_ms;
  DWORD waited = WAIT_TIMEOUT;
  // Waits in slices of 20 ms, with a memory sample before each. The loop ends when the process
  // does, when the deadline passes or when the wait itself fails; the last two count as timed out.
  // A `timeout_ms` of 0 skips the loop and stops the process.
  while (waited == WAIT_TIMEOUT && ::GetTickCount64() < deadline) {
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(process_handle.get(), &memory, sizeof memory)) {
      // Keeping the largest sample means that a late reading of zero cannot erase an earlier peak.
      result.peak_private_bytes =
          std::max<std::uint64_t>(result.peak_private_bytes, std::max(memory.PeakPagefileUsage, memory.PagefileUsage));
    }
    waited = ::WaitForSingleObject(process_handle.get(), 20);
  }
  if (waited != WAIT_OBJECT_0) {
    result.timed_out = true;
    ::TerminateProcess(process_handle.get(), 1);
    ::WaitForSingleObject(process_handle.get(), INFINITE);
  }
  // Returns once no process holds the write end any more, so output written just before the exit
  // is still collected.
  out_reader.join();
  if (err_reader.joinable()) err_reader.join();
  ::GetExitCodeProcess(process_handle.get(), &result.exit_code);
  return result;
}

namespace {

// Starts `program` with `command_line`, `flags` and `startup`, and waits up
// to `timeout_ms` for it to end: its exit status, or std::nullopt when it
// could not be started or was stopped.
std::optional<DWORD> start_and_wait(const std::filesystem::path& program, std::wstring command_line, DWORD flags,
                                    STARTUPINFOW startup, DWORD timeout_ms) {
  PROCESS_INFORMATION process{};
  // No handles are inherited, and the null environment passes on this process's own, including
  // variables a test has set with SetEnvironmentVariableW.
  if (!create_process(program.wstring().c_str(), command_line.data(), FALSE, flags, nullptr, startup, process)) {
    return std::nullopt;
  }
  UniqueHandle process_handle(process.hProcess);
  UniqueHandle thread_handle(process.hThread);
  if (::WaitForSingleObject(process_handle.get(), timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_handle.get(), 1);
    // The caller cannot tell a timeout from a failed start; both give no status.
    return std::nullopt;
  }
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process_handle.get(), &exit_code);
  return exit_code;
}

}  // namespace

std::optional<DWORD> run_without_streams(const std::filesystem::path& program, DWORD timeout_ms,
                                         const std::wstring& desktop, const std::wstring& arguments) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
  // `lpDesktop` points into this copy, which therefore has to live until start_and_wait returns.
  std::wstring desktop_name = desktop;
  if (!desktop_name.empty()) startup.lpDesktop = desktop_name.data();
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  return start_and_wait(program, std::move(command_line), DETACHED_PROCESS, startup, timeout_ms);
}

std::optional<DWORD> run_on_own_console(const std::filesystem::path& program, DWORD timeout_ms) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // STARTF_USESTDHANDLES is not set, so the child's standard handles are those of its new console.
  return start_and_wait(program, L"\"" + program.wstring() + L"\"", CREATE_NEW_CONSOLE, startup, timeout_ms);
}

bool set_package_resource(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> image;
  {
    // The inner scope closes the file before it is opened again for writing.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto edited = pe_edit::with_package_resource(image, bytes);
  // The edit is made in memory, so a refused one leaves the file as it was.
  if (!edited) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(edited->data()), static_cast<std::streamsize>(edited->size()));
  // Flushing here brings a write error into the result; the stream's destructor would swallow it.
  return static_cast<bool>(out.flush());
}

namespace {

// The unix name Wine gives `path`; empty outside Wine.
std::string unix_name(const std::filesystem::path& path) {
  using UnixFileName = char* (*)(const wchar_t*);
  const auto convert = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Only Wine's kernel32 exports this function.
  if (convert == nullptr) return {};
  char* name = convert(path.c_str());  // from the process heap
  if (name == nullptr) return {};
  std::string text(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

std::wstring quoted_unix(const std::string& name) {
  // The length is passed explicitly, so the count includes no terminating null.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  return L"\"" + wide + L"\"";
}

}  // namespace

bool make_unix_link(const std::filesystem::path& link, const std::filesystem::path& target) {
  const std::string unix_link = unix_name(link), unix_target = unix_name(target);
  // Outside Wine both names are empty, and nothing is started.
  if (unix_link.empty() || unix_target.empty()) return false;
  // ln takes the target first and the link second, the reverse of this function's parameters.
  const auto made = run_process(L"Z:\\bin\\ln", L"-s " + quoted_unix(unix_target) + L" " + quoted_unix(unix_link));
  return made && made->exit_code == 0;
}

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path returns the buffer's full size, so an equal length means too small and the
    // buffer doubles: 260, 520, 1040. A failure returns 0 and ends in an empty path.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path local_app_data_folder() {
  wchar_t* folder = nullptr;
  std::filesystem::path path;
  // On failure `path` stays empty; CoTaskMemFree accepts the null pointer.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) path = folder;
  ::CoTaskMemFree(folder);
  return path;
}

FolderSnapshot snapshot_folder(const std::filesystem::path& root) {
  FolderSnapshot snapshot;
  std::error_code error;
  // The error-code overloads keep the walk from throwing. An error ends it with the entries
  // gathered so far, so a root that does not exist gives an empty snapshot.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Separate from `error`, so that an entry that vanishes during the walk does not end it.
    std::error_code ignored;
    const bool is_file = it->is_regular_file(ignored);
    const std::uintmax_t size = is_file ? it->file_size(ignored) : 0;
    const auto written = it->last_write_time(ignored).time_since_epoch().count();
    snapshot[it->path().wstring()] = {size, static_cast<std::int64_t>(written)};
  }
  return snapshot;
}

TemporaryFolder::TemporaryFolder() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The process id keeps test programs running side by side apart; the counter does so for
    // folders within one process.
    path_ = base / (L"portable-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
    std::error_code error;
    // create_directory returns false for a folder that already exists, so a leftover from an
    // earlier process with the same id is passed over and never adopted.
    if (std::filesystem::create_directory(path_, error)) return;
  }
  // The empty path tells the destructor that this object owns no folder; otherwise it would delete
  // one that was there before.
  path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // A file still in use may keep the folder from being removed; that must not throw out of a
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

namespace {

constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kLocalAppDataValue[] = L"Local AppData";

}  // namespace

// Saves the current user's setting, then replaces it. The setting is shared by all of that user's
// processes, so overlapping redirects must end in reverse order to restore the first value.
LocalAppDataRedirect::LocalAppDataRedirect(const std::filesystem::path& folder) {
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kShellFoldersKey, kLocalAppDataValue,
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    // `size` counts bytes and includes the terminating null, which the resize below cuts off.
    // RRF_NOEXPAND keeps a value such as "%USERPROFILE%\x" as written, so that it is restored
    // unexpanded.
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, kShellFoldersKey, kLocalAppDataValue,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value.data(),
                       &size) == ERROR_SUCCESS) {
      value.resize(wcslen(value.c_str()));
      previous_ = value;
    }
  }
  set_local_app_data(folder.wstring());
}

// The registry wants the size in bytes with the terminating null: a path of 10 characters is
// stored as 22 bytes.
void LocalAppDataRedirect::set_local_app_data(const std::wstring& path) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kShellFoldersKey, kLocalAppDataValue, REG_EXPAND_SZ, path.c_str(),
                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

LocalAppDataRedirect::~LocalAppDataRedirect() {
  // Without a saved value the setting is deleted, so that none is left pointing into a test's
  // folder.
  if (previous_) {
    set_local_app_data(*previous_);
  } else {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFoldersKey, kLocalAppDataValue);
  }
}

}  // namespace portable::testing
