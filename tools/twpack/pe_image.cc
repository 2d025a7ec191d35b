/*
 * Parses the headers of a PE image in memory and answers questions about its sections, resources
 * and signature. Each public function calls read_headers anew, so nothing is cached between calls.
 * Resource lookups then place a ResourceTree over the resource bytes and walk it by type, name and
 * language; at_rva turns the address found at the end into file bytes. Returned spans are views
 * into the caller's image and last no longer than it does, while without_signature returns a copy.
 */
#include "pe_image.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace twpack {
namespace {

// `name` points into the image, so a Section must not outlive the bytes it was read from.
struct Section {
  std::string_view name;
  std::uint32_t virtual_size, virtual_address, raw_size, raw_offset;
};

// Little-endian reads that say whether they fit.
bool read_u16(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint16_t& value) {
  // Comparing the offset first keeps the subtraction from wrapping, and subtracting avoids an
  // `offset + 2` that could overflow for a huge offset.
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  value = static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return true;
}

bool read_u32(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint32_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of 0x80
  // or more shifted by 24 would reach the sign bit.
  value = std::uint32_t{bytes[offset]} | (std::uint32_t{bytes[offset + 1]} << 8) |
          (std::uint32_t{bytes[offset + 2]} << 16) | (std::uint32_t{bytes[offset + 3]} << 24);
  return true;
}

struct Headers {
  std::vector<Section> sections;
  std::uint32_t resource_rva = 0;
  std::size_t security_directory = 0;  // file offset of its entry; 0 when the header has none
  std::uint32_t certificates_offset = 0, certificates_size = 0;  // a file offset, not an RVA
};

// Fails when a signature is wrong or the section table does not fit. A missing data directory is
// no failure: its fields stay 0, and callers take that as "no resources" or "no signature".
std::optional<Headers> read_headers(std::span<const std::uint8_t> image) {
  std::uint32_t pe_offset = 0, signature = 0;
  if (image.size() < 2 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  // The four bytes at 0x3C hold the file offset of the PE header, which must begin with "PE\0\0",
  // 0x00004550 when read little-endian.
  if (!read_u32(image, 0x3C, pe_offset) || !read_u32(image, pe_offset, signature) || signature != 0x00004550) {
    return std::nullopt;
  }
  std::uint16_t section_count = 0, optional_size = 0, magic = 0;
  const std::size_t coff = std::size_t{pe_offset} + 4;
  // The 20-byte COFF header follows the four signature bytes; the section count is at 2 in it and
  // the size of the optional header at 16.
  if (!read_u16(image, coff + 2, section_count) || !read_u16(image, coff + 16, optional_size)) return std::nullopt;
  const std::size_t optional = coff + 20;
  if (!read_u16(image, optional, magic)) return std::nullopt;
  Headers headers;
  // The data directories start at 96 (PE32) or 112 (PE32+); resources are the third.
  const std::size_t directories = optional + (magic == 0x20b ? 112 : 96);
  // A directory counts only when the optional header's stated size covers it. In PE32+ the
  // resource entry starts at 112 + 16 = 128, so the header must be at least 136 bytes long; a
  // shorter one leaves resource_rva at 0.
  if (directories + 3 * 8 <= optional + optional_size) (void)read_u32(image, directories + 2 * 8, headers.resource_rva);
  // The fifth is the security directory, the only one holding a file offset.
  if (directories + 5 * 8 <= optional + optional_size &&
      read_u32(image, directories + 4 * 8, headers.certificates_offset) &&
      read_u32(image, directories + 4 * 8 + 4, headers.certificates_size)) {
    // Set only after both halves of the entry were read, so a nonzero value vouches for the
    // certificate offset and size as well.
    headers.security_directory = directories + 4 * 8;
  }
  // The section table follows the optional header at its stated size, not at a size assumed from
  // the magic; each row takes 40 bytes.
  const std::size_t table = optional + optional_size;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t at = table + i * 40;
    Section section{};
    if (at + 40 > image.size()) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(image.data() + at);
    // A name that fills all eight bytes has no terminating zero, hence the limit.
    std::size_t length = 0;
    while (length < 8 && name[length] != '\0') ++length;
    section.name = std::string_view(name, length);
    if (!read_u32(image, at + 8, section.virtual_size) || !read_u32(image, at + 12, section.virtual_address) ||
        !read_u32(image, at + 16, section.raw_size) || !read_u32(image, at + 20, section.raw_offset)) {
      return std::nullopt;
    }
    headers.sections.push_back(section);
  }
  return headers;
}

// The file bytes of `length` bytes at `rva`, when one section holds them.
std::optional<std::span<const std::uint8_t>> at_rva(std::span<const std::uint8_t> image, const Headers& headers,
                                                    std::uint32_t rva, std::uint32_t length) {
  for (const Section& section : headers.sections) {
    // Must come before the subtraction, which is unsigned and would wrap for an address below the
    // section.
    if (rva < section.virtual_address) continue;
    const std::uint64_t inside = rva - section.virtual_address;
    // Measured against raw_size, since addresses beyond it have no bytes in the file. The sum is
    // 64 bits wide so that a large length can't wrap.
    if (inside + length > section.raw_size) continue;
    // With a section at address 0x1000 and file offset 0x400, rva 0x1010 lies 0x10 inside and so
    // at file offset 0x410.
    const std::uint64_t offset = section.raw_offset + inside;
    if (offset + length > image.size()) return std::nullopt;
    return image.subspan(static_cast<std::size_t>(offset), length);
  }
  return std::nullopt;
}

}  // namespace

