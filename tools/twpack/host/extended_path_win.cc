/*
 * Converts between the paths twpack is given, the forms Win32 takes and returns, and portable
 * error codes. The three functions share no state.
 */
#include "host/extended_path_win.h"

namespace twpack {

namespace fs = std::filesystem;
using portable::platform::SystemPath;

SystemPath extended_path(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.empty()) return {};
  std::wstring full(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A path the system cannot resolve goes to the call as given, which
    // then fails with the system's reason.
    if (length == 0) return SystemPath::from_system(std::u16string(given.begin(), given.end()));
    // When the path fits, the length leaves out the terminator and is below the buffer's size.
    // Otherwise it is the size needed: 300 characters return 301 at first, then 300 on the second
    // round.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size needed, its terminator included
  }
  std::u16string absolute(full.begin(), full.end());
  if (absolute.starts_with(u"\\\\.\\")) return SystemPath::from_system(std::move(absolute));
  return SystemPath::extended(std::move(absolute));
}

std::error_code error_from_win32(DWORD code) {
  if (code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME) {
    return std::make_error_code(std::errc::filename_too_long);
  }
  // ERROR_FILE_NOT_FOUND becomes the generic ENOENT here; a code without a generic match keeps its
  // number and the system category.
  const std::error_condition condition = std::system_category().default_error_condition(static_cast<int>(code));
  if (condition.category() == std::generic_category()) return {condition.value(), std::generic_category()};
  return {static_cast<int>(code), std::system_category()};
}

std::wstring without_extended_prefix(std::wstring plain) {
  // Tested before the shorter prefix, which these paths start with too. The 8 characters dropped
  // include the separator, so both leading backslashes are put back.
  if (plain.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + plain.substr(8);
  if (plain.starts_with(L"\\\\?\\")) return plain.substr(4);
  return plain;
}

}  // namespace twpack
