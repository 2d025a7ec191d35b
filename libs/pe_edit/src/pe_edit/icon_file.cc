#include "pe_edit/icon_file.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "pe_edit/icon_scaling.h"
#include "pe_edit/little_endian.h"

namespace pe_edit {

using portable::Failure;
using portable::Result;
using portable::Status;
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest image an icon holds, in either direction.
constexpr std::uint32_t kLargestIcon = 256;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

// Reads of bytes whose length the caller has checked.
std::uint16_t u16_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u16_at(bytes, at); }
std::uint32_t u32_in(std::span<const std::uint8_t> bytes, std::size_t at) { return *u32_at(bytes, at); }
std::uint32_t big_endian_u32_in(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

bool is_icon_directory(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 6 && u16_in(bytes, 0) == 0 && u16_in(bytes, 2) == 1;
}

// The bits of a pixel of a PNG of `colour_type` and `bit_depth`, or 0 when
// the format allows no such pair.
std::uint16_t png_bits_per_pixel(std::uint8_t colour_type, std::uint8_t bit_depth) {
  const struct {
    std::uint8_t colour_type, channels;
    std::initializer_list<std::uint8_t> depths;
  } kColourTypes[] = {
      {0, 1, {1, 2, 4, 8, 16}},  // grey
      {2, 3, {8, 16}},           // red, green, blue
      {3, 1, {1, 2, 4, 8}},      // palette index
      {4, 2, {8, 16}},           // grey, alpha
      {6, 4, {8, 16}},           // red, green, blue, alpha
  };
  for (const auto& type : kColourTypes) {
    if (type.colour_type != colour_type) continue;
    if (std::find(type.depths.begin(), type.depths.end(), bit_depth) == type.depths.end()) return 0;
    return static_cast<std::uint16_t>(type.channels * bit_depth);
  }
  return 0;
}

bool is_letter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// Why the chunks of the PNG `bytes`, whose signature and IHDR header are
// in place, are not sound; empty when each lies within the bytes, has a
// type of four letters and the CRC of its type and data (zlib's crc32), at
// least one is IDAT, and IEND is the last, with nothing after it. Offsets
// are counted from the PNG's first byte.
std::string png_chunk_problem(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kFrame = 12;  // length, type and CRC around the data
  bool image_data = false;
  std::size_t at = sizeof kPngSignature;
  while (at < bytes.size()) {
    const std::string where = " at byte " + std::to_string(at);
    const std::size_t left = bytes.size() - at;
    if (left < kFrame || left - kFrame < big_endian_u32_in(bytes, at)) {
      return "its chunk" + where + " runs past the end of the PNG";
    }
    const std::uint32_t length = big_endian_u32_in(bytes, at);
    const auto type_and_data = bytes.subspan(at + 4, 4 + std::size_t{length});
    if (!std::all_of(type_and_data.begin(), type_and_data.begin() + 4, is_letter)) {
      return "its chunk" + where + " has a type that is not four letters";
    }
    const std::string type(type_and_data.begin(), type_and_data.begin() + 4);
    if (crc32_z(0, type_and_data.data(), type_and_data.size()) != big_endian_u32_in(bytes, at + 8 + length)) {
      return "its " + type + " chunk" + where + " fails its CRC check";
    }
    at += kFrame + length;
    image_data = image_data || type == "IDAT";
    if (type == "IEND") {
      if (!image_data) return "it has no IDAT chunk (no image data)";
      if (at != bytes.size()) return std::to_string(bytes.size() - at) + " bytes follow its IEND chunk";
      return {};
    }
  }
  return "it does not end with an IEND chunk";
}

// What a sound PNG's IHDR header says.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits_per_pixel = 0;
};

// The header of the PNG `bytes` (its signature checked) once the whole PNG
// is sound: IHDR first, sound chunks (png_chunk_problem), a width and
// height, and a colour type, bit depth and methods the format has. Fails
// with the reason alone ("its header is cut short"), for the caller to say
// whose it is.
Result<PngHeader> png_header(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeader = 8, kData = kHeader + 8, kDataSize = 13;
  if (bytes.size() < kData + kDataSize) return Failure::message("its header is cut short");
  if (big_endian_u32_in(bytes, kHeader) != kDataSize || !starts_with(bytes.subspan(kHeader + 4), "IHDR")) {
    return Failure::message("it does not start with its IHDR header");
  }
  if (std::string problem = png_chunk_problem(bytes); !problem.empty()) return Failure::message(std::move(problem));
  PngHeader header;
  header.width = big_endian_u32_in(bytes, kData);
  header.height = big_endian_u32_in(bytes, kData + 4);
  const std::uint8_t bit_depth = bytes[kData + 8], colour_type = bytes[kData + 9];
  if (header.width == 0 || header.height == 0) return Failure::message("its width or height is 0");
  header.bits_per_pixel = png_bits_per_pixel(colour_type, bit_depth);
  if (header.bits_per_pixel == 0) {
    return Failure::message("its colour type " + std::to_string(colour_type) + " with bit depth " +
                            std::to_string(bit_depth) + " is not one the format has");
  }
  if (bytes[kData + 10] != 0 || bytes[kData + 11] != 0 || bytes[kData + 12] > 1) {
    return Failure::message("its compression, filter or interlace method is not one the format has");
  }
  return header;
}

