// Which names an entry may carry: names Windows can hold as files below the
// extraction directory, exactly as written, and that leave the directory's
// own stamp file alone. A name Windows would open as a device, rewrite
// (trailing dots and blanks), refuse (reserved characters, overlong
// components) or mistake for the stamp file would be written again, or
// missed, on every start.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace portable::package {

// The stamp file directly inside the extraction directory. No entry may be
// it or lie below it.
inline constexpr std::string_view kStampFileName = "meta.toml";
// What the stamp file is written as before it is renamed into place; no
// entry may be it either.
inline constexpr std::string_view kPartialStampFileName = "meta.toml.partial";

// True when Windows keeps a file or folder named `component` (one path
// component, UTF-8) under exactly that name: it is not empty, holds no
// control character (U+0000 to U+001F) and none of <>:"|?*, does not end in
// "." or " ", is at most 255 UTF-16 units long, and is not a device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, and
// COM/LPT with a superscript 1, 2 or 3; any case; with or without an
// extension, and with blanks before it). Expects well-formed UTF-8.
[[nodiscard]] bool is_storable_component(std::string_view component) noexcept;

// Why Windows would not keep `component` as it is written: "holds a
// control character", "holds a character Windows refuses in names
// (<>:\"|?*)", "ends in a dot or a blank, which Windows drops", "has a part
// longer than the 255 characters Windows allows", "is a device name Windows
// reserves" or "names no file" (empty); empty when is_storable_component
// takes it. For a message after the name.
[[nodiscard]] std::string_view component_refusal(std::string_view component) noexcept;

// Which of the launcher's own names a first component takes.
enum class ReservedName {
  kNone,
  kStampFile,         // kStampFileName, by entry key
  kPartialStampFile,  // kPartialStampFileName, by entry key
  kStampShortName,    // "META~N.TOM" (N a number, any case): a short name NTFS may give the stamp file
};

// The launcher's own name that the first component of `name` (a relative
// path with '\' or '/' between components, after its leading "." and empty
// components) takes: then no entry may be it or lie below it. kNone when it
// takes none, or has no component.
[[nodiscard]] ReservedName reserved_name(std::string_view name);

// True when `name`, a relative path with '\' or '/' between components,
// names a file Windows can hold: after its leading "." components, every
// component is storable (empty ones from doubled separators aside), the
// last one is not empty, and its first component is not the stamp file: not
// its name by key, nor a short name NTFS may give it ("META~N.TOM", N a
// number, any case), nor the name it is written as first (reserved_name).
// Says nothing about leaving the directory (is_contained_name does).
// Expects well-formed UTF-8.
[[nodiscard]] bool is_storable_name(std::string_view name);

// The key under which Windows finds `name`, a relative path with '\' or '/'
// between components: its components without the leading "." ones and the
// empty ones, joined by '/', each code point upper-cased as the system does
// when it compares names (text::system_upper). Two names with one key are
// one file to Windows. Unlike entry_key, which decides which entries replace
// which, this keeps apart what the system keeps apart (the Kelvin sign and
// 'K'). Expects well-formed UTF-8.
[[nodiscard]] std::string windows_name_key(std::string_view name);

// Two names of one list that a folder cannot hold together.
struct NameConflict {
  enum class Kind {
    kSameName,       // equal Windows keys: a repeat, or a difference in case only
    kFileAndFolder,  // `first` names a file that `second` needs as a folder
  };
  std::size_t first = 0;   // index into the list
  std::size_t second = 0;  // index into the list
  Kind kind = Kind::kSameName;
};

// Every conflict among `names` (storable names, see is_storable_name): for
// each name whose key came before, one SameName conflict naming the first
// name with that key, in the order of the later names; then, in the order of
// the names, one FileAndFolder conflict for each name whose key is a folder
// of another name (`second`: the first such name). Empty when the names can
// stand side by side in one folder.
[[nodiscard]] std::vector<NameConflict> find_name_conflicts(std::span<const std::string_view> names);

}  // namespace portable::package
