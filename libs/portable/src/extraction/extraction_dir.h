// Where the application's files live: a directory under the local
// application-data folder named after the launcher and the build, such as
// "meadowlarkbridge_support_tool_1a253bf8859".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lifetime.h"

namespace portable::extraction {

// The file stem of the last component of `path` ('\' or '/' separate): the
// component without the text from its last "." on; a component whose only
// "." leads it, and "..", stay whole.
[[nodiscard]] std::u16string_view file_stem(std::u16string_view path PORTABLE_LIFETIMEBOUND) noexcept;

// The launcher name: the lower-cased stem of `own_path` with every character
// that is not Alphabetic, Nd, Nl, No or "-" turned into "_"; when that is
// empty, the trimmed, lower-cased stem of the package's `executable` (with
// '\' read as '/'), unmapped; else "tarnwick".
[[nodiscard]] std::string launcher_name(std::u16string_view own_path, std::string_view executable);

// "meadowlarkbridge_{launcher name}_" — every directory a build of this
// launcher name creates with a stamp begins with it.
[[nodiscard]] std::string version_prefix(std::string_view launcher_name);

// The version prefix and the stamp in lower-case hexadecimal, or
// "meadowlarkbridge_{launcher name}" alone for the stamp 0.
[[nodiscard]] std::string directory_name(std::string_view launcher_name, std::uint64_t stamp);

// The directory's name in a folder the vendor named (extract_folder.h): the
// stamp alone, in lower-case hexadecimal ("0" for none). Other builds'
// directories there are those is_other_build_directory finds with an empty
// prefix.
[[nodiscard]] std::string stamp_directory_name(std::uint64_t stamp);

// The package's program path as its file is written below the extraction
// directory: each component ('\' or '/' between them) without its trailing
// dots and blanks, as Windows resolves a path, and one that is left empty
// written "." ("  .\App.exe  " gives ".\App.exe"; ".\App.exe" stays). The
// program is started by this path, so that what starts is what was written.
[[nodiscard]] std::string written_program_path(std::string_view executable);

// The longest full path a program can be started by (Windows' MAX_PATH, its
// terminating NUL aside), in UTF-16 units.
inline constexpr std::size_t kLongestProgramPath = 259;

// True when `path` is a full path a folder can have: a drive letter, ':'
// and a separator ("D:\Apps"), or "\\" and more ("\\server\share", or the
// extended-length form); '/' counts as a separator.
[[nodiscard]] bool is_full_path(std::u16string_view path) noexcept;

// True when `folder_name` is the directory of another build of this
// launcher name: `prefix` (the version prefix) followed by a stamp in the
// form directory_name writes it (1 to 16 lower-case hexadecimal digits, no
// leading zero), and not `directory_name` itself. Another launcher name that
// merely begins like this one ("tool__2__1a2b" for the prefix
// "meadowlarkbridge_tool_") is not a build of this one.
[[nodiscard]] bool is_other_build_directory(std::string_view folder_name, std::string_view prefix,
                                            std::string_view directory_name) noexcept;

// The path components of a dropped file's name below the extraction
// directory, '\' read as '/', "." and empty components skipped. std::nullopt
// when the name must not be touched: a root, drive or UNC prefix, a ".."
// component (or a form Windows resolves to it), a ":" in a component, no
// component at all, or a name no package may carry (is_storable_name: a
// device, the stamp file, a name Windows would rewrite).
[[nodiscard]] std::optional<std::vector<std::string>> dropped_file_components(std::string_view name);

}  // namespace portable::extraction
