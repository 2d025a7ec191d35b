#include "pe_edit/pe_layout.h"

#include <algorithm>

#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;

constexpr std::uint32_t kInitializedData = 0x40;
constexpr std::uint32_t kMemoryRead = 0x40000000;

namespace {

// What lay_out_pe_image's steps work out in turn: the new section table, the
// resource section's bytes, where the moved sections go, and the bytes.
struct Rewrite {
  Rewrite(const PeImage& image, PeHeaders headers) : image(image), headers(std::move(headers)) {}

  const PeImage& image;
  PeHeaders headers;  // as image.file has them
  std::uint32_t header_size = 0;
  std::vector<PeSection> sections;  // the new section table
  std::size_t resources_at = 0;     // the resource section's index in it
  std::vector<std::uint8_t> tree;   // the resource section's bytes but the outside ones
  std::size_t outside_at = 0;       // where in `tree` the outside bytes belong
  std::uint64_t outside_size = 0;
  std::uint32_t old_moved_address = 0;  // the first section after the resources' address before; 0 when none
  std::int64_t address_shift = 0;       // how far that section and those after it move in memory
  std::uint64_t image_end = 0;          // SizeOfImage
  std::uint64_t data_end = 0;           // the end of the last section's raw data
  std::vector<std::uint8_t> out;

  // The resource section's size, with the bytes that are not held.
  [[nodiscard]] std::uint64_t tree_size() const { return tree.size() + outside_size; }
};

// The resource section: the one there was, or a new last one (when the
// section table has room for it).
Status choose_resource_section(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  rewrite.sections = image.sections;
  if (image.resource_section) {
    rewrite.resources_at = *image.resource_section;
    return {};
  }
  rewrite.resources_at = rewrite.sections.size();
  const std::size_t table_end = rewrite.headers.section_table + (rewrite.sections.size() + 1) * kSectionEntrySize;
  if (table_end > rewrite.header_size) return Failure::message("its headers have no room for a resource section");
  const PeSection& last = rewrite.sections.back();
  PeSection added;
  added.name = ".rsrc";
  added.virtual_address = static_cast<std::uint32_t>(
      align_up(std::uint64_t{last.virtual_address} + memory_size(last), image.section_alignment));
  added.characteristics = kInitializedData | kMemoryRead;
  rewrite.sections.push_back(added);
  return {};
}

// The resource section's bytes, built from the model's resources at its address.
void build_resource_tree(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  rewrite.tree = write_resource_section(image.resources, rewrite.sections[rewrite.resources_at].virtual_address,
                                        &rewrite.outside_at);
  for (const Resource& resource : image.resources) rewrite.outside_size += resource.outside_size;
}

// The resource section and those after it get new places: in memory right
// after one another, in the file each on the file alignment; nothing may
// pass 4 GiB.
Status place_moved_sections(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  std::vector<PeSection>& sections = rewrite.sections;
  const std::size_t resources_at = rewrite.resources_at;
  rewrite.data_end = rewrite.header_size;
  for (std::size_t i = 0; i < resources_at; ++i) {
    if (sections[i].raw_size != 0) rewrite.data_end = std::uint64_t{sections[i].raw_offset} + sections[i].raw_size;
  }
  rewrite.old_moved_address = resources_at + 1 < sections.size() ? sections[resources_at + 1].virtual_address : 0;
  rewrite.image_end = sections[resources_at].virtual_address;
  for (std::size_t i = resources_at; i < sections.size(); ++i) {
    PeSection& section = sections[i];
    if (i == resources_at) {
      section.virtual_size = static_cast<std::uint32_t>(std::min<std::size_t>(rewrite.tree_size(), 0xFFFFFFFFu));
      section.raw_size = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(align_up(rewrite.tree_size(), image.file_alignment), 0xFFFFFFFFu));
      if (rewrite.tree_size() > 0xFFFFFFFFu - section.virtual_address) {
        return Failure::message("its resources would pass 4 GiB");
      }
    } else {
      if (i == resources_at + 1) {
        rewrite.address_shift = static_cast<std::int64_t>(rewrite.image_end) - rewrite.old_moved_address;
      }
      section.virtual_address = static_cast<std::uint32_t>(section.virtual_address + rewrite.address_shift);
    }
    rewrite.image_end =
        align_up(std::uint64_t{section.virtual_address} + memory_size(section), image.section_alignment);
    if (rewrite.image_end > 0xFFFFFFFFu) return Failure::message("the image would pass 4 GiB");
    if (section.raw_size != 0) {
      section.raw_offset = static_cast<std::uint32_t>(align_up(rewrite.data_end, image.file_alignment));
      rewrite.data_end = std::uint64_t{section.raw_offset} + section.raw_size;
      if (rewrite.data_end > 0xFFFFFFFFu) return Failure::message("the image would pass 4 GiB");
    }
  }
  return {};
}

// Windows loads no program image of 2 GiB or more.
Status check_loadable_size(const Rewrite& rewrite) {
  if (rewrite.image_end >= kLargestLoadableImage || rewrite.data_end >= kLargestLoadableImage) {
    return Failure::message("the image would take " +
                            std::to_string(std::max<std::uint64_t>(rewrite.image_end, rewrite.data_end)) +
                            " bytes, more than " + loadable_limit_text());
  }
  return {};
}

