// The DLLs a folder's programs and DLLs import, checked at build time: each
// must stand where Windows looks for it, or be one Windows ships, and be
// built for the importer's processor. A DLL missing at the customer's ends
// the program's start with 0xC0000135 and nothing said.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twpack {

// One PE image of the folder: its entry name (as packed, '\' or '/'
// between components), its machine type (0 for a file that is no PE image)
// and the DLLs it imports, at load time or delay-loaded.
struct FolderImage {
  std::string name;
  std::uint16_t machine = 0;
  std::vector<std::string> dlls;
};

// True when `dll` (any letter case) is a DLL Windows ships: an API set
// (api-ms-*, ext-ms-*) or a name of pack/windows_dlls.txt.
[[nodiscard]] bool is_windows_dll(std::string_view dll);

// One warning line (without "twpack: warning: ") per DLL that `images`, the
// x86-64 ones, import but that is neither a DLL Windows ships nor a file of
// the folder where Windows looks for it (beside `program`, the program's
// entry name, or beside the importer), naming the importer (and how many
// more import it) and saying what to do; and one per imported DLL found
// there but built for another processor. In the order of the names; names
// show as text::shown_text gives them.
[[nodiscard]] std::vector<std::string> import_warnings(const std::vector<FolderImage>& images,
                                                       std::string_view program);

// True when `name` ends in .exe, .dll, .node, .pyd, .ocx or .cpl (any
// case): a file the check reads as a PE image.
[[nodiscard]] bool is_image_name(std::string_view name);

// `content`, the whole file of the entry `name`, as a FolderImage: machine 0
// and no imports when it is no PE image or its import tables are damaged.
[[nodiscard]] FolderImage folder_image(std::string name, std::span<const std::uint8_t> content);

}  // namespace twpack
