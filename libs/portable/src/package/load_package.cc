/*
 * Reads the resource and then the compiled-in package, fails with a fixed text at the first that
 * is unusable, and hands both to merge_packages.
 */
#include "package/load_package.h"

#include "text/unicode.h"

namespace portable::package {

Result<MergedPackage> load_package_from(std::span<const std::uint8_t> resource,
                                        std::span<const std::uint8_t> compiled) {
  Package resource_package;
  if (!resource.empty()) {
    auto read = read_package(resource.data(), resource.size());
    if (!read) return Failure::message(std::string(kResourceInvalid));
    // read_package accepts an empty or blank program path, so a resource with one is refused here;
    // a compiled-in package may have none.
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
