// Built into the test launcher "portable_path_checked.exe" only: stands in
// for Windows' limit on plain paths, which Wine does not enforce. Any
// file-system call on a path of 260 characters or more without the "\\?\"
// prefix fails, after a line on standard error that names it.
#include <string>

#include "platform/file_system_win.h"
#include "platform/output_win.h"
#include "text/utf.h"

namespace portable::testing {
namespace {

constexpr std::size_t kPlainPathLimit = 260;

bool refuse_long_plain_paths(std::u16string_view path) noexcept {
  if (path.size() < kPlainPathLimit || path.starts_with(u"\\\\?\\")) return true;
  platform::write_error_line("path check: a plain path of " + std::to_string(path.size()) +
                             " characters: " + text::utf16_to_utf8_lossy(path));
  return false;
}

// Installed before the entry point runs.
[[maybe_unused]] const bool kInstalled = (platform::set_path_check(refuse_long_plain_paths), true);

}  // namespace
}  // namespace portable::testing
