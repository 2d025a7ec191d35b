// The package a run uses: the compiled-in package with the launcher's own
// resource (package/resource_name.h), if it carries one, merged over it.
#pragma once

#include <span>
#include <string>

#include "platform/result.h"

#include "package/package.h"

namespace portable::package {

// The run's failure texts.
inline constexpr std::string_view kResourceInvalid = "TWPKG resource is invalid";
inline constexpr std::string_view kResourceHasNoExecutable = "TWPKG resource has no executable";
inline constexpr std::string_view kCompiledPackageInvalid = "bin file is not valid!";
// A bare launcher's: its compiled-in package is empty and no resource came.
inline constexpr std::string_view kResourceMissing = "TWPKG resource is missing";

// The bytes of the launcher's own TWPKG resource. Empty when there is none,
// or when it is empty or cannot be loaded or locked. The memory stays mapped
// with the executable and is never freed.
[[nodiscard]] std::span<const std::uint8_t> find_resource_package() noexcept;

// "TWPKG resource is invalid", and, when it is a name the launcher refuses,
// which and why (": {name} {why}", ": its program path {path} {why}"; see
// find_refused_name and name_refusal), for the resource bytes `resource`
// that read_package refuses.
[[nodiscard]] std::string resource_invalid_text(std::span<const std::uint8_t> resource);

// Reads `resource` (may be empty: no resource) and `compiled` and merges
// them. Returns the merged package, or fails with resource_invalid_text,
// kResourceHasNoExecutable or kCompiledPackageInvalid as its message; a
// resource failure comes before the compiled-in package is read. Names of
// the two that one folder cannot hold together (a resource file where a
// built-in one needs a folder, say) are no failure: the extraction writes
// the last entry of a name and reports what it cannot write. Views in the
// result point into both spans, which must outlive it.
[[nodiscard]] Result<MergedPackage> load_package_from(std::span<const std::uint8_t> resource,
                                                      std::span<const std::uint8_t> compiled);

// True when `merged` carries no application: no entries and no program
// path, as a bare launcher's compiled-in package without a resource. A run
// then fails with kResourceMissing.
[[nodiscard]] bool carries_no_application(const Package& merged) noexcept;

// load_package_from with the launcher's own resource and compiled-in package.
[[nodiscard]] Result<MergedPackage> load_package();

}  // namespace portable::package
