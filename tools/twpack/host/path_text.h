// Paths as UTF-8 text and back, for twpack's messages and arguments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace twpack {

// `path` as UTF-8 text.
[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

// The path that the UTF-8 text `utf8` names.
[[nodiscard]] inline std::filesystem::path text_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace twpack
