// Which names an entry may carry: names Windows can hold as files below the
// extraction directory, exactly as written, and that leave the directory's
// own stamp file alone. A name Windows would open as a device, rewrite
// (trailing dots and blanks), refuse (reserved characters, overlong
// components) or mistake for the stamp file would be written again, or
// missed, on every start.
#pragma once

#include <string_view>

namespace portable::package {

// The stamp file directly inside the extraction directory. No entry may be
// it or lie below it.
inline constexpr std::string_view kStampFileName = "meta.toml";

// True when Windows keeps a file or folder named `component` (one path
// component, UTF-8) under exactly that name: it is not empty, holds no
// control character (U+0000 to U+001F) and none of <>:"|?*, does not end in
// "." or " ", is at most 255 UTF-16 units long, and is not a device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, and
// COM/LPT with a superscript 1, 2 or 3; any case; with or without an
// extension, and with blanks before it). Expects well-formed UTF-8.
[[nodiscard]] bool is_storable_component(std::string_view component) noexcept;

// True when `name`, a relative path with '\' or '/' between components,
// names a file Windows can hold: after its leading "." components, every
// component is storable (empty ones from doubled separators aside), the
// last one is not empty, and its first component's key is not the stamp
// file's name. Says nothing about leaving the directory (is_contained_name
// does). Expects well-formed UTF-8.
[[nodiscard]] bool is_storable_name(std::string_view name);

}  // namespace portable::package
