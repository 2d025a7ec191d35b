#include "extraction/extraction_dir.h"

#include <string>

#include "package/entry_name.h"
#include "package/package.h"
#include "platform/system_path.h"
#include "text/hex.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

// Folders made under one value are no longer recognised as other builds once it changes.
constexpr std::string_view kDirectoryPrefix = "meadowlarkbridge_";

// The mapped launcher name: Alphabetic, Nd, Nl, No and "-" stay.
std::string map_name_characters(std::string_view lower) {
  std::string mapped;
  for (std::size_t position = 0; position < lower.size();) {
    const std::size_t start = position;
    // Decoding moves position past the character, so the loop has no step of its own. The original
    // bytes are copied or one "_" is added per character, not per byte: the three bytes of U+2605
    // become a single "_".
    const char32_t code_point = text::decode_utf8(lower, position);
    if (text::is_alphabetic(code_point) || text::is_numeric(code_point) || code_point == U'-') {
      mapped.append(lower.substr(start, position - start));
    } else {
      mapped.push_back('_');
    }
  }
  return mapped;
}

}  // namespace

std::u16string_view file_stem(std::u16string_view path) noexcept {
  const std::u16string_view name = platform::last_component(path);
  // Without this line the last dot, at index 1, would cut ".." down to ".".
  if (name == u"..") return name;
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string launcher_name(std::u16string_view own_path, std::string_view executable) {
  const std::string own_stem = text::to_lower(text::utf16_to_utf8_lossy(file_stem(own_path)));
  // Each character maps to at least one byte, so a non-empty stem cannot end up as an empty name.
  if (!own_stem.empty()) return map_name_characters(own_stem);

  std::u16string slashed = text::utf8_to_utf16(executable);
  for (char16_t& c : slashed) {
    if (c == u'\\') c = u'/';
  }
  const std::string stem = text::utf16_to_utf8_lossy(file_stem(slashed));
  // Trimming follows the removal of the extension, since the blank may stand before it: " .\My App
  // .exe" gives "My App " and then "my app".
  std::string name = text::to_lower(text::trim_white_space(stem));
  return name.empty() ? "tarnwick" : name;
}

std::string version_prefix(std::string_view launcher_name) {
  return std::string(kDirectoryPrefix) + std::string(launcher_name) + "_";
}

std::string directory_name(std::string_view launcher_name, std::uint64_t stamp) {
  // With no underscore at the end, this name does not start with the version prefix, so
  // is_other_build_directory does not take it for another build.
  if (stamp == 0) return std::string(kDirectoryPrefix) + std::string(launcher_name);
  return version_prefix(launcher_name) + text::to_hex(stamp);
}

std::string stamp_directory_name(std::uint64_t stamp) { return text::to_hex(stamp); }

bool is_full_path(std::u16string_view path) noexcept {
  const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  // The separator is required: "C:\" passes, but "C:x", which is relative to the drive's current
  // folder, does not.
  if (path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
      path[1] == u':' && separator(path[2])) {
    return true;
  }
  return path.size() > 2 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

bool is_other_build_directory(std::string_view folder_name, std::string_view prefix,
                              std::string_view directory_name) noexcept {
  if (!folder_name.starts_with(prefix) || folder_name == directory_name) return false;
  const std::string_view stamp = folder_name.substr(prefix.size());
  // Sixteen digits hold 64 bits. The name "meadowlarkbridge_tool__2__1a253bf8859" leaves
  // "_2__1a253bf8859" after the prefix, 15 characters, and fails below at its first "_".
  if (stamp.empty() || stamp.size() > 16 || stamp.front() == '0') return false;
  for (const char c : stamp) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> dropped_file_components(std::string_view name) {
  // The whole name is judged before it is split, so the loop needs no test for ".." or drives.
  if (!package::is_contained_name(name) || !package::is_storable_name(name)) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  // A start equal to the size gives one last empty component, which is skipped. "./a//b" splits
  // into ".", "a", "" and "b" and keeps "a" and "b".
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") components.emplace_back(component);
    start = end + 1;
  }
  // A name such as ".\" leaves nothing, and joining nothing would point at the extraction
  // directory itself.
  if (components.empty()) return std::nullopt;
  return components;
}

std::string written_program_path(std::string_view executable) {
  std::string written;
  std::size_t start = 0;
  while (start <= executable.size()) {
    std::size_t end = executable.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = executable.size();
    std::string_view component = executable.substr(start, end - start);
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
    if (!written.empty()) written += '\\';
    written += component.empty() ? std::string_view(".") : component;
    start = end + 1;
  }
  return written;
}

}  // namespace portable::extraction