// The images an .ico file's directory lists.
Result<std::vector<IconImage>> icon_file_images(std::span<const std::uint8_t> bytes, std::string_view source) {
  const auto bad = [source](const std::string& why) {
    return Failure::message(std::string(source) + " is not an icon file: " + why);
  };
  const std::uint16_t count = u16_in(bytes, 4);
  if (count == 0) return bad("it holds no image");
  if (bytes.size() < 6 + std::size_t{count} * 16) return bad("its directory is cut short");
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + i * 16;
    const std::uint32_t size = u32_in(bytes, entry + 8), offset = u32_in(bytes, entry + 12);
    if (size < 8) {
      return bad("image " + std::to_string(i + 1) + (size == 0 ? " is empty" : " is too small to be an image"));
    }
    if (offset > bytes.size() || bytes.size() - offset < size) {
      return bad("image " + std::to_string(i + 1) + " lies outside the file");
    }
    const auto image = bytes.subspan(offset, size);
    const bool png = starts_with(image, kPngSignature);
    const bool dib = u32_in(image, 0) == 40;  // a BITMAPINFOHEADER's own size
    if (!png && !dib) return bad("image " + std::to_string(i + 1) + " is neither PNG nor a bitmap");
    // A PNG image is checked as a PNG file is, and keeps to an icon's size
    // whatever its directory entry says.
    if (png) {
      const std::string image_name = std::string(source) + ": image " + std::to_string(i + 1);
      const auto header = png_header(image);
      if (!header) return Failure::message(image_name + " is not a valid PNG: " + header.failure().text());
      if (header->width > kLargestIcon || header->height > kLargestIcon) {
        return Failure::message(image_name + " is a PNG of " + std::to_string(header->width) + " x " +
                                std::to_string(header->height) +
                                " pixels, larger than an icon's 256 x 256: scale it down to 256 pixels or less");
      }
    }
    IconImage icon;
    icon.size_and_colours = {bytes[entry], bytes[entry + 1], bytes[entry + 2], 0};
    icon.planes = u16_in(bytes, entry + 4);
    icon.bits_per_pixel = u16_in(bytes, entry + 6);
    icon.bytes.assign(image.begin(), image.end());
    images.push_back(std::move(icon));
  }
  return images;
}

// A PNG file as an icon: the file itself as the first image, its size and
// bits per pixel from its IHDR header, then the images scaled from it
// (scaled_icon_images).
Result<std::vector<IconImage>> png_image(std::span<const std::uint8_t> bytes, std::string_view source) {
  const auto header = png_header(bytes);
  if (!header) return Failure::message(std::string(source) + " is not a valid PNG: " + header.failure().text());
  const std::uint32_t width = header->width, height = header->height;
  if (width > kLargestScaledPng || height > kLargestScaledPng) {
    return Failure::message(std::string(source) + " is " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels, larger than the " + std::to_string(kLargestScaledPng) + " x " +
                            std::to_string(kLargestScaledPng) +
                            " an icon is scaled down from: scale it down to 256 pixels or less");
  }
  auto scaled = scaled_icon_images(bytes, source);
  if (!scaled) return scaled.failure();
  std::vector<IconImage> images;
  // A larger PNG's place is taken by its 256-pixel image, the first scaled.
  if (width <= kLargestIcon && height <= kLargestIcon) {
    IconImage image;
    // The group entry says 0 for 256.
    image.size_and_colours = {static_cast<std::uint8_t>(width % kLargestIcon),
                              static_cast<std::uint8_t>(height % kLargestIcon), 0, 0};
    image.planes = 1;
    image.bits_per_pixel = header->bits_per_pixel;
    image.bytes.assign(bytes.begin(), bytes.end());
    images.push_back(std::move(image));
  }
  images.insert(images.end(), std::make_move_iterator(scaled->begin()), std::make_move_iterator(scaled->end()));
  return images;
}

// What the bytes of a file that is neither an icon nor a PNG are, when their
// start says so: "a BMP image"; "" for anything else.
std::string_view recognised_format(std::span<const std::uint8_t> bytes) {
  const struct {
    std::string_view signature, name;
  } kFormats[] = {
      {"BM", "a BMP image"},
      {"\xFF\xD8\xFF", "a JPEG image"},
      {"GIF87a", "a GIF image"},
      {"GIF89a", "a GIF image"},
      {std::string_view("\0\0\2\0", 4), "a cursor"},
      {"MZ", "a Windows program"},
  };
  for (const auto& format : kFormats) {
    if (starts_with(bytes, format.signature)) return format.name;
  }
  return {};
}

}  // namespace

std::optional<std::array<std::uint32_t, 2>> png_size(std::span<const std::uint8_t> bytes) {
  if (!starts_with(bytes, kPngSignature)) return std::nullopt;
  const auto header = png_header(bytes);
  if (!header) return std::nullopt;
  return std::array<std::uint32_t, 2>{header->width, header->height};
}

Result<std::vector<IconImage>> parse_icon_file(std::span<const std::uint8_t> bytes, std::string_view source) {
  if (starts_with(bytes, kPngSignature)) return png_image(bytes, source);
  if (is_icon_directory(bytes)) return icon_file_images(bytes, source);
  if (const std::string_view format = recognised_format(bytes); !format.empty()) {
    return Failure::message(std::string(source) + " is " + std::string(format) + ", not an icon or PNG");
  }
  return Failure::message(std::string(source) + " is not an icon or PNG file");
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
    put_u16(out, static_cast<std::uint16_t>(first_id + i));
  }
  return out;
}

}  // namespace pe_edit
