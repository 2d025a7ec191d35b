#include <io.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main.h"
#include "text/utf.h"

// Windows hands arguments over as UTF-16; everything inside is UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::u16string_view arg = reinterpret_cast<const char16_t*>(argv[i]);
    // An argument that is not valid UTF-16 keeps a byte that is not valid
    // UTF-8 either, so that a text option refuses it as it would on Linux.
    const auto strict = portable::text::utf16_to_utf8(arg);
    args.push_back(strict ? *strict : portable::text::utf16_to_utf8_lossy(arg) + "\xFF");
  }
  return twpack::run(std::move(args), ::_isatty(2) != 0);
}
