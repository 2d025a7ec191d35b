#include "platform/module_path_win.h"

#include "platform/system_path.h"

namespace portable::platform {

Result<std::u16string> own_module_path() {
  std::u16string path(MAX_PATH, u'\0');
  // Long paths reach 32767 characters; a buffer that size always suffices.
  constexpr std::size_t kLongest = 32768;
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return Failure::os_error(::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : DWORD{ERROR_GEN_FAILURE});
    }
    // A length equal to the buffer's means the path was cut (Windows 7 does
    // not set ERROR_INSUFFICIENT_BUFFER).
    if (length < path.size() || path.size() >= kLongest) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::u16string own_file_name() {
  const Result<std::u16string> path = own_module_path();
  if (!path) return {};
  return std::u16string(last_component(*path));
}

}  // namespace portable::platform
