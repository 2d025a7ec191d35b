#include "pe_edit/icon_scaling.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "pe_edit/little_endian.h"

// stb_image_resize's implementation, here and nowhere else, its functions
// static to this file. clang-tidy's static analysis (which defines
// __clang_analyzer__) sees only its declarations: it is run over this
// project's code, not stb's.
#define STB_IMAGE_RESIZE_STATIC
#ifndef __clang_analyzer__
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#endif
#include <stb/stb_image_resize.h>

namespace pe_edit {

using portable::Failure;
using portable::Result;
namespace {

constexpr int kChannels = 4;  // red, green, blue, alpha
constexpr int kAlpha = 3;

// What libspng may hold of a PNG's ancillary chunks (text, profiles; some
// compressed), beside the image.
constexpr std::size_t kChunkCache = std::size_t{1} << 20;

struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
// A libspng decoder, freed by libspng.
using Decoder = std::unique_ptr<spng_ctx, SpngFree>;

// A picture of 8-bit red, green, blue and alpha samples, rows top to bottom.
struct Picture {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
};

// A decoder reading `png`, with the limits of an icon, or a null one when
// libspng cannot allocate or refuses a limit.
Decoder png_decoder(std::span<const std::uint8_t> png) {
  Decoder decoder(spng_ctx_new(0));
  if (!decoder || spng_set_png_buffer(decoder.get(), png.data(), png.size()) != 0 ||
      spng_set_image_limits(decoder.get(), kLargestScaledPng, kLargestScaledPng) != 0 ||
      spng_set_chunk_limits(decoder.get(), png.size(), kChunkCache) != 0) {
    return {};
  }
  return decoder;
}

// The bytes the image data of `header` inflates to: each row of each pass
// (one pass, or Adam7's seven) a filter byte and its samples.
std::uint64_t image_data_size(const spng_ihdr& header) {
  const std::uint64_t channels = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                                 : header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                 : header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                                        : 1;
  const std::uint64_t bits = channels * header.bit_depth;
  const auto pass_size = [bits](std::uint64_t width, std::uint64_t height) {
    return width == 0 || height == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
  };
  if (header.interlace_method == 0) return pass_size(header.width, header.height);
  // Adam7: each pass's first column and row, and its steps.
  static constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t size = 0;
  for (const auto& pass : kPasses) {
    const std::uint64_t width = header.width > pass[0] ? (header.width - pass[0] + pass[2] - 1) / pass[2] : 0;
    const std::uint64_t height = header.height > pass[1] ? (header.height - pass[1] + pass[3] - 1) / pass[3] : 0;
    size += pass_size(width, height);
  }
  return size;
}

// Why the image data (the IDAT chunks of `png`, whose chunks parse_icon_file
// checked) is not exactly the `expected` bytes of one zlib stream, or empty.
// Inflates into a small buffer it reuses, so a stream that inflates without
// end costs no memory, and stops once past `expected`.
std::string image_data_fault(std::span<const std::uint8_t> png, std::uint64_t expected) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return "zlib cannot start";
  const std::unique_ptr<z_stream, int (*)(z_stream*)> owner(&stream, inflateEnd);
  std::uint8_t buffer[16384];
  std::uint64_t inflated = 0;
  int status = Z_OK;
  // The chunks after the signature: u32 length (big-endian), type, data, CRC.
  for (std::size_t at = 8; at + 12 <= png.size() && status == Z_OK;) {
    const std::uint32_t length =
        std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (png.size() - at - 12 < length) break;
    const bool idat = std::equal(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                 png.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT");
    if (idat) {
      stream.next_in = const_cast<Bytef*>(png.data() + at + 8);  // zlib's input is const in all but its type
      stream.avail_in = length;
      while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        inflated += sizeof buffer - stream.avail_out;
        if (inflated > expected) {
          return "its image data inflates to more than the " + std::to_string(expected) + " bytes its pixels take";
        }
        // Z_BUF_ERROR: no progress without more input, from the next IDAT.
        if (status == Z_BUF_ERROR || (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) {
          status = Z_OK;
          break;
        }
      }
    }
    at += 12 + std::size_t{length};
  }
  if (status == Z_STREAM_END) {
    return inflated == expected ? std::string() : "its image data is shorter than its pixels take";
  }
  return status == Z_OK ? "its image data ends before its zlib stream does"
                        : "its image data is not a sound zlib stream";
}

// Why an indexed image's pixels (`indices`, rows of `header.bit_depth` bits
// a pixel, each row whole bytes) name an entry past the `entries` of its
// palette, or empty.
std::string palette_fault(const spng_ihdr& header, std::span<const std::uint8_t> indices, std::uint32_t entries) {
  const std::uint32_t depth = header.bit_depth;
  const std::size_t row_bytes = (std::size_t{header.width} * depth + 7) / 8;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    for (std::uint32_t x = 0; x < header.width; ++x) {
      const std::size_t bit = std::size_t{x} * depth;
      const std::uint8_t byte = indices[y * row_bytes + bit / 8];
      const std::uint32_t index = (byte >> (8 - depth - bit % 8)) & ((1U << depth) - 1);
      if (index >= entries) {
        return "its pixel at " + std::to_string(x) + ", " + std::to_string(y) + " names palette entry " +
               std::to_string(index) + ", past the " + std::to_string(entries) + " its PLTE holds";
      }
    }
  }
  return {};
}

// The pixels of `png` as 8-bit red, green, blue and alpha (transparency
// applied), rows top to bottom, with its header; or why it cannot be.
Result<std::pair<std::vector<std::uint8_t>, spng_ihdr>> decoded_png(std::span<const std::uint8_t> png) {
  const auto reason = [](int error) { return Failure::message(spng_strerror(error)); };
  const Decoder decoder = png_decoder(png);
  if (!decoder) return Failure::message("libspng cannot start");
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(decoder.get(), &header); error != 0) return reason(error);
  std::size_t size = 0;
  if (const int error = spng_decoded_image_size(decoder.get(), SPNG_FMT_RGBA8, &size); error != 0) {
    return reason(error);
  }
  std::vector<std::uint8_t> pixels(size);
  if (const int error = spng_decode_image(decoder.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      error != 0) {
    return reason(error);
  }
  if (std::string fault = image_data_fault(png, image_data_size(header)); !fault.empty()) {
    return Failure::message(fault);
  }
  if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
    // libspng gives entries past the palette as black; such a PNG is refused
    // instead, as other decoders read them otherwise. Its indices come from a
    // second decoder, each decoder decoding once.
    const Decoder indexed = png_decoder(png);
    spng_plte palette{};
    std::size_t indices_size = 0;
    if (!indexed) return Failure::message("libspng cannot start");
    if (const int error = spng_get_plte(indexed.get(), &palette); error != 0) return reason(error);
    if (const int error = spng_decoded_image_size(indexed.get(), SPNG_FMT_PNG, &indices_size); error != 0) {
      return reason(error);
    }
    std::vector<std::uint8_t> indices(indices_size);
    if (const int error = spng_decode_image(indexed.get(), indices.data(), indices_size, SPNG_FMT_PNG, 0); error != 0) {
      return reason(error);
    }
    if (std::string fault = palette_fault(header, indices, palette.n_entries); !fault.empty()) {
      return Failure::message(fault);
    }
  }
  return std::pair{std::move(pixels), header};
}

