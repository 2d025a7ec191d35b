/*
 * Puts a package into a list of resources, held as bytes or only as a size, through one shared
 * helper, and can wrap that step between reading an image and writing it back.
 */
#include "pe_edit/package_resource.h"

#include "package/resource_name.h"
#include "pe_edit/pe_image.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;

namespace {

// Removes every TWPKG resource and adds `resource` under its name.
void replace_package_resource(std::vector<Resource>& resources, Resource resource) {
  // The language is not compared, so copies in every language go. This runs before the push, since
  // the new key would match too.
  remove_resources(resources, [](const ResourceKey& key) {
    return key.type == ResourceName{kRcdataType, {}} && is_named(key.name, portable::package::kResourceName);
  });
  resource.key = {{kRcdataType, {}}, {0, portable::package::kResourceNameUtf16}, kNeutralLanguage};
  resources.push_back(std::move(resource));
}

}  // namespace

void set_package_resource(std::vector<Resource>& resources, std::span<const std::uint8_t> package) {
  Resource resource;
  resource.bytes.assign(package.begin(), package.end());
  replace_package_resource(resources, std::move(resource));
}

void set_outside_package_resource(std::vector<Resource>& resources, std::uint64_t size) {
  Resource resource;
  // The bytes stay empty: lay_out_pe_image leaves them out and reports their place, while
  // write_pe_image refuses a nonzero size.
  resource.outside_size = size;
  replace_package_resource(resources, std::move(resource));
}

Result<std::vector<std::uint8_t>> with_package_resource(std::span<const std::uint8_t> image,
                                                        std::span<const std::uint8_t> package) {
  auto read = read_pe_image(image);
  if (!read) return read.failure();
  set_package_resource(read->resources, package);
  // A signed image comes out unsigned, with its checksum recomputed.
  return write_pe_image(*read);
}

}  // namespace pe_edit
