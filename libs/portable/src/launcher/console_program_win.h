// A console launcher's hold on the program it starts: the program owns the
// console, the launcher waits for it and ends with its exit status, and a
// launcher that is killed takes the program and what it started along.
#pragma once

#include <windows.h>

#include "platform/handles_win.h"

namespace portable::launcher {

// Empty (default) for a windowed launcher, which does not wait.
class ConsoleProgram {
 public:
  ConsoleProgram() noexcept = default;
  ConsoleProgram(ConsoleProgram&& other) noexcept;
  ConsoleProgram& operator=(ConsoleProgram&&) = delete;
  ConsoleProgram(const ConsoleProgram&) = delete;
  ConsoleProgram& operator=(const ConsoleProgram&) = delete;
  // Gives the console events back to the system's handling.
  ~ConsoleProgram();

  // Call before the program is started. From here on Ctrl+C and Ctrl+Break
  // leave the launcher running (the program, on the same console, gets them
  // and decides), and on a close, logoff or shutdown event the launcher waits
  // for the program instead of ending first. Makes the job that ends the
  // program and everything it starts when the launcher's last handle goes
  // (breakaway allowed); without one (the system refused it) the program
  // runs outside any job of ours.
  [[nodiscard]] static ConsoleProgram prepare() noexcept;

  // The creation flags the program is started with: suspended, so that it
  // is in the job before it runs any code of its own.
  [[nodiscard]] static DWORD creation_flags() noexcept { return CREATE_SUSPENDED; }

  // Takes the program started with creation_flags(): puts it into the job
  // (when that fails, as on Windows 7 inside another job, it runs without)
  // and lets its first thread run. Owns both handles from here on.
  void start(const PROCESS_INFORMATION& started) noexcept;

  // Waits for the program's end on the calling thread and returns its exit
  // status, all 32 bits; 0 for an empty object. Lifts the job's kill-on-close
  // first, so that whatever the program left running in the background
  // keeps running after the launcher ends, as without a launcher. A wait
  // or status the system refuses gives the status 1 (there is no program
  // status to pass on).
  [[nodiscard]] int wait() noexcept;

 private:
  bool handling_events_ = false;
  platform::UniqueHandle job_, process_;
};

// The console-event handler prepare() registers (exposed for the tests):
// TRUE at once for Ctrl+C and Ctrl+Break, so that the launcher stays; for a
// close, logoff or shutdown event, lifts the job's kill-on-close and returns
// TRUE once the program started last has ended (FALSE, the system's default
// ending, when none has started).
BOOL WINAPI on_console_event(DWORD event) noexcept;

}  // namespace portable::launcher
