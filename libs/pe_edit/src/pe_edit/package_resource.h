// The TWPKG resource through which a launcher copy carries its package,
// written by the PE editor: the same bytes on every host.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pe_edit/resource_tree.h"
#include "platform/result.h"

namespace pe_edit {

// Makes `package` the one TWPKG resource (RCDATA, language neutral) of
// `resources`: every resource of that name, in any language, is replaced.
void set_package_resource(std::vector<Resource>& resources, std::span<const std::uint8_t> package);

// The same for a package of `size` bytes that the writer of the file puts
// in place itself (Resource::outside_size).
void set_outside_package_resource(std::vector<Resource>& resources, std::uint64_t size);

// The bytes of a copy of the image `image` whose TWPKG resource is
// `package` (not checked: tests write broken ones on purpose); everything
// else as read_pe_image and write_pe_image leave it. Fails with their
// one-line reason.
[[nodiscard]] portable::Result<std::vector<std::uint8_t>> with_package_resource(std::span<const std::uint8_t> image,
                                                                                std::span<const std::uint8_t> package);

}  // namespace pe_edit
