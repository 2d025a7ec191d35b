// Small hand-made PE images for the tests and the fuzz seeds: a header, the
// sections asked for (each on the 0x200 file alignment and 0x1000 section
// alignment), a resource section built from resources, base relocations.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe_edit/resource_tree.h"

namespace pe_edit::testing {

struct TestSection {
  std::string name;
  std::vector<std::uint8_t> data;
  std::uint32_t characteristics = 0x40000040;  // initialised data, readable
};

struct TestImage {
  std::uint16_t machine = 0x8664;
  std::uint16_t magic = 0x20B;
  // The sections before the resources; the first holds the entry point.
  std::vector<TestSection> sections = {{".text", std::vector<std::uint8_t>(0x30, 0xC3), 0x60000020}};
  // Written as ".rsrc" after `sections` unless `no_resources`.
  std::vector<Resource> resources;
  bool no_resources = false;
  // A ".reloc" section after the resources with one block for the first
  // section's page.
  bool relocations = true;
  // Sections after those (and after ".reloc").
  std::vector<TestSection> sections_after;
  // Data directories to set besides resources and relocations: index, RVA,
  // size.
  std::vector<std::array<std::uint32_t, 3>> directories;
  std::vector<std::uint8_t> trailing;  // bytes after the last section
  // When set, `trailing` is a certificate table, named by the security
  // directory.
  bool trailing_is_signature = false;
};

// The image's bytes, with a correct checksum.
[[nodiscard]] std::vector<std::uint8_t> build_test_image(const TestImage& image);

// A resource of a numbered type and name.
[[nodiscard]] Resource test_resource(std::uint16_t type, std::uint16_t id, std::uint16_t language,
                                     std::vector<std::uint8_t> bytes);

// A valid package of empty files named `names`, naming `executable`: what
// a launcher would run on.
[[nodiscard]] std::vector<std::uint8_t> package_of_empty_files(std::initializer_list<std::string_view> names,
                                                               std::string_view executable);

// The resources a launcher has: a manifest (US English), an icon of one
// image with its group, a version record, and a text-named RCDATA.
[[nodiscard]] std::vector<Resource> launcher_like_resources();

}  // namespace pe_edit::testing
