/*
 * Pairs each picture's bytes with its separately defined size, since the array declarations carry
 * no length, and returns views that copy nothing.
 */
#include "ui/embedded_pictures_win.h"

// Defined by embedded_pictures.S, which includes the files byte for byte.
extern "C" const std::uint8_t portable_spinner_picture[];
// C linkage keeps the name unmangled, so it can match the assembler's symbol.
extern "C" const std::uint64_t portable_spinner_picture_size;
extern "C" const std::uint8_t portable_label_picture[];
extern "C" const std::uint64_t portable_label_picture_size;

namespace portable::ui {

std::span<const std::uint8_t> spinner_picture() noexcept {
  return {portable_spinner_picture, static_cast<std::size_t>(portable_spinner_picture_size)};
}

std::span<const std::uint8_t> label_picture() noexcept {
  return {portable_label_picture, static_cast<std::size_t>(portable_label_picture_size)};
}

}  // namespace portable::ui
