// Fuzz target: the stamp-line and file-line rules and the dropped-file path
// rule over any text.
#include <cstdint>
#include <string_view>

#include "extraction/extraction_dir.h"
#include "extraction/stamp_file.h"
#include "text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable::extraction;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_stamp(text);
  if (!portable::text::is_valid_utf8(text)) return 0;
  (void)find_stamp(text);
  for (const std::string& name : find_file_names(text)) {
    const auto components = dropped_file_components(name);
    if (!components) continue;
    for (const std::string& component : *components) {
      // Nothing that leaves the directory or names a stream or a drive.
      if (component.empty() || component == "." || component == ".." ||
          component.find_first_of(":\\/") != std::string::npos) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
