// Starts the program its first argument names as a double-click does (no
// standard handles, no console), waits up to 60 seconds for the message box
// titled as its second argument says, closes it as a click on OK would, and
// waits for the program to end: the planted-DLL test's failure box. Exit
// status: the program's, or 100 when no box came (the program is then
// stopped), 101 when it could not be started.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\"";
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
    return 101;
  }
  ::CloseHandle(process.hThread);
  bool closed = false;
  for (int waited = 0; waited < 600 && !closed; ++waited) {
    if (const HWND box = ::FindWindowW(L"#32770", argv[2])) {
      ::Sleep(200);  // let the box fill in its controls
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      closed = true;
    } else if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
      break;
    }
  }
  DWORD status = 100;
  if (closed && ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &status);
  } else {
    ::TerminateProcess(process.hProcess, 100);
  }
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
