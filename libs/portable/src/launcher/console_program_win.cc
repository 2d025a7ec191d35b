#include "launcher/console_program_win.h"

#include <atomic>
#include <utility>

namespace portable::launcher {
namespace {

// What the console-event handler, on a thread the system creates, reads:
// borrowed from the ConsoleProgram that registered it.
std::atomic<HANDLE> watched_process{nullptr};
std::atomic<HANDLE> watched_job{nullptr};

// Sets the job's limits: breakaway allowed always, kill-on-close as asked.
bool set_job_limits(HANDLE job, bool kill_on_close) noexcept {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_BREAKAWAY_OK | (kill_on_close ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0);
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) != FALSE;
}

}  // namespace

BOOL WINAPI on_console_event(DWORD event) noexcept {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the program decides
  // Close, logoff, shutdown: the program has its own event. Were the launcher
  // to end now, the job would end the program before it could answer; so
  // the job lets go of it, and the launcher waits (the system ends it at
  // its own time limit anyway).
  const HANDLE process = watched_process.load();
  if (process == nullptr) return FALSE;
  if (const HANDLE job = watched_job.load()) (void)set_job_limits(job, false);
  ::WaitForSingleObject(process, INFINITE);
  return TRUE;
}

ConsoleProgram ConsoleProgram::prepare() noexcept {
  ConsoleProgram program;
  program.handling_events_ = ::SetConsoleCtrlHandler(on_console_event, TRUE) != FALSE;
  // Not inheritable: a program holding a handle would keep the job alive.
  program.job_.reset(::CreateJobObjectW(nullptr, nullptr));
  if (program.job_ && !set_job_limits(program.job_.get(), true)) program.job_.reset();
  return program;
}

void ConsoleProgram::start(const PROCESS_INFORMATION& started) noexcept {
  process_.reset(started.hProcess);
  const platform::UniqueHandle thread(started.hThread);
  if (job_ && !::AssignProcessToJobObject(job_.get(), process_.get())) job_.reset();
  watched_job.store(job_.get());
  watched_process.store(process_.get());
  (void)::ResumeThread(thread.get());
}

int ConsoleProgram::wait() noexcept {
  if (!process_) return 0;
  DWORD status = 1;
  if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process_.get(), &status)) {
    status = 1;
  }
  if (job_) (void)set_job_limits(job_.get(), false);
  return static_cast<int>(status);
}

ConsoleProgram::ConsoleProgram(ConsoleProgram&& other) noexcept
    : handling_events_(std::exchange(other.handling_events_, false)),
      job_(std::move(other.job_)),
      process_(std::move(other.process_)) {}

ConsoleProgram::~ConsoleProgram() {
  if (handling_events_) (void)::SetConsoleCtrlHandler(on_console_event, FALSE);
  if (process_) {
    watched_process.store(nullptr);
    watched_job.store(nullptr);
  }
}

}  // namespace portable::launcher
