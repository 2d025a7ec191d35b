// Which way the launcher runs, read once from its own image: a copy whose PE
// header names the console subsystem (twpack sets it for a console program)
// is a console launcher, any other a windowed one. The C runtime's entry is
// the same in both: the header decides only how the system starts the
// process (with a console, and the caller waiting) and how the run behaves.
#pragma once

namespace portable::launcher {

enum class LauncherKind { kWindowed, kConsole };

// kConsole when the running image's optional header names the Windows
// console subsystem, kWindowed for anything else. Never fails: the loader
// has checked the headers it reads.
[[nodiscard]] LauncherKind own_launcher_kind() noexcept;

}  // namespace portable::launcher
