// The console launcher (portable_console.exe: the console probe compiled in,
// made a console launcher by add_portable_launcher's SUBSYSTEM console) as a
// script sees it: the program's exit status, its output alone and whole, its
// input, its end before the next line, and its end with the launcher's.
#include <windows.h>

#include <array>
#include <thread>

#include "platform/handles_win.h"
#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;
using platform::UniqueHandle;

// Each test gets its own copy of the launcher. The blank in its name is deliberate work for the
// quoting: a command line or script that names it must put the path in double quotes.
class ConsoleRunTest : public LauncherTest {
 protected:
  ConsoleRunTest() : launcher_(copy_launcher(L"Probe Tool.exe", std::nullopt, L"portable_console.exe")) {}

  // The launcher as a script names it.
  std::string launcher_text() const { return "\"" + utf8(launcher_) + "\""; }

  // The process id a probe wrote into `file`, waiting up to ten seconds.
  static DWORD wait_for_pid(const fs::path& file) {
    // 500 turns of 20 ms make the ten seconds. An empty text means the probe has not written its
    // id yet.
    for (int i = 0; i < 500; ++i) {
      const std::string text = read_text(file);
      if (!text.empty()) return static_cast<DWORD>(std::stoul(text));
      ::Sleep(20);
    }
    // 0 is no id a started program can have, so callers assert against it before they use the
    // result.
    return 0;
  }

  // True when the process `pid` ends within `timeout_ms` (or is gone).
  static bool ends_within(DWORD pid, DWORD timeout_ms) {
    // Waiting needs no right beyond SYNCHRONIZE. When the process cannot be opened, it counts as
    // ended.
    const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return !process || ::WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0;
  }

  // Cleanup, so that a probe does not outlive its test; does nothing when the process cannot be
  // opened.
  static void end_process(DWORD pid) {
    const UniqueHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (process) ::TerminateProcess(process.get(), 1);
  }

  fs::path launcher_;
};

TEST_F(ConsoleRunTest, ExitsWithTheProgramsStatusAllThirtyTwoBits) {
  // The last status does not fit a positive int: ConsoleProgram::wait returns it as -1073741819,
  // and it must come out as the same 32 bits.
  for (const DWORD status : {0ul, 1ul, 2ul, 255ul, 0xC0000005ul}) {
    const ProcessResult result = run(launcher_, L"exit " + std::to_wstring(status));
    EXPECT_EQ(result.exit_code, status);
    EXPECT_EQ(result.standard_output, "") << status;
    EXPECT_EQ(result.standard_error, "") << status;
  }
}

TEST_F(ConsoleRunTest, ItsOwnLinesCarryItsNameAndADamagedPackageStartsNothing) {
  // The payload is plain text, not a brotli stream, so unpacking the only entry fails and there is
  // no program to start.
  const fs::path launcher = copy_launcher(
      L"Packed Tool.exe", real_package({{{".\\Tool.exe", "program"}, std::string("not brotli")}}, ".\\Tool.exe"),
      L"portable_console.exe");
  const ProcessResult result = run(launcher, L"x");
  EXPECT_EQ(result.exit_code, 6u);
  EXPECT_EQ(result.standard_output, "");
  const std::string dir = utf8(extraction_dir(L"meadowlarkbridge_packed_tool_"));
  // Both lines begin with the launcher's file name without its extension. The text in quotes on
  // the second is what damaged_package_text gives for a single entry.
  EXPECT_EQ(
      result.standard_error,
      "Packed Tool: Corrupt compressed payload for " + dir +
          "\\.\\Tool.exe\n"
          "Packed Tool: Error: \"Packed Tool.exe is damaged: download it again (.\\Tool.exe cannot be unpacked)\"\n");
}

TEST_F(ConsoleRunTest, StandardOutputAndErrorAreTheProgramsByteForByteOnFirstAndLaterStarts) {
  // The same copy is started twice, so the second run meets whatever the first left behind.
  for (const char* start : {"first", "later"}) {
    const ProcessResult result = run(launcher_, L"outhex 00ff0d0a4142 err \"to error\" exit 3");
    EXPECT_EQ(result.exit_code, 3u) << start;
    // The hex digits stand for NUL, 0xFF, CR, LF, A and B. The length 6 is spelled out because the
    // leading NUL would otherwise end the string at once.
    EXPECT_EQ(result.standard_output, std::string("\x00\xff\r\nAB", 6)) << start;
    EXPECT_EQ(result.standard_error, "to error") << start;
  }
}

