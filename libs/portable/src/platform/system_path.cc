#include "platform/system_path.h"

#include "text/utf.h"

namespace portable::platform {
namespace {

constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view kExtendedUncPrefix = u"\\\\?\\UNC\\";

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// Appends each component of `relative` to `out` after a '\', as Windows
// resolves a plain path: trailing dots and blanks are dropped from each
// component, and a component left empty (such as "." or "  .") goes.
void append_components(std::u16string& out, std::u16string_view relative) {
  std::size_t start = 0;
  // The <= gives an empty or separator-ended path one last empty component, which is skipped;
  // after the final one start is size + 1 and the loop ends.
  while (start <= relative.size()) {
    std::size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    std::u16string_view component = relative.substr(start, end - start);
    while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.remove_suffix(1);
    // A ".." is emptied as well, so it would vanish here rather than lead to the parent.
    if (!component.empty()) {
      out.push_back(u'\\');
      out.append(component);
    }
    start = end + 1;
  }
}

}  // namespace

SystemPath SystemPath::from_system(std::u16string path) {
  std::u16string shown = path;
  return SystemPath(std::move(path), std::move(shown));
}

SystemPath SystemPath::extended(std::u16string path) {
  std::u16string_view rest = path;
  std::u16string system;
  if (rest.starts_with(kExtendedUncPrefix)) {
    system = kExtendedUncPrefix.substr(0, kExtendedUncPrefix.size() - 1);
    rest.remove_prefix(kExtendedUncPrefix.size());
  } else if (rest.starts_with(kExtendedPrefix)) {
    system = kExtendedPrefix.substr(0, kExtendedPrefix.size() - 1);
    rest.remove_prefix(kExtendedPrefix.size());
  } else if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    system = kExtendedUncPrefix.substr(0, kExtendedUncPrefix.size() - 1);
    rest.remove_prefix(2);
  } else {
    system = kExtendedPrefix.substr(0, kExtendedPrefix.size() - 1);
  }
  append_components(system, rest);
  // A drive's root keeps its separator: "\\?\X:" alone names the volume,
  // not the folder at its root.
  if (system.size() == kExtendedPrefix.size() + 2 && system[kExtendedPrefix.size() + 1] == u':' &&
      system.starts_with(kExtendedPrefix)) {
    system.push_back(u'\\');
  }
  return SystemPath(std::move(system), std::move(path));
}

std::string SystemPath::text() const { return text::utf16_to_utf8_lossy(shown_); }

SystemPath SystemPath::listed_child(std::u16string_view name) const {
  // The name is not resolved: a listed "x." must stay "x.", or the call would go to a different
  // entry, "x".
  std::u16string system = system_;
  system.push_back(u'\\');
  system.append(name);
  std::u16string shown = shown_;
  shown.push_back(u'\\');
  shown.append(name);
  return SystemPath(std::move(system), std::move(shown));
}

SystemPath join(const SystemPath& folder, std::string_view name) {
  const std::u16string wide_name = text::utf8_to_utf16(name);
  std::u16string shown = folder.shown_;
  // Below a drive's root (X:\ as given) one separator stands between them.
  const bool at_root = !shown.empty() && is_separator(shown.back()) && folder.system_.starts_with(kExtendedPrefix) &&
                       folder.system_.ends_with(u'\\');
  if (!at_root) shown.push_back(u'\\');
  shown += wide_name;
  if (!folder.system_.starts_with(kExtendedPrefix)) return SystemPath::from_system(std::move(shown));
  std::u16string system = folder.system_;
  if (system.ends_with(u'\\')) system.pop_back();
  append_components(system, wide_name);
  return SystemPath(std::move(system), std::move(shown));
}

SystemPath parent_directory(const SystemPath& path) {
  const std::size_t system_end = path.system_.find_last_of(u"\\/");
  const std::size_t shown_end = path.shown_.find_last_of(u"\\/");
  // In "\\?\C:" the last separator is at index 3, inside the four-unit prefix, so no parent is
  // left.
  if (system_end == std::u16string::npos || shown_end == std::u16string::npos ||
      (path.system_.starts_with(kExtendedPrefix) && system_end < kExtendedPrefix.size())) {
    return {};
  }
  return SystemPath(path.system_.substr(0, system_end), path.shown_.substr(0, shown_end));
}

std::u16string_view last_component(std::u16string_view path) noexcept {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace portable::platform
