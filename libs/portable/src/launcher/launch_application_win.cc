#include "launcher/launch_application_win.h"

#include <windows.h>

#include <optional>

#include "launcher/command_line.h"
#include "launcher/environment_block.h"
#include "platform/handles_win.h"
#include "platform/output_win.h"
#include "platform/result.h"
#include "text/utf.h"

namespace portable::launcher {
namespace {

using platform::UniqueHandle;

struct WindowsVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
};

// RtlGetVersion, looked up at run time: unlike GetVersionEx it reports the
// real version whatever the manifest declares.
std::optional<WindowsVersion> windows_version() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");  // not owned
  if (ntdll == nullptr) return std::nullopt;
  using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  const auto rtl_get_version =
      reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (rtl_get_version == nullptr) return std::nullopt;
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;  // 276
  if (rtl_get_version(&info) < 0) return std::nullopt;
  return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion};
}

// An inheritable copy of `handle` for the child, or an empty owner when
// there is none to pass.
UniqueHandle inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

// The three standard handles the child gets; the owners close the
// launcher's copies once the child has its own.
struct StandardHandles {
  UniqueHandle input, output, error;
};

StandardHandles standard_handles(bool null_device) {
  StandardHandles handles;
  if (null_device) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    auto open_null = [&] {
      const HANDLE file = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr);
      return UniqueHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
    };
    handles.input = open_null();
    handles.output = open_null();
    handles.error = open_null();
  } else {
    handles.input = inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE));
    handles.output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
    handles.error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  }
  return handles;
}

// How often a start that failed on its own is tried.
constexpr int kStartAttempts = 3;

}  // namespace

Result<ConsoleProgram> launch_application(const platform::SystemPath& executable,
                                          const std::vector<std::u16string>& arguments,
                                          std::u16string_view working_folder, const std::u16string& own_path,
                                          const std::u16string& own_file_name, LaunchMode mode, bool splash_shown,
                                          LauncherKind kind) {
  platform::write_output_line("executing " + executable.text());

  std::u16string command_line = build_command_line(executable.shown(), arguments);

  std::vector<EnvironmentVariable> overrides;
  if (splash_shown) overrides.emplace_back(u"SET_FOREGROUND_WINDOW", u"1");
  overrides.emplace_back(u"TARNWICK_APPNAME", own_file_name);
  overrides.emplace_back(u"TARNWICK_PORTABLE_EXE_PATH", text::utf8_to_utf16(text::utf16_to_utf8_lossy(own_path)));
  overrides.emplace_back(u"HOLLYMERE_MODE", text::utf8_to_utf16(launch_mode_text(mode)));
  std::u16string environment = build_environment_block(current_environment(), overrides, compare_names_as_system);

  const auto version = windows_version();
  if (version) {
    platform::write_output_line("Windows version: " + std::to_string(version->major) + "." +
                                std::to_string(version->minor));
  }
  const bool windows7 = version && version->major == 6 && version->minor == 1;
  platform::write_output_line(std::string("is windows7: ") + (windows7 ? "true" : "false"));

  // The null device keeps a windowed program on Windows 7 from the
  // launcher's streams; a console program's streams are the console's.
  const bool console = kind == LauncherKind::kConsole;
  const StandardHandles handles = standard_handles(windows7 && !console);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input.get();
  startup.hStdOutput = handles.output.get();
  startup.hStdError = handles.error.get();

  // The application shares the streams: what the launcher said comes first.
  platform::flush_output();
  ConsoleProgram console_program = console ? ConsoleProgram::prepare() : ConsoleProgram();
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (console ? ConsoleProgram::creation_flags() : 0);
  const std::u16string current_directory(working_folder);
  PROCESS_INFORMATION process{};
  // A start can fail on its own when the new process does not come up
  // (Wine under load: ERROR_INTERNAL_ERROR, about once in 2,000 starts).
  // Nothing was started then, so it is tried twice more.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (attempt > 0) ::Sleep(DWORD{50} * static_cast<DWORD>(attempt));
    if (::CreateProcessW(
            reinterpret_cast<const wchar_t*>(executable.shown().c_str()),
            reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, TRUE, flags, environment.data(),
            current_directory.empty() ? nullptr : reinterpret_cast<const wchar_t*>(current_directory.c_str()), &startup,
            &process)) {
      error = ERROR_SUCCESS;
      break;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  if (error != ERROR_SUCCESS) return Failure::os_error(error, "CreateProcessW " + executable.text());
  if (console) {
    console_program.start(process);
    return console_program;
  }
  const UniqueHandle process_handle(process.hProcess);
  const UniqueHandle thread_handle(process.hThread);
  // Without the grant the application still runs, only behind other windows:
  // nothing to report.
  if (splash_shown) (void)::AllowSetForegroundWindow(::GetProcessId(process_handle.get()));
  return ConsoleProgram();
}

}  // namespace portable::launcher
