// The folder a vendor names for its application's files, below the local
// application-data folder: "Quill Software/QuillPad" gives
// "%LOCALAPPDATA%\Quill Software\QuillPad\{build stamp in hexadecimal}",
// the same for every copy of the launcher whatever its file name. A
// launcher carries it in a fixed slot of its compiled-in data, beside the
// build stamp; twpack writes it there. An empty slot keeps the folder named
// after the launcher's file name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace portable::extraction {

// The slot: this prefix, the folder name (UTF-8), then NUL bytes up to
// kExtractFolderSlotLength.
inline constexpr std::string_view kExtractFolderPrefix = "extract folder = ";
inline constexpr std::size_t kExtractFolderSlotLength = 256;
// The longest folder name, in bytes of UTF-8.
inline constexpr std::size_t kLongestExtractFolder = 200;

// Succeeds when `name` can name the folder: UTF-8 text of 1 to
// kLongestExtractFolder bytes, relative (no root, drive or UNC prefix),
// whose components ('/' or '\' between them) are neither empty, "." nor
// "..", and each a name Windows keeps as it is (is_storable_component).
// Else fails with why, as one line for a message after the name.
[[nodiscard]] Status check_extract_folder(std::string_view name);

// The components of a checked `name`, in order.
[[nodiscard]] std::vector<std::string> extract_folder_components(std::string_view name);

// The folder name the slot holds; empty when it holds none. Fails when
// `slot` is not such a slot (another length, no prefix, bytes after the
// name's end that are not NUL) or its name fails check_extract_folder.
[[nodiscard]] Result<std::string> extract_folder_in_slot(std::string_view slot);

// The slot's bytes for `name` (checked, or empty for none).
[[nodiscard]] std::string extract_folder_slot(std::string_view name);

}  // namespace portable::extraction