// `picture` scaled to fit inside a square of `size` pixels, centred, the
// rest transparent black: `size` * `size` pixels of red, green, blue and
// alpha, rows top to bottom. Empty when stb_image_resize fails (it fails
// only when it cannot allocate its working memory).
std::vector<std::uint8_t> fitted_square(const Picture& picture, int size) {
  // The longer side becomes `size`, the shorter its share of it, rounded,
  // at least 1 pixel.
  const auto shorter = [size](int side, int longer) { return std::max(1, (side * size + longer / 2) / longer); };
  const int width = picture.width >= picture.height ? size : shorter(picture.width, picture.height);
  const int height = picture.height >= picture.width ? size : shorter(picture.height, picture.width);
  std::vector<std::uint8_t> scaled(std::size_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height) *
                                   kChannels);
  if (stbir_resize_uint8_generic(picture.pixels, picture.width, picture.height, 0, scaled.data(), width, height, 0,
                                 kChannels, kAlpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, STBIR_COLORSPACE_SRGB,
                                 nullptr) == 0) {
    return {};
  }
  std::vector<std::uint8_t> square(std::size_t{static_cast<unsigned>(size)} * static_cast<unsigned>(size) * kChannels,
                                   0);
  const auto row_bytes = static_cast<std::size_t>(width) * kChannels;
  const int left = (size - width) / 2, top = (size - height) / 2;
  for (int y = 0; y < height; ++y) {
    const auto from = scaled.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row_bytes);
    const auto to = static_cast<std::ptrdiff_t>((static_cast<std::size_t>(top + y) * size + left) * kChannels);
    std::copy(from, from + static_cast<std::ptrdiff_t>(row_bytes), square.begin() + to);
  }
  return square;
}

