#include <windows.h>
#include <io.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/main.h"
#include "platform/dll_loading_win.h"
#include "text/utf.h"

namespace {

// While it lives, a console twpack writes to shows its UTF-8 lines ("→",
// names past ASCII) as UTF-8; the console's own code page comes back when
// twpack ends. Files and pipes get the same bytes either way.
class Utf8Console {
 public:
  Utf8Console() : previous_(::GetConsoleOutputCP()) {
    if (previous_ != 0 && previous_ != CP_UTF8 && !::SetConsoleOutputCP(CP_UTF8)) previous_ = 0;
  }
  ~Utf8Console() {
    if (previous_ != 0 && previous_ != CP_UTF8) ::SetConsoleOutputCP(previous_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT previous_;  // 0 without a console
};

}  // namespace

// Windows hands arguments over as UTF-16; everything inside is UTF-8.
int wmain(int argc, wchar_t** argv) {
  // Before anything loads a DLL: bcrypt.dll (for the digests) comes from
  // the system folder, never from beside twpack.exe.
  portable::platform::harden_dll_search();
  const Utf8Console console;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view arg = reinterpret_cast<const char16_t*>(argv[i]);
    // An argument that is not valid UTF-16 keeps a byte that is not valid
    // UTF-8 either, so that a text option refuses it as it would on Linux.
    const auto strict = portable::text::utf16_to_utf8(arg);
    args.push_back(strict ? *strict : portable::text::utf16_to_utf8_lossy(arg) + "\xFF");
  }
  return twpack::run(args, ::_isatty(2) != 0);
}
