#include "launcher/dll_search_win.h"

#include <windows.h>

namespace portable::launcher {

void harden_dll_search() noexcept {
  const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");  // not owned: no FreeLibrary
  if (kernel32 == nullptr) return;
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default_dll_directories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (set_default_dll_directories == nullptr) return;
  constexpr DWORD kSearchSystem32 = 0x00000800;
  constexpr DWORD kSearchUserDirs = 0x00000400;
  // A refusal leaves the system's default search order, which is all a
  // system without these flags has anyway: nothing to report.
  (void)set_default_dll_directories(kSearchSystem32 | kSearchUserDirs);
}

}  // namespace portable::launcher
