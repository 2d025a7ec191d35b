// Fuzz target: entry keys and launcher names over any input.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "extraction/extraction_dir.h"
#include "package/package.h"
#include "text/unicode.h"
#include "text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (text::is_valid_utf8(bytes)) {
    const std::string key = package::entry_key(bytes);
    if (!text::is_valid_utf8(key)) __builtin_trap();
    // A key is its own key: comparing keys of keys changes nothing.
    if (package::entry_key(key) != key) __builtin_trap();
  }

  // The first half as a UTF-16 own path, the rest as the executable text.
  const std::size_t half = (size / 2) & ~std::size_t{1};
  std::u16string own_path(half / 2, u'\0');
  if (!own_path.empty()) std::memcpy(own_path.data(), data, half);
  const std::string executable = text::to_valid_utf8(bytes.substr(half));
  const std::string name = extraction::launcher_name(own_path, executable);
  if (name.empty() || !text::is_valid_utf8(name)) __builtin_trap();
  if (!extraction::file_stem(own_path).empty() && name.find_first_of("\\/:. ") != std::string::npos) __builtin_trap();
  return 0;
}
