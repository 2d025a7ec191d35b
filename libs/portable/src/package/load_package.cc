#include "package/load_package.h"

#include "text/shown_text.h"
#include "text/unicode.h"

namespace portable::package {

std::string resource_invalid_text(std::span<const std::uint8_t> resource) {
  std::string text(kResourceInvalid);
  const auto refused = find_refused_name(resource.data(), resource.size());
  if (!refused) return text;
  text += refused->is_program ? ": its program path " : ": ";
  return text + text::shown_text(refused->name) + " " + name_refusal(refused->name);
}

Result<MergedPackage> load_package_from(std::span<const std::uint8_t> resource,
                                        std::span<const std::uint8_t> compiled) {
  Package resource_package;
  if (!resource.empty()) {
    auto read = read_package(resource.data(), resource.size());
    if (!read) return Failure::message(resource_invalid_text(resource));
    if (text::trim_white_space(read->executable).empty())
      return Failure::message(std::string(kResourceHasNoExecutable));
    resource_package = std::move(*read);
  }
  auto compiled_package = read_package(compiled.data(), compiled.size());
  if (!compiled_package) return Failure::message(std::string(kCompiledPackageInvalid));
  return merge_packages(std::move(*compiled_package), std::move(resource_package));
}

bool carries_no_application(const Package& merged) noexcept {
  return merged.entries.empty() && merged.executable.empty();
}

}  // namespace portable::package
