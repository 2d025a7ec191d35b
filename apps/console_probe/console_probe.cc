// A console program for the console launcher's tests. Its arguments are
// steps, done in order:
//   out TEXT       writes TEXT (as given, no line end) to standard output
//   err TEXT       the same to standard error
//   outhex HEX     writes the bytes HEX spells to standard output
//   echo           copies standard input to standard output until it ends
//   sleep MS       sleeps MS milliseconds
//   pid FILE       writes its process id (decimal) to FILE
//   detach FILE    starts itself, without a console, as "pid FILE sleep 30000"
//   events         on Ctrl+C or Ctrl+Break writes "event N" (N: the event's
//                  number) to standard output and exits with 100 + N; first
//                  writes "ready"
//   break          sends Ctrl+Break to every process on its console, as a
//                  user's key press does
//   crash          reads through a null pointer
//   exit N         exits with N (decimal, or hexadecimal after 0x)
//   args           writes every later argument, each as "[ARGUMENT]" and a
//                  line feed, then "cwd [FOLDER]" (its current folder) and a
//                  line feed, to standard output, and exits with 0
// Without an "exit" step it exits with 0.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

void write(DWORD stream, const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string narrow(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

BOOL WINAPI on_event(DWORD event) {
  write(STD_OUTPUT_HANDLE, "event " + std::to_string(event) + "\n");
  ::ExitProcess(100 + event);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    const wchar_t* value = i + 1 < argc ? argv[i + 1] : L"";
    if (step == L"out") {
      write(STD_OUTPUT_HANDLE, narrow(value)), ++i;
    } else if (step == L"err") {
      write(STD_ERROR_HANDLE, narrow(value)), ++i;
    } else if (step == L"outhex") {
      const std::string hex = narrow(value);
      std::string bytes;
      for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::strtoul(hex.substr(at, 2).c_str(), nullptr, 16));
      }
      write(STD_OUTPUT_HANDLE, bytes), ++i;
    } else if (step == L"echo") {
      char buffer[4096];
      DWORD read = 0;
      while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        write(STD_OUTPUT_HANDLE, std::string(buffer, read));
      }
    } else if (step == L"sleep") {
      ::Sleep(static_cast<DWORD>(std::wcstoul(value, nullptr, 10))), ++i;
    } else if (step == L"pid") {
      const HANDLE file = ::CreateFileW(value, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
      const std::string pid = std::to_string(::GetCurrentProcessId());
      DWORD written = 0;
      ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
      ::CloseHandle(file), ++i;
    } else if (step == L"detach") {
      wchar_t self[MAX_PATH];
      ::GetModuleFileNameW(nullptr, self, MAX_PATH);
      std::wstring command = L"\"" + std::wstring(self) + L"\" pid \"" + value + L"\" sleep 30000";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      if (::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                           &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
      }
      ++i;
    } else if (step == L"events") {
      ::SetConsoleCtrlHandler(on_event, TRUE);
      write(STD_OUTPUT_HANDLE, "ready\n");
    } else if (step == L"break") {
      if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) return 2;
    } else if (step == L"crash") {
      // A crash on purpose: the tests see how the launcher passes it on.
      volatile int* nowhere = nullptr;
      return *nowhere;  // NOLINT(clang-analyzer-core.NullDereference)
    } else if (step == L"args") {
      std::string lines;
      for (int later = i + 1; later < argc; ++later) lines += "[" + narrow(argv[later]) + "]\n";
      wchar_t folder[32768];
      const DWORD length = ::GetCurrentDirectoryW(32768, folder);
      lines += "cwd [" + narrow(length > 0 && length < 32768 ? folder : L"") + "]\n";
      write(STD_OUTPUT_HANDLE, lines);
      return 0;
    } else if (step == L"exit") {
      ::ExitProcess(static_cast<UINT>(std::wcstoul(value, nullptr, 0)));
    }
  }
  return 0;
}
