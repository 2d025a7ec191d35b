// Paths of the file system, free of <windows.h>: the launcher's steps name
// files by SystemPath and make the paths below a folder with `join`, the one
// place where a stored UTF-8 name becomes the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/lifetime.h"

namespace portable::platform {

// A path as the system takes it (UTF-16), in two forms: the one file-system
// calls take (system()), and the one people and programs read (shown()).
// They differ for paths below an extended-length folder (`extended`): there
// the calls take "\\?\" paths, which Windows passes on unparsed and which
// may therefore exceed 260 characters, while lines, the stamp file and the
// program path the application receives keep the plain form.
class SystemPath {
 public:
  SystemPath() = default;
  // `path` exactly as the system gave it; both forms are `path`.
  [[nodiscard]] static SystemPath from_system(std::u16string path);
  // The absolute folder `path` with, for file-system calls, the
  // extended-length form made of it: "\\?\C:\…" for a drive path,
  // "\\?\UNC\server\share\…" for "\\server\share\…" (a path already in
  // that form stays), its components resolved as `join` resolves them, no
  // separator at the end. Shown as given.
  [[nodiscard]] static SystemPath extended(std::u16string path);

  // The UTF-16 text for file-system calls.
  [[nodiscard]] const std::u16string& system() const noexcept PORTABLE_LIFETIMEBOUND { return system_; }
  // The plain form, as given and joined, never with "\\?\".
  [[nodiscard]] const std::u16string& shown() const noexcept PORTABLE_LIFETIMEBOUND { return shown_; }
  // shown() as UTF-8, for lines (an unpaired surrogate becomes U+FFFD).
  [[nodiscard]] std::string text() const;
  [[nodiscard]] bool empty() const noexcept { return shown_.empty(); }
  friend bool operator==(const SystemPath&, const SystemPath&) = default;

  // The entry `name` of this folder, exactly as the system listed it.
  [[nodiscard]] SystemPath listed_child(std::u16string_view name) const;

 private:
  SystemPath(std::u16string system, std::u16string shown) : system_(std::move(system)), shown_(std::move(shown)) {}
  friend SystemPath join(const SystemPath& folder, std::string_view name);
  friend SystemPath parent_directory(const SystemPath& path);
  std::u16string system_;
  std::u16string shown_;
};

// `folder`, a '\', then the stored UTF-8 `name` (one component or several,
// '\' or '/' between them), converted to UTF-16 (ill-formed sequences as
// U+FFFD). Shown as exactly that; below an extended-length folder the
// system form is resolved as Windows resolves plain paths but not "\\?\"
// ones: every '/' read as '\', trailing dots and blanks dropped from each
// component, and components left empty (such as "." and "  .") removed.
// Names that reach the parent ("..") must have been refused before.
[[nodiscard]] SystemPath join(const SystemPath& folder, std::string_view name);

// `path` up to its last separator ('\' or '/'); empty when it has none or
// when only the "\\?\" prefix would remain.
[[nodiscard]] SystemPath parent_directory(const SystemPath& path);

// The last component of `path` ('\' or '/' separate): the whole path when it
// has no separator, empty when it ends with one.
[[nodiscard]] std::u16string_view last_component(std::u16string_view path PORTABLE_LIFETIMEBOUND) noexcept;

}  // namespace portable::platform