// True only when the whole section table fits, which asks more than the two signatures.
bool is_pe_image(std::span<const std::uint8_t> image) noexcept { return read_headers(image).has_value(); }

std::optional<std::span<const std::uint8_t>> find_section(std::span<const std::uint8_t> image, std::string_view name) {
  const auto headers = read_headers(image);
  if (!headers) return std::nullopt;
  for (const Section& section : headers->sections) {
    if (section.name != name) continue;
    // The raw size is usually padded to the file alignment, so the virtual size gives the exact
    // length. When the virtual size is the larger, the rest is zero fill that exists only in
    // memory, and the raw size limits the span.
    const std::uint32_t length = std::min(section.virtual_size, section.raw_size);
    if (std::uint64_t{section.raw_offset} + length > image.size()) return std::nullopt;
    return image.subspan(section.raw_offset, length);
  }
  return std::nullopt;
}

namespace {

// The resource tree: type, then name, then language; offsets are relative to
// the tree's start, and each read says whether it fits.
class ResourceTree {
 public:
  // Finds the section that holds the resource root and takes everything from there to the
  // section's end, since the directory entry's own size is not read. A tree cut short by the end
  // of the file is still returned; reads past the cut then fail one by one.
  static std::optional<ResourceTree> of(std::span<const std::uint8_t> image, const Headers& headers) {
    if (headers.resource_rva == 0) return std::nullopt;
    for (const Section& section : headers.sections) {
      if (headers.resource_rva < section.virtual_address) continue;
      const std::uint64_t inside = headers.resource_rva - section.virtual_address;
      if (inside >= section.raw_size) continue;
      const std::uint64_t offset = section.raw_offset + inside;
      if (offset >= image.size()) return std::nullopt;
      return ResourceTree(image.subspan(
          static_cast<std::size_t>(offset),
          static_cast<std::size_t>(std::min<std::uint64_t>(section.raw_size - inside, image.size() - offset))));
    }
    return std::nullopt;
  }

  struct Entry {
    std::uint32_t name;  // high bit set: offset of a counted UTF-16 text; else a number
    std::uint32_t data;  // high bit set: offset of a subdirectory; else of a data entry
  };

  // The entries of the directory at `directory`, or std::nullopt when it
  // does not fit.
  std::optional<std::vector<Entry>> entries(std::uint32_t directory) const {
    std::uint16_t named = 0, ids = 0;
    if (!read_u16(tree_, directory + std::size_t{12}, named) || !read_u16(tree_, directory + std::size_t{14}, ids)) {
      return std::nullopt;
    }
    std::vector<Entry> result;
    // Named entries come first and numbered ones follow in the same array, so one loop over the
    // sum covers both.
    for (std::uint32_t i = 0; i < std::uint32_t{named} + ids; ++i) {
      Entry entry{};
      // Entries of 8 bytes follow a 16-byte directory header: entry 1 has its name at directory +
      // 24 and its data at directory + 28.
      if (!read_u32(tree_, directory + 16 + std::size_t{i} * 8, entry.name) ||
          !read_u32(tree_, directory + 20 + std::size_t{i} * 8, entry.data)) {
        return std::nullopt;
      }
      result.push_back(entry);
    }
    return result;
  }

  // The subdirectory of the entry numbered `id` in the directory at
  // `directory`.
  std::optional<std::uint32_t> subdirectory(std::uint32_t directory, std::uint32_t id) const {
    const auto found = entries(directory);
    if (!found) return std::nullopt;
    for (const Entry& entry : *found) {
      // A named entry has its high bit set and so can't equal a small id. The flag is stripped
      // from the result, which can then be passed straight to entries().
      if (entry.name == id && (entry.data & 0x80000000u) != 0) return entry.data & 0x7FFFFFFFu;
    }
    return std::nullopt;
  }

  // The text an entry's name points at, or std::nullopt when it does not fit.
  std::optional<std::u16string> text(std::uint32_t name) const {
    const std::uint32_t at = name & 0x7FFFFFFFu;
    std::uint16_t length = 0;
    if (!read_u16(tree_, at, length)) return std::nullopt;
    std::u16string result;
    // The count before the text is in UTF-16 units, not bytes, and no terminator is expected.
    for (std::size_t i = 0; i < length; ++i) {
      std::uint16_t unit = 0;
      if (!read_u16(tree_, at + 2 + 2 * i, unit)) return std::nullopt;
      result += static_cast<char16_t>(unit);
    }
    return result;
  }