TEST_F(ConsoleRunTest, InACmdScriptOutputInputAndStatusAreTheProgramsAndItEndsFirst) {
  write_text(folder_.path() / L"input.txt", "line one\r\nline two\r\n");
  const std::string launcher = launcher_text();
  // "late" is written half a second in and without a line end, so "lateafter" can only come out
  // when cmd waited for the launcher and the launcher for its program. The other lines try output
  // to a file, input from a file and input from a pipe. %ERRORLEVEL% stands on its own line
  // because cmd expands it when it reads a line, before running it.
  const ProcessResult result = run_cmd_script(launcher +
                                              " sleep 500 out late\r\n"
                                              "echo after\r\n" +
                                              launcher + " outhex 00ff0a > out.bin\r\n" + launcher +
                                              " echo < input.txt > echoed.txt\r\n"
                                              "type input.txt | " +
                                              launcher + " echo > piped.txt\r\n" + launcher +
                                              " exit 7\r\n"
                                              "echo status %ERRORLEVEL%\r\n");
  EXPECT_EQ(result.standard_output, "lateafter\r\nstatus 7\r\n");
  // The lone LF must stay one byte: text-mode output would have made it CR LF.
  EXPECT_EQ(read_text(folder_.path() / L"out.bin"), std::string("\x00\xff\n", 3));
  EXPECT_EQ(read_text(folder_.path() / L"echoed.txt"), "line one\r\nline two\r\n");
  EXPECT_EQ(read_text(folder_.path() / L"piped.txt"), "line one\r\nline two\r\n");
}

TEST_F(ConsoleRunTest, KillingTheLauncherEndsTheProgramAndWhatItStarted) {
  const fs::path program_pid = folder_.path() / L"program.pid", child_pid = folder_.path() / L"child.pid";
  // The program writes its id, starts a child that has its own id file, then sleeps for 30
  // seconds. That is longer than the ten-second wait below, so an end within it is not just the
  // sleep running out.
  std::wstring command_line = L"\"" + launcher_.wstring() + L"\" pid \"" + program_pid.wstring() + L"\" detach \"" +
                              child_pid.wstring() + L"\" sleep 30000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(launcher_.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started));
  const UniqueHandle launcher(started.hProcess), thread(started.hThread);
  // Both ids must be known before the kill; otherwise a child that had not started yet could not
  // be checked.
  const DWORD program = wait_for_pid(program_pid), child = wait_for_pid(child_pid);
  ASSERT_NE(program, 0u);
  ASSERT_NE(child, 0u);
  ::TerminateProcess(launcher.get(), 9);
  // A terminated launcher runs no cleanup of its own. The system closes its handles, and when the
  // last one to the job goes, kill-on-close ends the program and its child, which may take a
  // moment.
  EXPECT_TRUE(ends_within(program, 10000)) << "the program outlived the launcher";
  EXPECT_TRUE(ends_within(child, 10000)) << "the program's child outlived the launcher";
  end_process(program);
  end_process(child);
}

TEST_F(ConsoleRunTest, ANormalEndLeavesABackgroundChildRunning) {
  const fs::path child_pid = folder_.path() / L"child.pid";
  // The program exits right after starting the child, so ConsoleProgram::wait returns and lifts
  // kill-on-close before the launcher's job handle closes.
  const ProcessResult result = run(launcher_, L"detach \"" + child_pid.wstring() + L"\" exit 4");
  EXPECT_EQ(result.exit_code, 4u);
  const DWORD child = wait_for_pid(child_pid);
  ASSERT_NE(child, 0u);
  // Here the wait has to time out: the child must still be running half a second later, and so it
  // is ended by hand below.
  EXPECT_FALSE(ends_within(child, 500)) << "the background child ended with the launcher";
  end_process(child);
}

// The program presses Ctrl+Break on its own console (a console of the
// launcher's own, away from the test's): the event reaches every process
// there, the launcher too.
TEST_F(ConsoleRunTest, CtrlBreakReachesTheProgramAndTheLauncherPassesOnItsStatus) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle out_read, out_write;
  ASSERT_TRUE(::CreatePipe(out_read.put(), out_write.put(), &inheritable, 0));
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write.get();
  startup.hStdError = out_write.get();
  std::wstring command_line = L"\"" + launcher_.wstring() + L"\" events break sleep 20000";
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(launcher_.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &started));
  const UniqueHandle launcher(started.hProcess), thread(started.hThread);
  // The read loop ends only when every write handle is closed. Were this one kept open, ReadFile
  // would block for good after the launcher and the program had gone.
  out_write.reset();
  std::string output;
  char buffer[256];
  DWORD read = 0;
  while (::ReadFile(out_read.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
  // The pipe can close slightly before the launcher has ended, so its exit status is read only
  // after this wait.
  ASSERT_EQ(::WaitForSingleObject(launcher.get(), 20000), WAIT_OBJECT_0);
  DWORD status = 0;
  ::GetExitCodeProcess(launcher.get(), &status);
  // Wine 8 refuses the event (the probe exits with 2): the handler's own
  // test (console_program_win_test.cc) stands in for this one there.
  if (status == 2 && output == "ready\n") GTEST_SKIP() << "GenerateConsoleCtrlEvent is not delivered here";
  // 1 is the value of CTRL_BREAK_EVENT, as the program received it.
  EXPECT_EQ(output, "ready\nevent 1\n");
  // The program's own status. A launcher ended by the default handling of Ctrl+Break would have
  // given 0xC000013A instead.
  EXPECT_EQ(status, 101u);
}

}  // namespace
}  // namespace portable::testing
