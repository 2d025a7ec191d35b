#include <windows.h>

#include "launcher/launch_options.h"
#include "launcher/verified_update.h"
#include "platform/module_path.h"
#include "platform/system_error.h"
#include "text/utf.h"

namespace portable::launcher {

std::optional<std::string> schedule_verified_update_cleanup() {
  // Always the running module's own file, never the program name of the
  // command line: a starter may pass any first element.
  auto module_path = platform::own_module_path();
  if (const DWORD* error = std::get_if<DWORD>(&module_path)) return platform::os_error_text(*error);
  const std::u16string& path = std::get<std::u16string>(module_path);

  const std::u16string_view file_name = file_name_of(path);
  if (file_name.empty()) return std::nullopt;
  const auto utf8_name = text::utf16_to_utf8(file_name);
  if (!utf8_name || !is_verified_update_file_name(*utf8_name)) return std::nullopt;

  if (!::MoveFileExW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    return platform::hresult_text(platform::hresult_from_win32(::GetLastError()));
  }
  return std::nullopt;
}

}  // namespace portable::launcher
