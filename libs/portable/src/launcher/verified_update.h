// A copy of the launcher saved as a verified update file and started with
// "--update" schedules the deletion of its own file at the next system start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace portable::launcher {

// True when the UTF-8 file name begins with "tarnwick-verified-" and ends with
// ".exe", compared byte for byte with case ("tarnwick-verified-.exe" counts).
[[nodiscard]] bool is_verified_update_file_name(std::string_view file_name) noexcept;

// When the running module's file name is a verified update file name, asks
// the system to delete that file at its next start (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT; administrators only). Returns std::nullopt on
// success or when there is nothing to do, else the error's text: "{message}
// (os error {code})" when the own path is unavailable, "{message}
// (0x{HRESULT})" when the scheduling fails.
[[nodiscard]] std::optional<std::string> schedule_verified_update_cleanup();

}  // namespace portable::launcher
