// The messages twpack's file calls fail with, made in one place: each names
// the path as the user gave it (path_text) and the system's reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "host/failure.h"

namespace twpack {

// The system's text for the last failed C library call's error (errno),
// e.g. "No such file or directory".
[[nodiscard]] std::string system_reason();

// "cannot read {path}: {reason}", the reason errno's.
[[nodiscard]] Failure read_failure(const std::filesystem::path& path);

// "cannot read {path}: {error's text}".
[[nodiscard]] Failure read_failure(const std::filesystem::path& path, std::error_code error);

// "cannot write {path}: {reason}", the reason errno's.
[[nodiscard]] Failure write_failure(const std::filesystem::path& path);

// "cannot create {path}: {reason}", the reason errno's.
[[nodiscard]] Failure cannot_create_failure(const std::filesystem::path& path);

// "name too long: {path}" when errno says the name is too long for the
// system, else cannot_create_failure's.
[[nodiscard]] Failure create_failure(const std::filesystem::path& path);

// "cannot {step} {path}: {error's text}", the path shown as text::shown_text
// shows it: the line of a host call that failed on a step ("list", "create",
// "follow the link").
[[nodiscard]] Failure step_failure(std::string_view step, const std::filesystem::path& path, std::error_code error);

// Success without `error`, else step_failure's.
[[nodiscard]] Status step_status(std::string_view step, const std::filesystem::path& path, std::error_code error);

// "cannot find the program's own path: {error's text}".
[[nodiscard]] Failure own_program_path_failure(std::error_code error);

// "name too long: {output}" when `error` says the name is too long for the
// system, else "cannot replace {output}: {error's text}".
[[nodiscard]] Failure replace_failure(const std::filesystem::path& output, std::error_code error);

}  // namespace twpack
