// MeadowlarkBridge: the demo application the launcher carries. Its window
// shows what the launcher handed it. With MEADOWLARK_REPORT naming a file it
// also writes that report there (the test probe) and says so on its standard
// output, and with MEADOWLARK_NO_WINDOW=1 it exits right after writing it.
//
// Report format: one "key<TAB>value" line per item, UTF-8, values escaped
// ("\\" for a backslash, "\n", "\r", "\t"); written whole, then renamed into
// place, so a reader never sees half a report.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "meadowlark_core.h"

namespace {

// Returns an empty string when the variable is unset or cannot be read. The first call asks for
// the size, which counts the terminating NUL, and the second returns the length without it, so the
// last resize drops the NUL: "abc" gives needed 4 and length 3.
std::wstring environment_value(const wchar_t* name, bool* present = nullptr) {
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  // A variable set to nothing still needs 1 character for its NUL, so it counts as present; an
  // unset one gives 0 with this error. The error is read before another call can replace it.
  if (present) *present = needed != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(length);
  return value;
}

// GetModuleFileNameW cuts a path that does not fit and returns the buffer's full size, so only a
// length below that size proves the path whole. Otherwise the buffer doubles (512, 1024, 2048) and
// the call is repeated. A failed call gives an empty path.
std::wstring module_path() {
  std::wstring path(512, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring current_directory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring path(needed, L'\0');
  path.resize(::GetCurrentDirectoryW(needed, path.data()));
  return path;
}

// "none", "null", "console", "pipe", "disk" or "char" for a standard handle.
std::wstring handle_kind(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return L"none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return L"pipe";
    case FILE_TYPE_DISK:
      return L"disk";
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      // Consoles and other character devices share this file type; GetConsoleMode succeeds only on
      // a console.
      if (::GetConsoleMode(handle, &mode)) return L"console";
      // The null device is a character device that swallows writes and
      // reads as end of file.
      return L"null";
    }
    default:
      return L"unknown";
  }
}

std::string to_utf8(const std::wstring& text) {
  // WideCharToMultiByte fails on a length of 0, so empty text leaves here. The explicit length
  // below also keeps a terminating NUL out of the result.
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Works byte by byte, which cannot damage UTF-8: the bytes of a multi-byte character are all 0x80
// or above, so none of them matches a case here.
std::string escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::wstring read_asset() {
  std::wstring path = module_path();
  path.resize(path.find_last_of(L'\\') + 1);
  path += L"data\\greeting.txt";
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"<data\\greeting.txt not found>";
  char buffer[4096];
  DWORD read = 0;
  const BOOL ok = ::ReadFile(file, buffer, sizeof buffer, &read, nullptr);
  ::CloseHandle(file);
  if (!ok) return L"<data\\greeting.txt unreadable>";
  // UTF-16 never takes more units than UTF-8 takes bytes, so `read` characters are enough; the
  // resize then cuts to the real count.
  std::wstring text(read, L'\0');
  text.resize(::MultiByteToWideChar(CP_UTF8, 0, buffer, static_cast<int>(read), text.data(), static_cast<int>(read)));
  return text;
}

struct ReportLine {
  std::wstring key;
  std::wstring value;
};

std::vector<ReportLine> gather_report() {
  std::vector<ReportLine> lines;
  lines.push_back({L"argc", std::to_wstring(__argc)});
  for (int i = 0; i < __argc; ++i) lines.push_back({L"arg" + std::to_wstring(i), __wargv[i]});
  lines.push_back({L"command_line", ::GetCommandLineW()});
  for (const wchar_t* name :
       {L"SET_FOREGROUND_WINDOW", L"TARNWICK_APPNAME", L"TARNWICK_PORTABLE_EXE_PATH", L"HOLLYMERE_MODE"}) {
    bool present = false;
    const std::wstring value = environment_value(name, &present);
    // Keeps a variable set to nothing (an empty value) apart from one that is not set.
    lines.push_back({name, present ? value : L"<unset>"});
  }
  lines.push_back({L"current_directory", current_directory()});
  lines.push_back({L"module_path", module_path()});
  lines.push_back({L"stdin", handle_kind(STD_INPUT_HANDLE)});
  lines.push_back({L"stdout", handle_kind(STD_OUTPUT_HANDLE)});
  lines.push_back({L"stderr", handle_kind(STD_ERROR_HANDLE)});
  lines.push_back({L"dll_greeting", meadowlark_core_greeting()});
  lines.push_back({L"asset", read_asset()});
  return lines;
}

void write_report(const std::wstring& path, const std::vector<ReportLine>& lines) {
  std::string text;
  for (const ReportLine& line : lines) text += to_utf8(line.key) + "\t" + escape(to_utf8(line.value)) + "\n";
  // The partial file sits beside the target, so the move is a rename within one folder.
  const std::wstring partial = path + L".partial";
  // Share mode 0 keeps others from opening the partial file while it is written. The handle has to
  // be closed before the move, which it would otherwise block.
  const HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  // After a failed write the move is skipped, so an earlier report at `path` stays as it was.
  if (ok) ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE: {
      // Child 1 is the edit control from show_window, created 0 by 0; it gets its size here. The
      // handle is null for a message that comes before the control exists.
      const HWND edit = ::GetDlgItem(window, 1);
      if (edit) ::MoveWindow(edit, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    }
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

int show_window(HINSTANCE instance, const std::vector<ReportLine>& lines) {
  std::wstring text = L"MeadowlarkBridge received:\r\n\r\n";
  for (const ReportLine& line : lines) text += line.key + L" = " + line.value + L"\r\n";

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"MeadowlarkBridgeWindow";
  ::RegisterClassExW(&window_class);
  const HWND window = ::CreateWindowExW(0, window_class.lpszClassName, L"MeadowlarkBridge", WS_OVERLAPPEDWINDOW,
                                        CW_USEDEFAULT, CW_USEDEFAULT, 720, 420, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ::CreateWindowExW(0, L"EDIT", text.c_str(),
                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0,
                    0, 0, window, reinterpret_cast<HMENU>(1), instance, nullptr);
  ::ShowWindow(window, SW_SHOWDEFAULT);
  if (environment_value(L"SET_FOREGROUND_WINDOW") == L"1") ::SetForegroundWindow(window);
  MSG message;
  // WM_DESTROY posts WM_QUIT, for which GetMessageW returns 0; an error gives -1, so the test is
  // for more than 0, not for nonzero.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Gathered once, before anything is written or shown, so the file and the window show the same
  // values.
  const std::vector<ReportLine> lines = gather_report();
  const std::wstring report_path = environment_value(L"MEADOWLARK_REPORT");
  if (!report_path.empty()) {
    write_report(report_path, lines);
    // Shows whether the standard output the launcher passed on reaches anyone.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const char line[] = "MeadowlarkBridge: report written\n";
    DWORD written = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE)
      ::WriteFile(output, line, sizeof line - 1, &written, nullptr);
  }
  if (environment_value(L"MEADOWLARK_NO_WINDOW") == L"1") return 0;
  return show_window(instance, lines);
}