  // The RVA and size a data entry holds.
  bool data(std::uint32_t entry, std::uint32_t& rva, std::uint32_t& size) const {
    return read_u32(tree_, entry, rva) && read_u32(tree_, std::size_t{entry} + 4, size);
  }

 private:
  explicit ResourceTree(std::span<const std::uint8_t> tree) : tree_(tree) {}
  std::span<const std::uint8_t> tree_;
};

// The system's RT_RCDATA type number.
constexpr std::uint32_t kRcdata = 10;

bool same_ascii_text(std::u16string_view text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The range test must come first: std::toupper is defined only for unsigned char values and
    // EOF, and a larger UTF-16 unit would be outside that.
    if (text[i] > 0x7F || std::toupper(text[i]) != std::toupper(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> find_rcdata_resource(std::span<const std::uint8_t> image,
                                                                 std::string_view name) {
  const auto headers = read_headers(image);
  if (!headers) return std::nullopt;
  const auto tree = ResourceTree::of(image, *headers);
  if (!tree) return std::nullopt;
  // The root directory, which lists the types, stands at offset 0 of the tree.
  const auto type = tree->subdirectory(0, kRcdata);
  if (!type) return std::nullopt;
  const auto names = tree->entries(*type);
  if (!names) return std::nullopt;
  for (const ResourceTree::Entry& named : *names) {
    // Passes over resources named by number and entries that lead to no language directory.
    if ((named.name & 0x80000000u) == 0 || (named.data & 0x80000000u) == 0) continue;
    const auto text = tree->text(named.name);
    if (!text || !same_ascii_text(*text, name)) continue;
    // The first language.
    const auto languages = tree->entries(named.data & 0x7FFFFFFFu);
    // Here the high bit must be clear, as the third level points at data entries. Once the name
    // has matched, damage ends the search instead of moving on to another entry.
    if (!languages || languages->empty() || ((*languages)[0].data & 0x80000000u) != 0) return std::nullopt;
    std::uint32_t data_rva = 0, data_size = 0;
    if (!tree->data((*languages)[0].data, data_rva, data_size)) return std::nullopt;
    // Unlike the offsets inside the tree, the data entry holds an address in the image, so it is
    // looked up through the sections again.
    return at_rva(image, *headers, data_rva, data_size);
  }
  return std::nullopt;
}

std::vector<ResourceKey> list_resources(std::span<const std::uint8_t> image, std::uint16_t type) {
  const auto headers = read_headers(image);
  if (!headers) return {};
  const auto tree = ResourceTree::of(image, *headers);
  if (!tree) return {};
  const auto type_directory = tree->subdirectory(0, type);
  if (!type_directory) return {};
  const auto names = tree->entries(*type_directory);
  if (!names) return {};
  // An unreadable name or language directory further on drops the keys gathered so far, so a
  // caller never gets a partial list.
  std::vector<ResourceKey> keys;
  for (const ResourceTree::Entry& named : *names) {
    if ((named.data & 0x80000000u) == 0) continue;
    ResourceKey key;
    if ((named.name & 0x80000000u) != 0) {
      auto text = tree->text(named.name);
      if (!text) return {};
      key.text = std::move(*text);
    } else {
      key.id = static_cast<std::uint16_t>(named.name);
    }
    const auto languages = tree->entries(named.data & 0x7FFFFFFFu);
    if (!languages) return {};
    for (const ResourceTree::Entry& language : *languages) {
      // The key is reused with only its language changed: a resource in two languages gives two
      // keys with the same name.
      key.language = static_cast<std::uint16_t>(language.name);
      keys.push_back(key);
    }
  }
  return keys;
}

bool has_signature(std::span<const std::uint8_t> image) {
  const auto headers = read_headers(image);
  return headers && headers->security_directory != 0 && headers->certificates_size != 0;
}

std::optional<std::vector<std::uint8_t>> without_signature(std::span<const std::uint8_t> image) {
  std::vector<std::uint8_t> copy(image.begin(), image.end());
  const auto headers = read_headers(image);
  if (!headers || headers->security_directory == 0 || headers->certificates_size == 0) return copy;
  const std::uint64_t end = std::uint64_t{headers->certificates_offset} + headers->certificates_size;
  // Signing tools pad the table to eight bytes; it ends the file either way.
  if (end > image.size() || image.size() - end >= 8) return std::nullopt;
  // Cuts off the table together with any padding behind it.
  copy.resize(headers->certificates_offset);
  std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(headers->security_directory), 8, std::uint8_t{0});
  return copy;
}

}  // namespace twpack
