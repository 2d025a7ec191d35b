// Paths of the file system, free of <windows.h>: the launcher's steps name
// files by SystemPath and make the paths below a folder with `join`, the one
// place where a stored UTF-8 name becomes the system's UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace portable::platform {

// A path as the system takes it (UTF-16), made from what the system reported
// or by `join`. Win32 calls take system(); lines show text().
class SystemPath {
 public:
  SystemPath() = default;
  // `path` exactly as the system gave it.
  [[nodiscard]] static SystemPath from_system(std::u16string path) { return SystemPath(std::move(path)); }

  // The UTF-16 text for Win32 calls.
  [[nodiscard]] const std::u16string& system() const noexcept { return system_; }
  // The path as UTF-8, for lines (an unpaired surrogate becomes U+FFFD).
  [[nodiscard]] std::string text() const;
  [[nodiscard]] bool empty() const noexcept { return system_.empty(); }
  friend bool operator==(const SystemPath&, const SystemPath&) = default;

 private:
  explicit SystemPath(std::u16string path) : system_(std::move(path)) {}
  std::u16string system_;
};

// `folder`, a '\', then the stored UTF-8 `name` (one component or several,
// '\' or '/' between them), converted to UTF-16 (ill-formed sequences as
// U+FFFD).
[[nodiscard]] SystemPath join(const SystemPath& folder, std::string_view name);

// `path` up to its last '\' or '/'; empty when it has none.
[[nodiscard]] SystemPath parent_directory(const SystemPath& path);

// The last component of `path` ('\' or '/' separate): the whole path when it
// has no separator, empty when it ends with one.
[[nodiscard]] std::u16string_view last_component(std::u16string_view path) noexcept;

}  // namespace portable::platform
