/*
 * Finds the executable image the running process was started from and maps the subsystem field in
 * its PE header to a launcher kind.
 */
#include "launcher/launcher_kind_win.h"

#include <windows.h>

namespace portable::launcher {

LauncherKind own_launcher_kind() noexcept {
  const auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));  // not owned
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew counts bytes from the image's base.
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI ? LauncherKind::kConsole
                                                                          : LauncherKind::kWindowed;
}

}  // namespace portable::launcher
