/*
 * Finds the resource bytes in the running module and passes them, with the compiled-in package, to
 * load_package_from.
 */
#include <windows.h>

#include "package/compiled_package.h"
#include "package/load_package.h"
#include "package/resource_name.h"

namespace portable::package {

std::span<const std::uint8_t> find_resource_package() noexcept {
  // Resource handles of the running module need no release.
  const HRSRC info = ::FindResourceW(nullptr, reinterpret_cast<const wchar_t*>(kResourceNameUtf16), RT_RCDATA);
  // An empty span means "no resource" to load_package_from, so each early return here leaves the
  // compiled-in package to stand alone.
  if (info == nullptr) return {};
  const DWORD size = ::SizeofResource(nullptr, info);
  if (size == 0) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, info);
  if (loaded == nullptr) return {};
  const void* bytes = ::LockResource(loaded);
  if (bytes == nullptr) return {};
  return {static_cast<const std::uint8_t*>(bytes), size};
}

Result<MergedPackage> load_package() { return load_package_from(find_resource_package(), compiled_package()); }

}  // namespace portable::package
