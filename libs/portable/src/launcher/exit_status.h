// The launcher process's exit statuses.
#pragma once

namespace portable::launcher {

// Gives success and each kind of failure a distinct process status; launch_run_test.cc expects 4
// and 6 literally, so renumbering breaks it.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitInvalidPackage = 1;
inline constexpr int kExitInvalidCommandLine = 2;
inline constexpr int kExitSplashThreadFailed = 3;
inline constexpr int kExitApplicationNotStarted = 4;
inline constexpr int kExitNoLocalAppData = 5;
inline constexpr int kExitDamagedPackage = 6;

}  // namespace portable::launcher
