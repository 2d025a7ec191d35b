// The full path of the running executable, as the system reports it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/result.h"

namespace portable::platform {

// GetModuleFileNameW for the process's main module, read whole whatever its
// length (no fixed-size buffer). Fails with the Win32 error code when the
// system cannot report it.
[[nodiscard]] Result<std::u16string> own_module_path();

// The last component of own_module_path(); empty when the system cannot
// report it.
[[nodiscard]] std::u16string own_file_name();

}  // namespace portable::platform
