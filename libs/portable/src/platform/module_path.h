// The full path of the running executable, as the system reports it.
#pragma once

#include <windows.h>

#include <string>
#include <variant>

namespace portable::platform {

// GetModuleFileNameW for the process's main module, read whole whatever its
// length (no fixed-size buffer). Returns the path, or the Win32 error code
// when the system cannot report it.
[[nodiscard]] std::variant<std::u16string, DWORD> own_module_path();

}  // namespace portable::platform
