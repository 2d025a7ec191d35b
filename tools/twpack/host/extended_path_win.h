// How twpack.exe meets Win32: the path form its file calls take, and the
// system's error codes as the reasons its messages give.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/system_path.h"

namespace twpack {

// `path` as file calls take it: made absolute by GetFullPathNameW ('/' read
// as '\', "." and ".." resolved against the current folder), then in the
// extended-length form ("\\?\C:\…", "\\?\UNC\server\share\…"), which Windows
// passes on unparsed and which may exceed 260 characters. Device paths
// ("\\.\NUL") stay as they are; an empty path stays empty. Its shown() form
// is the absolute path.
[[nodiscard]] portable::platform::SystemPath extended_path(const std::filesystem::path& path);

// `path`'s extended form as a wide string for a Win32 call; valid while
// `path` lives unchanged.
[[nodiscard]] inline const wchar_t* wide(const portable::platform::SystemPath& path PORTABLE_LIFETIMEBOUND) noexcept {
  return reinterpret_cast<const wchar_t*>(path.system().c_str());
}

// The Win32 error `code` as an error code: the generic (errno) one where one
// matches, so that reasons read as they do on Linux ("No such file or
// directory"); a name the system finds too long or invalid compares equal to
// std::errc::filename_too_long.
[[nodiscard]] std::error_code error_from_win32(DWORD code);

// The path `plain` without an extended-length prefix: "\\?\C:\x" becomes
// "C:\x", "\\?\UNC\server\share\x" becomes "\\server\share\x".
[[nodiscard]] std::wstring without_extended_prefix(std::wstring plain);

}  // namespace twpack
