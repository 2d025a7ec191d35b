// Where the process loads DLLs from. The launcher and twpack.exe import only
// kernel32 and msvcrt at load time (known DLLs, which the system maps from
// its own folder): every other DLL is delay-loaded (cmake/delay), when first
// called, and this file's hook loads it by its full path in the system
// folder, so that a DLL of the same name planted beside the executable (a
// bcrypt.dll in the Downloads folder) is never loaded and never runs.
#pragma once

#include <string>

namespace portable::platform {

// Calls SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 |
// LOAD_LIBRARY_SEARCH_USER_DIRS) when kernel32 has it (Windows 7 needs an
// update for it); skipped silently otherwise. Its result is ignored. Call it
// first: it also links in the hook through which delay-loaded DLLs come
// from the system folder.
void harden_dll_search() noexcept;

// The full path in the system folder under which the hook loads `dll` (a
// DLL's file name, ASCII), as UTF-16; empty when it loads `dll` by name
// (comctl32.dll, which the manifest's activation context redirects to
// Common Controls 6, and a full path would not), or when the system folder
// cannot be found. For the tests.
[[nodiscard]] std::wstring system_dll_path(const char* dll);

}  // namespace portable::platform
