// Texts of errors that the system reports by code.
#pragma once

#include <windows.h>

#include <string>

#include "platform/result.h"

namespace portable::platform {

// "{message} (os error {code})": the system's message for a Win32 error code,
// then the code in decimal. Without a message, "(os error {code})" stands alone.
[[nodiscard]] std::string os_error_text(DWORD code);

// "{message} (0x{HRESULT})": the system's message, then the HRESULT as eight
// upper-case hexadecimal digits. Without a message, "(0x…)" stands alone.
[[nodiscard]] std::string hresult_text(HRESULT result);

// The line for `failure`: its message; for a Win32 error code os_error_text
// of it, for an HRESULT hresult_text, after "{context}: " when it has a
// context.
[[nodiscard]] std::string failure_text(const Failure& failure);

// The HRESULT for a Win32 error code (HRESULT_FROM_WIN32).
[[nodiscard]] HRESULT hresult_from_win32(DWORD code) noexcept;

}  // namespace portable::platform
