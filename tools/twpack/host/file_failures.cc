#include "host/file_failures.h"

#include <cerrno>

#include "host/path_text.h"
#include "text/shown_text.h"

namespace twpack {

std::string system_reason() { return std::generic_category().message(errno); }

Failure read_failure(const std::filesystem::path& path) {
  return Failure::message("cannot read " + path_text(path) + ": " + system_reason());
}

Failure read_failure(const std::filesystem::path& path, std::error_code error) {
  return Failure::message("cannot read " + path_text(path) + ": " + error.message());
}

Failure write_failure(const std::filesystem::path& path) {
  return Failure::message("cannot write " + path_text(path) + ": " + system_reason());
}

Failure cannot_create_failure(const std::filesystem::path& path) {
  return Failure::message("cannot create " + path_text(path) + ": " + system_reason());
}

Failure create_failure(const std::filesystem::path& path) {
  if (errno == ENAMETOOLONG) return Failure::message("name too long: " + path_text(path));
  return cannot_create_failure(path);
}

Failure step_failure(std::string_view step, const std::filesystem::path& path, std::error_code error) {
  return Failure::message("cannot " + std::string(step) + " " + portable::text::shown_text(path_text(path)) + ": " +
                          error.message());
}

Status step_status(std::string_view step, const std::filesystem::path& path, std::error_code error) {
  if (error) return step_failure(step, path, error);
  return {};
}

Failure own_program_path_failure(std::error_code error) {
  return Failure::message("cannot find the program's own path: " + error.message());
}

Failure replace_failure(const std::filesystem::path& output, std::error_code error) {
  if (error == std::errc::filename_too_long) return Failure::message("name too long: " + path_text(output));
  return Failure::message("cannot replace " + path_text(output) + ": " + error.message());
}

}  // namespace twpack
