// The two pictures compiled into the launcher: the spinner GIF and the label
// PNG, byte for byte as generated (resources/generate_pictures.py).
#pragma once

#include <cstdint>
#include <span>

namespace portable::ui {

[[nodiscard]] std::span<const std::uint8_t> spinner_picture() noexcept;
[[nodiscard]] std::span<const std::uint8_t> label_picture() noexcept;

}  // namespace portable::ui
