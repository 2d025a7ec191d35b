#include "package/load_package.h"

#include "package/entry_name.h"
#include "text/unicode.h"

namespace portable::package {

Result<MergedPackage> load_package_from(std::span<const std::uint8_t> resource,
                                        std::span<const std::uint8_t> compiled) {
  Package resource_package;
  if (!resource.empty()) {
    auto read = read_package(resource.data(), resource.size());
    if (!read) return Failure::message(std::string(kResourceInvalid));
    if (text::trim_white_space(read->executable).empty()) return Failure::message(std::string(kResourceHasNoExecutable));
    resource_package = std::move(*read);
  }
  auto compiled_package = read_package(compiled.data(), compiled.size());
  if (!compiled_package) return Failure::message(std::string(kCompiledPackageInvalid));
  MergedPackage merged = merge_packages(std::move(*compiled_package), std::move(resource_package));
  if (!resource.empty()) {
    std::vector<std::string_view> names;
    names.reserve(merged.package.entries.size());
    for (const PackageEntry& entry : merged.package.entries) names.push_back(entry.name);
    if (!find_name_conflicts(names).empty()) return Failure::message(std::string(kResourceInvalid));
  }
  return merged;
}

}  // namespace portable::package