// The bytes: the headers as they were, each section's data at its place,
// zeros between (nothing outside the headers and sections is kept). The
// outside bytes are not in `out`: what follows them is that much nearer its
// start.
void copy_headers_and_sections(Rewrite& rewrite) {
  const PeImage& image = rewrite.image;
  const std::vector<PeSection>& sections = rewrite.sections;
  std::vector<std::uint8_t>& out = rewrite.out;
  out.assign(static_cast<std::size_t>(rewrite.data_end - rewrite.outside_size), 0);
  std::copy_n(image.file.begin(), rewrite.header_size, out.begin());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i == rewrite.resources_at) {
      std::copy(rewrite.tree.begin(), rewrite.tree.end(), out.begin() + sections[i].raw_offset);
    } else if (sections[i].raw_size != 0) {
      const PeSection& old = image.sections[i];
      const std::size_t at = sections[i].raw_offset - (i > rewrite.resources_at ? rewrite.outside_size : 0);
      std::copy_n(image.file.begin() + old.raw_offset, old.raw_size, out.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

// The section table and the fields that follow from it: the section count
// and SizeOfInitializedData.
void write_section_table(Rewrite& rewrite) {
  std::vector<std::uint8_t>& out = rewrite.out;
  set_u16(out, rewrite.headers.coff + 2, static_cast<std::uint16_t>(rewrite.sections.size()));
  std::uint64_t initialized_data = 0;
  for (std::size_t i = 0; i < rewrite.sections.size(); ++i) {
    const PeSection& section = rewrite.sections[i];
    write_section_entry(out, rewrite.headers.section_table + i * kSectionEntrySize, section);
    if ((section.characteristics & kInitializedData) != 0) initialized_data += section.raw_size;
  }
  set_u32(out, rewrite.image.optional_header + kSizeOfInitializedData,
          static_cast<std::uint32_t>(std::min<std::uint64_t>(initialized_data, 0xFFFFFFFFu)));
}

// SizeOfImage, the resource directory, no security directory, the base
// relocations where they moved, and the checksum 0 until it is known.
void write_image_fields(Rewrite& rewrite) {
  std::vector<std::uint8_t>& out = rewrite.out;
  const std::size_t optional = rewrite.image.optional_header;
  const PeSection& resource_section = rewrite.sections[rewrite.resources_at];
  set_u32(out, optional + kSizeOfImage, static_cast<std::uint32_t>(rewrite.image_end));
  const std::size_t directories = optional + data_directories_offset(kPe32PlusMagic);
  set_u32(out, directories + kDirectoryEntrySize * kResourceDirectory, resource_section.virtual_address);
  set_u32(out, directories + kDirectoryEntrySize * kResourceDirectory + 4,
          static_cast<std::uint32_t>(rewrite.tree_size()));
  set_u32(out, directories + kDirectoryEntrySize * kSecurityDirectory, 0);
  set_u32(out, directories + kDirectoryEntrySize * kSecurityDirectory + 4, 0);
  const std::uint32_t relocations = *u32_at(out, directories + kDirectoryEntrySize * kRelocationDirectory);
  if (relocations != 0 && rewrite.old_moved_address != 0 && relocations >= rewrite.old_moved_address) {
    set_u32(out, directories + kDirectoryEntrySize * kRelocationDirectory,
            static_cast<std::uint32_t>(relocations + rewrite.address_shift));
  }
  set_u32(out, optional + kCheckSum, 0);
}

}  // namespace

Result<PeImageLayout> lay_out_pe_image(const PeImage& image) {
  const auto headers = read_whole_pe_headers(image.file);
  if (!headers) return Failure::message("its headers are damaged");
  Rewrite rewrite(image, *headers);
  rewrite.header_size = *u32_at(image.file, image.optional_header + kSizeOfHeaders);
  if (Status placed = choose_resource_section(rewrite); !placed) return placed.failure();
  build_resource_tree(rewrite);
  if (Status placed = place_moved_sections(rewrite); !placed) return placed.failure();
  if (Status loadable = check_loadable_size(rewrite); !loadable) return loadable.failure();
  copy_headers_and_sections(rewrite);
  write_section_table(rewrite);
  write_image_fields(rewrite);
  const PeSection& resource_section = rewrite.sections[rewrite.resources_at];
  return PeImageLayout{std::move(rewrite.out), resource_section.raw_offset + rewrite.outside_at, rewrite.outside_size,
                       image.optional_header + kCheckSum};
}

Result<std::vector<std::uint8_t>> write_pe_image(const PeImage& image) {
  auto layout = lay_out_pe_image(image);
  if (!layout) return layout.failure();
  if (layout->outside_size != 0) return Failure::message("a resource's bytes are not held");
  set_u32(layout->bytes, layout->checksum_at, pe_checksum(layout->bytes, layout->checksum_at));
  return std::move(layout->bytes);
}

void set_checksum(PeImageLayout& layout, std::uint32_t checksum) {
  set_u32(layout.bytes, layout.checksum_at, checksum);
}

}  // namespace pe_edit
