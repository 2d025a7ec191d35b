// Paths as UTF-8 text, for twpack's messages.
#pragma once

#include <filesystem>
#include <string>

namespace twpack {

[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return {utf8.begin(), utf8.end()};
}

}  // namespace twpack
