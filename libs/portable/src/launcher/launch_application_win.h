// Starts the packaged application and lets it go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/console_program_win.h"
#include "launcher/launch_options.h"
#include "launcher/launcher_kind_win.h"
#include "platform/result.h"
#include "platform/system_path.h"

namespace portable::launcher {

// Writes "executing {path}", "Windows version: {major}.{minor}" (when
// RtlGetVersion answers) and "is windows7: {true|false}", then starts
// `executable` with `arguments` (each reaching it as one), the launcher's
// environment plus
// SET_FOREGROUND_WINDOW=1 (only when `splash_shown`), TARNWICK_APPNAME,
// TARNWICK_PORTABLE_EXE_PATH and HOLLYMERE_MODE, in `working_folder` (empty:
// the launcher's current directory), and on Windows 7 the null device as its standard handles
// (inherited otherwise). After a splash the application may take the
// foreground. Fails with CreateProcessW's error code (in the context
// "CreateProcessW {path}") when the application cannot be started; writes
// nothing about it (the run reports it). Holds no handle of the new process
// when it returns (the ConsoleProgram is empty). The program is named by its
// plain form (executable.shown()), never by "\\?\".
// A console launcher (`kind`) passes its standard handles on every version
// and starts the program under a ConsoleProgram, which it returns for the
// run to wait on.
[[nodiscard]] Result<ConsoleProgram> launch_application(const platform::SystemPath& executable,
                                                        const std::vector<std::u16string>& arguments,
                                                        std::u16string_view working_folder,
                                                        const std::u16string& own_path,
                                                        const std::u16string& own_file_name, LaunchMode mode,
                                                        bool splash_shown, LauncherKind kind);

}  // namespace portable::launcher
