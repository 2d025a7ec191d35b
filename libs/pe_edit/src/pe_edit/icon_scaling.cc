#include "pe_edit/icon_scaling.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "pe_edit/little_endian.h"

// stb's implementations, here and nowhere else, their functions static to
// this file. Only the PNG decoder, reading from memory, to 8-bit samples; no
// image larger than an icon. clang-tidy's static analysis (which defines
// __clang_analyzer__) sees only their declarations: it is run over this
// project's code, not stb's.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 256
#define STB_IMAGE_RESIZE_STATIC
#ifndef __clang_analyzer__
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

namespace pe_edit {

using portable::Failure;
using portable::Result;
namespace {

constexpr int kChannels = 4;  // red, green, blue, alpha
constexpr int kAlpha = 3;

struct StbImageFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
// The pixels stb_image decoded, freed by stb_image.
using DecodedPixels = std::unique_ptr<stbi_uc, StbImageFree>;

// A picture of 8-bit red, green, blue and alpha samples, rows top to bottom.
struct Picture {
  const stbi_uc* pixels = nullptr;
  int width = 0, height = 0;
};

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
  if (png.size() > INT_MAX) return Failure::message(name + " is not a PNG that can be decoded: it is too large");
  Picture picture;
  int channels_in_file = 0;
  const DecodedPixels decoded(stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &picture.width,
                                                    &picture.height, &channels_in_file, kChannels));
  if (!decoded) {
    const char* reason = stbi_failure_reason();
    return Failure::message(
        name + " is not a PNG that can be decoded: " + (reason != nullptr ? reason : "stb_image gives no reason"));
  }
  picture.pixels = decoded.get();
  std::vector<IconImage> images;
  for (const std::uint32_t size : kScaledIconSizes) {
    if (size >= static_cast<std::uint32_t>(std::max(picture.width, picture.height))) continue;
    const std::vector<std::uint8_t> square = fitted_square(picture, static_cast<int>(size));
    if (square.empty()) {
      return Failure::message(name + " could not be scaled to " + std::to_string(size) + " x " + std::to_string(size) +
                              " pixels");
    }
    IconImage image;
    image.size_and_colours = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size), 0, 0};
    image.planes = 1;
    image.bits_per_pixel = 32;
    image.bytes = dib_image(square, size);
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace pe_edit
