/* The smallest Windows program: it starts and ends. The benchmark's packaged
   program and its measure of what Wine costs for any start. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)command_line;
  (void)show;
  return 0;
}
