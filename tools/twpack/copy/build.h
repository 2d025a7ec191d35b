// The build command: an application folder packed straight into a copy of
// a launcher. Every input is read and checked once, before anything is
// packed or written (prepare_build); then the folder is packed into a spool
// and streamed into the copy (build_launcher), with no package file between.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "copy/branding.h"
#include "copy/embed.h"
#include "host/failure.h"
#include "pack/create_package.h"

namespace twpack {

// What build is asked for.
struct BuildRequest {
  CreateOptions pack;              // the folder, --exe, the output and the packing settings
  std::filesystem::path launcher;  // the launcher to copy
  Branding branding;
  StampChoice stamp;
  SubsystemChoice subsystem = SubsystemChoice::kProgram;
  std::filesystem::path project_file{};  // the project file the request came from; empty for none
};

// build's inputs, read and checked.
struct PreparedBuild {
  CreateOptions pack;     // with the launcher output and its launcher's size set
  FolderListing listing;  // the folder's files and program
  LauncherInput launcher;
  PreparedBranding branding;
  StampChoice stamp;
  std::optional<pe_edit::Subsystem> subsystem;  // the copy's; none keeps the launcher's
};

// Reads and checks every input of `request` once: the output (none of the
// inputs, not inside the folder, a name the file system keeps), the
// versions, the icon and the version record (prepare_branding), the
// launcher (read_launcher; "launcher not found: {path}" when there is no
// such file), the folder and its names (list_package_files), the folder's
// names over the launcher's built-in ones ("{output}: its files cannot
// stand beside each other or the launcher's built-in files: ...") and the
// program (a Windows x86-64 program: windows_program, named as --exe gave
// it). Reads no file of the folder but the program's headers. Fails with
// the first problem's one line; nothing is written.
[[nodiscard]] Result<PreparedBuild> prepare_build(BuildRequest request);

// What a build made, for the line that says so.
struct BuildTotals {
  std::size_t files = 0;
  std::uint64_t content_size = 0;  // the folder's files added up
  std::uint64_t output_size = 0;   // the launcher written
};

// Packs `prepared`'s folder (pack_files) and writes the launcher with the
// package streamed into it (write_launcher_copy). The notes are packing's
// warnings, then, once packed, the line for a signature removed
// (copy_notes). Fails with the first one-line message; the output is then
// left as it was.
[[nodiscard]] Noted<BuildTotals> build_launcher(PreparedBuild prepared);

}  // namespace twpack
