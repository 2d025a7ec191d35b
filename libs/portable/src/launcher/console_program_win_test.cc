// The console launcher's event handler through its seam: Wine 8 does not
// deliver GenerateConsoleCtrlEvent, so the integration test of Ctrl+Break
// is skipped there and this one shows what the handler does.
#include "launcher/console_program_win.h"

#include <gtest/gtest.h>

#include <string>

namespace portable::launcher {
namespace {

// The console probe (beside this test), started as a console launcher
// starts its program: sleeps `milliseconds`, then exits with `status`.
PROCESS_INFORMATION start_suspended(DWORD milliseconds, int status) {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring probe(self, length);
  probe = probe.substr(0, probe.find_last_of(L'\\') + 1) + L"console_probe.exe";
  std::wstring command_line = L"probe sleep " + std::to_wstring(milliseconds) + L" exit " + std::to_wstring(status);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  EXPECT_TRUE(::CreateProcessW(probe.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               ConsoleProgram::creation_flags() | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &started));
  return started;
}

TEST(ConsoleProgramTest, CtrlCAndCtrlBreakLeaveTheLauncherRunning) {
  EXPECT_TRUE(on_console_event(CTRL_C_EVENT));
  EXPECT_TRUE(on_console_event(CTRL_BREAK_EVENT));
  // Nothing started: a close ends the launcher as the system would.
  EXPECT_FALSE(on_console_event(CTRL_CLOSE_EVENT));
}

TEST(ConsoleProgramTest, ACloseEventWaitsForTheProgramAndItsStatusPassesOn) {
  ConsoleProgram program = ConsoleProgram::prepare();
  const PROCESS_INFORMATION started = start_suspended(1000, 7);
  ASSERT_NE(started.hProcess, nullptr);
  platform::UniqueHandle watch;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), started.hProcess, ::GetCurrentProcess(), watch.put(),
                                SYNCHRONIZE, FALSE, 0));
  program.start(started);
  EXPECT_TRUE(on_console_event(CTRL_CLOSE_EVENT));
  EXPECT_EQ(::WaitForSingleObject(watch.get(), 0), WAIT_OBJECT_0) << "the handler returned before the program ended";
  EXPECT_EQ(program.wait(), 7);
}

}  // namespace
}  // namespace portable::launcher
