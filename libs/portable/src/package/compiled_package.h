// The data compiled into each launcher build (package/compiled_layout.h):
// the package it carries, the build stamp text ("timestamp = N" CR LF), the
// extract folder slot (extraction/extract_folder.h), the package checks
// slot (package/package_checks.h) and the program start slot
// (launcher/program_start.h). All are read-only static data that lives
// for the whole process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace portable::package {

[[nodiscard]] std::span<const std::uint8_t> compiled_package() noexcept;
[[nodiscard]] std::string_view compiled_build_stamp_text() noexcept;
[[nodiscard]] std::string_view compiled_extract_folder_slot() noexcept;
[[nodiscard]] std::string_view compiled_package_checks_slot() noexcept;
[[nodiscard]] std::string_view compiled_program_start_slot() noexcept;

}  // namespace portable::package
