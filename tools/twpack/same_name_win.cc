#include "same_name.h"

#include <windows.h>

#include <limits>

namespace twpack {

bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring& first = a.native();
  const std::wstring& second = b.native();
  constexpr std::size_t kMost = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (first.size() > kMost || second.size() > kMost) return first == second;
  // The comparison NTFS makes: each UTF-16 unit upper-cased by the system's
  // table, independent of the user's locale.
  return ::CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace twpack
