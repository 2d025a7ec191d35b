// The held-folder seam (held_folder.h) on Windows: folders held by handle
// without delete sharing, and every file below them opened, created,
// renamed and deleted relative to the folder's handle (NtCreateFile with a
// root directory, FILE_RENAME_INFORMATION with a root directory, deletion
// through the entry's own handle). ntdll's functions are looked up at run
// time (ntdll is in every process), so the launcher imports nothing new.
//
// Calls that Windows 10 offers and Wine 8 does not (it answers
// STATUS_NOT_IMPLEMENTED, 0xC0000002): FileRenameInformationEx and
// FileDispositionInformationEx (POSIX semantics). A replacing rename asks
// for FileRenameInformationEx first (it replaces a read-only name without
// touching the attributes the name shares with its other names) and takes the
// older form where the system answers so; deletion uses the older form only. Wine 8 also follows a unix link in an open
// that asks not to (FILE_OPEN_REPARSE_POINT) and shows a unix link to a file as a plain file: under Wine (ntdll exports
// wine_get_version) each open is checked against the folder's entry of that name (a link, or another file id, is a
// link), and a file is deleted by renaming one of our own over it and deleting that through its own handle.
#pragma once

#include "disk/held_folder.h"

namespace portable::disk {

class WindowsDisk final : public Disk {
 public:
  // Fails with ERROR_PROC_NOT_FOUND (the step naming the function) when
  // ntdll lacks one of the functions; follows links on the way, as the path
  // is the user's.
  [[nodiscard]] Result<std::unique_ptr<Folder>> open_base(const platform::SystemPath& path) override;
};

}  // namespace portable::disk
