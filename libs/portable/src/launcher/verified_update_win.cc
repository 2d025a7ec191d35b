#include <windows.h>

#include "launcher/verified_update.h"
#include "platform/module_path_win.h"
#include "platform/system_error_win.h"
#include "platform/system_path.h"
#include "text/utf.h"

namespace portable::launcher {

Status schedule_verified_update_cleanup() {
  // Always the running module's own file, never the program name of the
  // command line: a starter may pass any first element.
  const auto module_path = platform::own_module_path();
  if (!module_path) return module_path.failure();
  const std::u16string& path = *module_path;

  const std::u16string_view file_name = platform::last_component(path);
  if (file_name.empty()) return {};
  const auto utf8_name = text::utf16_to_utf8(file_name);
  if (!utf8_name || !is_verified_update_file_name(*utf8_name)) return {};

  if (!::MoveFileExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    // Reported as an HRESULT, as this line has always shown it.
    return Failure::hresult(platform::hresult_from_win32(::GetLastError()));
  }
  return {};
}

}  // namespace portable::launcher
