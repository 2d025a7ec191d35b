#include "copy/manifest_identity.h"

namespace twpack {
namespace {

bool is_kept(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

std::string manifest_name(std::string_view product_name) {
  std::string name;
  bool pending_dot = false;
  for (const char c : product_name) {
    if (!is_kept(c)) {
      pending_dot = !name.empty();
      continue;
    }
    if (pending_dot) name += '.';
    pending_dot = false;
    name += c;
  }
  if (name.size() > kLongestManifestName) {
    name.resize(kLongestManifestName);
    while (!name.empty() && name.back() == '.') name.pop_back();
  }
  return name;
}

std::optional<std::vector<std::uint8_t>> with_manifest_name(std::span<const std::uint8_t> manifest,
                                                            std::string_view name) {
  const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
  const std::size_t element = text.find("<assemblyIdentity");
  if (element == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find('>', element);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view tag = text.substr(element, end - element);
  // The attribute, not one whose name merely ends in "name".
  std::size_t attribute = std::string_view::npos;
  for (const std::string_view form : {" name=\"", "\tname=\"", "\nname=\"", "\rname=\""}) {
    attribute = std::min(attribute, tag.find(form));
  }
  if (attribute == std::string_view::npos) return std::nullopt;
  const std::size_t value = element + attribute + 7;
  const std::size_t value_end = text.find('"', value);
  if (value_end == std::string_view::npos || value_end > end) return std::nullopt;
  std::string changed(text.substr(0, value));
  changed += name;
  changed += text.substr(value_end);
  return std::vector<std::uint8_t>(changed.begin(), changed.end());
}

}  // namespace twpack
