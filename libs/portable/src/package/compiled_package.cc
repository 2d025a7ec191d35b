#include "package/compiled_package.h"

// Defined by the build's generated assembly file, which includes the package
// file and the stamp text byte for byte.
extern "C" const std::uint8_t portable_compiled_package[];
extern "C" const std::uint64_t portable_compiled_package_size;
extern "C" const char portable_build_stamp_text[];
extern "C" const std::uint64_t portable_build_stamp_text_size;
extern "C" const char portable_extract_folder_slot[];
extern "C" const std::uint64_t portable_extract_folder_slot_size;
extern "C" const char portable_package_checks_slot[];
extern "C" const std::uint64_t portable_package_checks_slot_size;
extern "C" const char portable_program_start_slot[];
extern "C" const std::uint64_t portable_program_start_slot_size;

namespace portable::package {

std::span<const std::uint8_t> compiled_package() noexcept {
  return {portable_compiled_package, static_cast<std::size_t>(portable_compiled_package_size)};
}

std::string_view compiled_build_stamp_text() noexcept {
  return {portable_build_stamp_text, static_cast<std::size_t>(portable_build_stamp_text_size)};
}

std::string_view compiled_extract_folder_slot() noexcept {
  return {portable_extract_folder_slot, static_cast<std::size_t>(portable_extract_folder_slot_size)};
}

std::string_view compiled_package_checks_slot() noexcept {
  return {portable_package_checks_slot, static_cast<std::size_t>(portable_package_checks_slot_size)};
}

std::string_view compiled_program_start_slot() noexcept {
  return {portable_program_start_slot, static_cast<std::size_t>(portable_program_start_slot_size)};
}

}  // namespace portable::package