// The DIB icon image (icon_scaling.h) of the square `rgba` of `size` pixels.
std::vector<std::uint8_t> dib_image(std::span<const std::uint8_t> rgba, std::uint32_t size) {
  const std::uint32_t mask_row = (size + 31) / 32 * 4;
  const std::uint32_t data_size = size * size * kChannels + mask_row * size;
  std::vector<std::uint8_t> out;
  out.reserve(40 + data_size);
  put_u32(out, 40);
  put_u32(out, size);
  put_u32(out, 2 * size);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);
  put_u32(out, data_size);
  for (int field = 0; field < 4; ++field) put_u32(out, 0);
  for (std::uint32_t row = size; row-- > 0;) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::size_t at = (std::size_t{row} * size + x) * kChannels;
      out.insert(out.end(), {rgba[at + 2], rgba[at + 1], rgba[at], rgba[at + 3]});
    }
  }
  for (std::uint32_t row = size; row-- > 0;) {
    std::vector<std::uint8_t> mask(mask_row, 0);
    for (std::uint32_t x = 0; x < size; ++x) {
      if (rgba[(std::size_t{row} * size + x) * kChannels + kAlpha] < 128) {
        mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80U >> (x % 8)));
      }
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

}  // namespace

Result<std::vector<IconImage>> scaled_icon_images(std::span<const std::uint8_t> png, std::string_view source) {
  const std::string name(source);
  const auto decoded = decoded_png(png);
  if (!decoded) return Failure::message(name + " is not a PNG that can be decoded: " + decoded.failure().text());
  Picture picture;
  picture.pixels = decoded->first.data();
  picture.width = static_cast<int>(decoded->second.width);
  picture.height = static_cast<int>(decoded->second.height);
  const auto larger_side = static_cast<std::uint32_t>(std::max(picture.width, picture.height));
  std::vector<std::uint32_t> sizes;
  if (larger_side > kLargestIconSize) sizes.push_back(kLargestIconSize);
  for (const std::uint32_t size : kScaledIconSizes) {
    if (size < larger_side) sizes.push_back(size);
  }
  std::vector<IconImage> images;
  for (const std::uint32_t size : sizes) {
    const std::vector<std::uint8_t> square = fitted_square(picture, static_cast<int>(size));
    if (square.empty()) {
      return Failure::message(name + " could not be scaled to " + std::to_string(size) + " x " + std::to_string(size) +
                              " pixels");
    }
    IconImage image;
    // The group entry says 0 for 256.
    image.size_and_colours = {static_cast<std::uint8_t>(size % 256), static_cast<std::uint8_t>(size % 256), 0, 0};
    image.planes = 1;
    image.bits_per_pixel = 32;
    image.bytes = dib_image(square, size);
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace pe_edit
