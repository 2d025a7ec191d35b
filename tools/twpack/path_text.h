// Paths as UTF-8 text and back, for twpack's messages and arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace twpack {

// `path` as UTF-8 text, for messages: on Windows in the plain form, without
// the extended-length prefix ("\\?\C:\…" is shown as "C:\…", and
// "\\?\UNC\server\…" as "\\server\…").
[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  std::string text(utf8.begin(), utf8.end());
#ifdef _WIN32
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
#endif
  return text;
}

// The path that the UTF-8 text `utf8` names.
[[nodiscard]] inline std::filesystem::path text_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace twpack
