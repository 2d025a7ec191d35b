/*
 * Builds in-memory fixtures: a PE32+ image laid out from a description, sample resources to put in
 * it, and a package whose files are all empty. The image is made in two passes: the first gives
 * each section its address and file offset, filling in resources and relocations on the way, and
 * the second writes headers, section table and data into a zeroed buffer. Trailing bytes come
 * after that, and the checksum last, since it covers everything before it.
 */
#include "pe_edit/test_image.h"

#include <brotli/encode.h>

#include <array>

#include "package/package_writer.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/pe_image.h"

namespace pe_edit::testing {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;

std::uint32_t align(std::uint64_t value, std::uint32_t alignment) {
  // The sum is taken in 64 bits, so rounding up cannot wrap before the cast. With 0x200, 0 stays
  // 0, 1 gives 0x200 and 0x201 gives 0x400.
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

}  // namespace

Resource test_resource(std::uint16_t type, std::uint16_t id, std::uint16_t language, std::vector<std::uint8_t> bytes) {
  return {{{type, {}}, {id, {}}, language}, std::move(bytes)};
}

std::vector<Resource> launcher_like_resources() {
  const std::string manifest = "<assembly/>";
  // The group's bytes must agree with the icon: its size field holds 40, the icon's length, and
  // its last two bytes name icon 1.
  std::vector<Resource> resources = {
      test_resource(kManifestType, 1, kUsEnglish, {manifest.begin(), manifest.end()}),
      test_resource(kIconType, 1, kUsEnglish, std::vector<std::uint8_t>(40, 0x11)),
      test_resource(kGroupIconType, 1, kUsEnglish, {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 1, 0}),
      test_resource(kVersionType, 1, kUsEnglish, std::vector<std::uint8_t>(92, 0x22)),
  };
  resources.push_back({{{kRcdataType, {}}, {0, u"NOTES"}, kNeutralLanguage}, {'n', 'o', 't', 'e'}});
  return resources;
}

std::vector<std::uint8_t> build_test_image(const TestImage& image) {
  std::vector<TestSection> sections = image.sections;
  // Left empty when the section is not wanted; an empty optional equals no index, so the
  // comparisons in the layout loop then fail.
  std::optional<std::size_t> resource_index, relocation_index;
  if (!image.no_resources) {
    resource_index = sections.size();
    sections.push_back({".rsrc", {}, 0x40000040});
  }
  if (image.relocations) {
    relocation_index = sections.size();
    sections.push_back({".reloc", {}, 0x42000040});
  }
  sections.insert(sections.end(), image.sections_after.begin(), image.sections_after.end());

  const std::size_t pe = 0x40, coff = pe + 4, optional = coff + 20, table = optional + 240;
  // Three sections end at 328 + 120 = 448, so the headers take 0x200; five end at 528 and take
  // 0x400.
  const std::uint32_t header_size = align(table + 40 * sections.size(), kFileAlignment);
  std::vector<std::uint32_t> addresses, offsets;
  std::uint32_t address = kSectionAlignment, offset = header_size;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Built only here because the resource section's data entries hold RVAs, which depend on the
    // address it gets.
    if (i == resource_index) sections[i].data = write_resource_section(image.resources, address);
    if (i == relocation_index) {
      sections[i].data.clear();
      put_u32(sections[i].data, kSectionAlignment);  // the first section's page
      // The block's whole size: an 8-byte header and two 2-byte entries, the second a zero that
      // pads it to four bytes.
      put_u32(sections[i].data, 12);
      put_u16(sections[i].data, 0xA000);  // IMAGE_REL_BASED_DIR64 at offset 0
      put_u16(sections[i].data, 0);
    }
    addresses.push_back(address);
    offsets.push_back(offset);
    // Even an empty section takes one page of addresses, so no two share an RVA, though it takes
    // no room in the file.
    address += align(std::max<std::size_t>(sections[i].data.size(), 1), kSectionAlignment);
    offset += align(sections[i].data.size(), kFileAlignment);
  }

  std::vector<std::uint8_t> out(offset, 0);
  out[0] = 'M';
  out[1] = 'Z';
  set_u32(out, 0x3C, pe);
  set_u32(out, pe, 0x00004550);
  set_u16(out, coff, image.machine);
  set_u16(out, coff + 2, static_cast<std::uint16_t>(sections.size()));
  // 112 bytes of fixed fields and 16 directories of 8 bytes each.
  set_u16(out, coff + 16, 240);
  set_u16(out, coff + 18, 0x22);  // executable, large-address aware
  set_u16(out, optional, image.magic);
  set_u32(out, optional + 16, addresses[0]);  // entry point
  set_u32(out, optional + 24, 0x40000000);    // image base, low half
  set_u32(out, optional + 32, kSectionAlignment);
  set_u32(out, optional + 36, kFileAlignment);
  set_u32(out, optional + 56, address);
  // Summed after the layout loop, when the generated sections have their data.
  std::uint32_t initialized = 0;
  for (const TestSection& section : sections) {
    if (section.characteristics & 0x40) initialized += align(section.data.size(), kFileAlignment);
  }
  set_u32(out, optional + 8, initialized);
  set_u32(out, optional + 60, header_size);
  set_u16(out, optional + 68, 2);  // GUI
  set_u32(out, optional + 108, 16);
  const auto directory = [&](std::size_t index, std::uint32_t rva, std::uint32_t size) {
    set_u32(out, optional + 112 + 8 * index, rva);
    set_u32(out, optional + 112 + 8 * index + 4, size);
  };
  if (resource_index)
    directory(2, addresses[*resource_index], static_cast<std::uint32_t>(sections[*resource_index].data.size()));
  if (relocation_index) directory(5, addresses[*relocation_index], 12);
  // Set after the two built-in entries, so a caller can overwrite those with damaged values.
  for (const auto& [index, rva, size] : image.directories) directory(index, rva, size);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t at = table + 40 * i;
    // The buffer's zeros pad the name; it must fit the 8 bytes before the virtual size.
    std::copy(sections[i].name.begin(), sections[i].name.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    set_u32(out, at + 8, static_cast<std::uint32_t>(sections[i].data.size()));
    set_u32(out, at + 12, addresses[i]);
    set_u32(out, at + 16, align(sections[i].data.size(), kFileAlignment));
    set_u32(out, at + 20, sections[i].data.empty() ? 0 : offsets[i]);
    set_u32(out, at + 36, sections[i].characteristics);
    std::copy(sections[i].data.begin(), sections[i].data.end(), out.begin() + offsets[i]);
  }
  // Taken before the trailing bytes are appended, so the current size is their file offset, which
  // this directory holds in place of an RVA.
  if (image.trailing_is_signature)
    directory(4, static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(image.trailing.size()));
  out.insert(out.end(), image.trailing.begin(), image.trailing.end());
  set_u32(out, optional + 64, pe_checksum(out, optional + 64));
  return out;
}

std::vector<std::uint8_t> package_of_empty_files(std::initializer_list<std::string_view> names,
                                                 std::string_view executable) {
  std::uint8_t stream[16];
  // Holds the buffer's capacity going in and the compressed length coming out.
  std::size_t size = sizeof stream;
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, 0, nullptr, &size, stream)) return {};
  std::vector<portable::package::EntryToWrite> entries;
  for (const std::string_view name : names) {
    // Empty files have the same content, so one stream and one digest serve every name.
    entries.push_back({name, std::span<const std::uint8_t>(stream, size), "d41d8cd98f00b204e9800998ecf8427e"});
  }
  return portable::package::write_package(entries, executable);
}

}  // namespace pe_edit::testing
