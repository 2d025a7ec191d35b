#include "platform/system_path.h"

#include "text/utf.h"

namespace portable::platform {

std::string SystemPath::text() const { return text::utf16_to_utf8_lossy(system_); }

SystemPath join(const SystemPath& folder, std::string_view name) {
  std::u16string path = folder.system();
  path.push_back(u'\\');
  path += text::utf8_to_utf16(name);
  return SystemPath::from_system(std::move(path));
}

SystemPath parent_directory(const SystemPath& path) {
  const std::size_t separator = path.system().find_last_of(u"\\/");
  if (separator == std::u16string::npos) return {};
  return SystemPath::from_system(path.system().substr(0, separator));
}

std::u16string_view last_component(std::u16string_view path) noexcept {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace portable::platform
