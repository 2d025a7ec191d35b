// The launcher's process entry: runs and turns the result into the exit status.
#include <windows.h>

#include "launcher/launcher_kind_win.h"
#include "launcher/run_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto kind = portable::launcher::own_launcher_kind();
  const int status = portable::launcher::finish_run(portable::launcher::run(kind), kind);
  // The process ends here, without the C runtime's exit and the DLLs' detach
  // notifications: the splash thread may still be loading and building its
  // window, and a teardown that runs beside it can outlast the time Wine's
  // server gives a dying process, which then kills it (a Unix parent reads
  // 137). Every line is written out by now, and nothing else needs cleaning.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  return status;  // not reached
}
