#include <windows.h>

#include "host/process_ids.h"
#include "platform/handles_win.h"

namespace twpack {

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

bool process_runs(unsigned long id) {
  const portable::platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  // No such process is ERROR_INVALID_PARAMETER; any other failure (no
  // access) leaves it running.
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace twpack
