/*
 * Describes a package as a resource change and, on Windows, applies a list of changes to an
 * executable in one update transaction. Changes are queued on an update handle and reach the file
 * only at the final commit; every earlier return lets the handle's deleter discard them.
 */
#include "resource_writer.h"

#include "package/resource_name.h"

#ifdef _WIN32
#include <windows.h>

#include <memory>
#include <type_traits>

#include "path_text.h"
#endif

namespace twpack {

ResourceChange package_resource(std::vector<std::uint8_t> package) {
  return {portable::package::kResourceType, 0, portable::package::kResourceNameUtf16, kNeutralLanguage, std::move(package), false};
}

#ifdef _WIN32

namespace {

// The update handle; its release discards every change unless committed.
struct DiscardUpdate {
  // TRUE asks the system to throw the queued changes away.
  void operator()(HANDLE update) const noexcept { ::EndUpdateResourceW(update, TRUE); }
};
using UniqueUpdate = std::unique_ptr<std::remove_pointer_t<HANDLE>, DiscardUpdate>;

}  // namespace

Status write_resources(const std::filesystem::path& path, std::span<const ResourceChange> changes) {
  // FALSE keeps the resources the executable already has; TRUE would delete them first.
  UniqueUpdate update(::BeginUpdateResourceW(path.c_str(), FALSE));
  if (!update) return Failure::message("cannot open " + path_text(path) + " for resources");
  for (const ResourceChange& change : changes) {
    // Must stay alive through the update call below, because `name` may point into it.
    const std::wstring text(change.text.begin(), change.text.end());
    const wchar_t* name = change.text.empty() ? MAKEINTRESOURCEW(change.id) : text.c_str();
    // A null pointer with size 0 removes the resource.
    void* data = change.remove ? nullptr : const_cast<std::uint8_t*>(change.bytes.data());
    const DWORD size = change.remove ? 0 : static_cast<DWORD>(change.bytes.size());
    if (!::UpdateResourceW(update.get(), MAKEINTRESOURCEW(change.type), name, change.language, data, size)) {
      const std::string name_text =
          change.text.empty() ? std::to_string(change.id) : path_text(std::filesystem::path(text));
      return Failure::message("cannot write resource " + std::to_string(change.type) + "/" + name_text + " of " +
                              path_text(path));
    }
  }
  // EndUpdateResourceW closes the handle whatever it returns.
  if (!::EndUpdateResourceW(update.release(), FALSE)) {
    return Failure::message("cannot write the resources of " + path_text(path));
  }
  return {};
}

#endif

}  // namespace twpack
