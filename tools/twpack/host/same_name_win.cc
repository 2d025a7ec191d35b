#include "host/same_name.h"

#include <string_view>

#include "text/unicode.h"

namespace twpack {

// The comparison NTFS makes: each UTF-16 unit upper-cased by the system's
// table, independent of the user's locale; the host build tests it.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& first = a.native();
  const std::wstring& second = b.native();
  return portable::text::same_name_ignoring_case(
      std::u16string_view(reinterpret_cast<const char16_t*>(first.data()), first.size()),
      std::u16string_view(reinterpret_cast<const char16_t*>(second.data()), second.size()));
}

}  // namespace twpack
