/*
 * Merges the overrides into a copy of the inherited entries, sorts by name and packs all into one
 * string. One comparison both finds the entry to replace and sorts, so the two steps agree on
 * which names are equal.
 */
#include "launcher/environment_block.h"

#include <algorithm>

namespace portable::launcher {
namespace {

// The name of a "NAME=value" entry. Names of the per-drive current
// directories begin with "=" ("=C:=C:\dir"), so the search starts after it.
std::u16string_view name_of(std::u16string_view entry) {
  // In "=C:=C:\dir" the search from 1 finds the "=" at 3, giving the name "=C:".
  const std::size_t equals = entry.find(u'=', 1);
  return equals == std::u16string_view::npos ? entry : entry.substr(0, equals);
}

}  // namespace

std::u16string build_environment_block(const std::vector<std::u16string>& inherited,
                                       const std::vector<EnvironmentVariable>& overrides,
                                       NameComparison compare_names) {
  std::vector<std::u16string> entries = inherited;
  for (const EnvironmentVariable& variable : overrides) {
    const std::u16string& name = variable.first;
    std::u16string entry = name + u"=" + variable.second;
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const std::u16string& existing) {
      return compare_names(name_of(existing), name) == 0;
    });
    if (same != entries.end()) {
      *same = std::move(entry);
    } else {
      entries.push_back(std::move(entry));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [compare_names](const std::u16string& a, const std::u16string& b) {
    return compare_names(name_of(a), name_of(b)) < 0;
  });
  std::u16string block;
  for (const std::u16string& entry : entries) {
    block += entry;
    block.push_back(u'\0');
  }
  // The block must end with two NULs. After "A=1" the entry's own NUL is the first; with no
  // entries it is added here.
  if (entries.empty()) block.push_back(u'\0');
  block.push_back(u'\0');
  return block;
}

}  // namespace portable::launcher
