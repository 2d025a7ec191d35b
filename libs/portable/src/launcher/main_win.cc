// The launcher's process entry: runs and turns the result into the exit status.
#include <windows.h>

#include "launcher/run_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return portable::launcher::finish_run(portable::launcher::run());
}
