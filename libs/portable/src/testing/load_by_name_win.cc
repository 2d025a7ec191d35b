// Loads the DLL its argument names by name, as a program that does not
// restrict its DLL search would: the planted-DLL test's proof that a probe
// beside a program runs when it is looked for there.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  return ::LoadLibraryW(argv[1]) != nullptr ? 0 : 1;
}
