/*
 * Supplies the two things build_environment_block needs from Windows: the system's order of names
 * and the launcher's own variables.
 */
#include <windows.h>

#include "launcher/environment_block.h"
#include "platform/unique_resource.h"

namespace portable::launcher {

// CompareStringOrdinal answers 1, 2 or 3; taking off CSTR_EQUAL (2) gives -1, 0 or 1. TRUE ignores
// case.
int compare_names_as_system(std::u16string_view a, std::u16string_view b) noexcept {
  return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

std::vector<std::u16string> current_environment() {
  std::vector<std::u16string> entries;
  wchar_t* strings = ::GetEnvironmentStringsW();  // freed with FreeEnvironmentStringsW
  if (strings == nullptr) return entries;
  ScopeExit free_strings([&] { ::FreeEnvironmentStringsW(strings); });
  // Entries lie end to end, so an empty one marks the end.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    entries.emplace_back(reinterpret_cast<const char16_t*>(entry));
  }
  return entries;
}

}  // namespace portable::launcher
