// Restricts where the process looks for DLLs loaded by name.
#pragma once

namespace portable::launcher {

// Calls SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
// LOAD_LIBRARY_SEARCH_USER_DIRS) when kernel32 has it (Windows 7 needs an
// update for it); skipped silently otherwise. Its result is ignored.
void harden_dll_search() noexcept;

}  // namespace portable::launcher
