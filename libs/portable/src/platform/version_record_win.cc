/*
 * Reads a product name from the version resource of the file that own_module_path gives. The
 * record is loaded into one block of memory, its first language and code page pair names the
 * string table to look in, and two strings are read from that table. A step that finds nothing
 * ends in an empty string, as does an exception, so the caller sees no error.
 */
#include "platform/version_record_win.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/module_path_win.h"
#include "text/hex.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::platform {
namespace {

// The string `name` of the record in `block` for `translation` ("040904b0");
// empty when there is none.
std::u16string record_string(std::vector<std::uint8_t>& block, const std::u16string& translation,
                             std::u16string_view name) {
  const std::u16string query = u"\\StringFileInfo\\" + translation + u"\\" + std::u16string(name);
  void* value = nullptr;
  UINT units = 0;
  // On success value points into block and is not freed separately; units counts UTF-16 units,
  // with the closing null included.
  if (!::VerQueryValueW(block.data(), reinterpret_cast<const wchar_t*>(query.c_str()), &value, &units) ||
      value == nullptr || units == 0) {
    return {};
  }
  std::u16string text(static_cast<const char16_t*>(value), units);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace

std::string own_product_name() {
  try {
    const Result<std::u16string> path = own_module_path();
    if (!path) return {};
    const auto* file = reinterpret_cast<const wchar_t*>(path->c_str());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
    // Zero is also the answer for a file that has no version resource.
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!::GetFileVersionInfoW(file, 0, size, block.data())) return {};
    struct Translation {
      WORD language;
      WORD code_page;
    };
    void* translations = nullptr;
    UINT length = 0;
    // For this entry length is in bytes; with less than one whole pair the read below would run
    // past the data.
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &length) ||
        translations == nullptr || length < sizeof(Translation)) {
      return {};
    }
    // Only the first pair is used: 0x0409 and 0x04b0 give "040904b0".
    const Translation first = *static_cast<const Translation*>(translations);
    // Its hexadecimal digits, as the record's string tables are named.
    const std::u16string translation =
        text::utf8_to_utf16(text::to_hex(first.language, 4) + text::to_hex(first.code_page, 4));
    // With this description the record is the launcher's own, so its product name is passed over.
    if (record_string(block, translation, u"FileDescription") == u"Tarnwick portable launcher") return {};
    const std::string product = text::utf16_to_utf8_lossy(record_string(block, translation, u"ProductName"));
    return std::string(text::trim_white_space(product));
  } catch (...) {
    return {};  // no memory for the record: the file name serves
  }
}

}  // namespace portable::platform
