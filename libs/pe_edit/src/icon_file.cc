/*
 * Turns the bytes of an .ico file into a list of images, and builds from such a list the icon
 * group that refers to them by resource id. parse_icon_file checks the header, then each directory
 * entry, and stops at the first fault with a message naming the source. The unchecked reads of
 * u16_in and u32_in rely on those length checks coming first. Parsed images hold their own copies
 * of the bytes.
 */
#include "icon_file.h"

#include <algorithm>
#include <string>

#include "little_endian.h"

namespace twpack {
namespace {

// Reads of bytes whose length the caller has checked.
std::uint16_t u16_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u16_at(bytes, at); }
std::uint32_t u32_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u32_at(bytes, at); }

}  // namespace

Result<std::vector<IconImage>> parse_icon_file(std::span<const std::uint8_t> bytes, std::string_view source) {
  const auto bad = [source](const std::string& why) {
    return Failure::message(std::string(source) + " is not an icon file: " + why);
  };
  if (bytes.size() < 6 || u16_in(bytes, 0) != 0 || u16_in(bytes, 2) != 1) return bad("no icon directory");
  const std::uint16_t count = u16_in(bytes, 4);
  if (count == 0) return bad("it holds no image");
  if (bytes.size() < 6 + std::size_t{count} * 16) return bad("its directory is cut short");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + i * 16;
    const std::uint32_t size = u32_in(bytes, entry + 8), offset = u32_in(bytes, entry + 12);
    // Eight bytes is the PNG signature's length: the comparison below reads that many from the
    // image without a check of its own.
    if (size < 8) {
      return bad("image " + std::to_string(i + 1) + (size == 0 ? " is empty" : " is too small to be an image"));
    }
    // Subtracting after the first test avoids a sum that could wrap: in a file of 34 bytes, offset
    // 22 leaves 12, so a size of 200 is refused.
    if (offset > bytes.size() || bytes.size() - offset < size) {
      return bad("image " + std::to_string(i + 1) + " lies outside the file");
    }
    const auto image = bytes.subspan(offset, size);
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = std::equal(std::begin(kPng), std::end(kPng), image.begin());
    const bool dib = u32_in(image, 0) == 40;  // a BITMAPINFOHEADER's own size
    if (!png && !dib) return bad("image " + std::to_string(i + 1) + " is neither PNG nor a bitmap");
    IconImage icon;
    icon.size_and_colours = {bytes[entry], bytes[entry + 1], bytes[entry + 2], 0};
    icon.planes = u16_in(bytes, entry + 4);
    icon.bits_per_pixel = u16_in(bytes, entry + 6);
    icon.bytes.assign(image.begin(), image.end());
    images.push_back(std::move(icon));
  }
  return images;
}

std::vector<std::uint8_t> icon_group(std::span<const IconImage> images, std::uint16_t first_id) {
  std::vector<std::uint8_t> out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    out.insert(out.end(), images[i].size_and_colours.begin(), images[i].size_and_colours.end());
    put_u16(out, images[i].planes);
    put_u16(out, images[i].bits_per_pixel);
    put_u32(out, static_cast<std::uint32_t>(images[i].bytes.size()));
    // The entry ends in a 2-byte id where the file's has a 4-byte offset, so it takes 14 bytes,
    // not 16. Ids follow the list's order.
    put_u16(out, static_cast<std::uint16_t>(first_id + i));
  }
  return out;
}

}  // namespace twpack
