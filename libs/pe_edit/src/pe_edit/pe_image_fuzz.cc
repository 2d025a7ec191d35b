// Fuzz target: the PE editor over any bytes, as any --stub can hand it
// (twpack build). An image the reader accepts is edited (the TWPKG resource
// set, the icons and version record replaced, as build does) and written;
// the result must read again, carry exactly the edited resources and a right
// checksum, and write again to the same bytes. The read-only looks of list
// and verify and the import reader run over the input too. Seeds: small images made by
// test_image.h's builder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pe_edit/package_resource.h"
#include "pe_edit/pe_image.h"
#include "pe_edit/pe_imports.h"

namespace {

bool same_resources(std::vector<pe_edit::Resource> a, std::vector<pe_edit::Resource> b) {
  const auto by_key = [](const pe_edit::Resource& x, const pe_edit::Resource& y) { return x.key < y.key; };
  std::sort(a.begin(), a.end(), by_key);
  std::sort(b.begin(), b.end(), by_key);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const pe_edit::Resource& x, const pe_edit::Resource& y) {
    return x.key == y.key && x.bytes == y.bytes && x.code_page == y.code_page;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pe_edit;
  const std::span<const std::uint8_t> input(data, size);
  (void)is_pe_image(input);
  (void)find_section(input, ".twpkg");
  (void)find_rcdata_resource(input, "TWPKG");
  (void)read_pe_imports(input);

  auto image = read_pe_image(input);
  if (!image) return 0;
  const auto is_type = [](std::uint16_t type) {
    return [type](const ResourceKey& key) { return key.type == ResourceName{type, {}}; };
  };
  remove_resources(image->resources, is_type(kIconType));
  remove_resources(image->resources, is_type(kGroupIconType));
  set_resource(image->resources, {{{kIconType, {}}, {1, {}}, kNeutralLanguage}, {1, 2, 3, 4, 5}});
  set_resource(image->resources, {{{kGroupIconType, {}}, {1, {}}, kNeutralLanguage}, {0, 0, 1, 0, 0, 0}});
  remove_resources(image->resources, is_type(kVersionType));
  set_resource(image->resources, {{{kVersionType, {}}, {1, {}}, kUsEnglish}, std::vector<std::uint8_t>(93, 7)});
  const std::uint8_t package[] = "tarnwicktarnwick.\\App.exe";
  set_package_resource(image->resources, package);

  const auto written = write_pe_image(*image);
  if (!written) return 0;  // an image past 4 GiB: refused, not a fault
  const auto back = read_pe_image(*written);
  if (!back) __builtin_trap();
  if (!same_resources(back->resources, image->resources)) __builtin_trap();
  const auto checksum_at = checksum_offset(*written);
  if (!checksum_at) __builtin_trap();
  std::uint32_t stored = 0;
  for (int i = 3; i >= 0; --i) stored = (stored << 8) | (*written)[*checksum_at + static_cast<std::size_t>(i)];
  if (stored != pe_checksum(*written, *checksum_at)) __builtin_trap();
  const auto again = write_pe_image(*back);
  if (!again || *again != *written) __builtin_trap();
  const auto found = find_rcdata_resource(*written, "TWPKG");
  if (!found || !std::equal(found->begin(), found->end(), package, package + sizeof package)) __builtin_trap();
  return 0;
}
