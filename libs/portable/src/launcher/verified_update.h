// A copy of the launcher saved as a verified update file and started with
// "--update" schedules the deletion of its own file at the next system start.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace portable::launcher {

// True when the UTF-8 file name begins with "tarnwick-verified-" and ends with
// ".exe", compared byte for byte with case ("tarnwick-verified-.exe" counts).
[[nodiscard]] bool is_verified_update_file_name(std::string_view file_name) noexcept;

// When the running module's file name is a verified update file name, asks
// the system to delete that file at its next start (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT; administrators only). Succeeds also when there
// is nothing to do. Fails with the Win32 error code when the own path is
// unavailable, and with the message "{message} (0x{HRESULT})" when the
// scheduling fails.
[[nodiscard]] Status schedule_verified_update_cleanup();

}  // namespace portable::launcher
