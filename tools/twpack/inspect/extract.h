// The extract command: a file's merged package written out as the launcher
// would write it.
#pragma once

#include <filesystem>

#include "host/failure.h"
#include "inspect/carried_packages.h"

namespace twpack {

// Writes the merged package's files below `directory` as the launcher would
// (later entries of the same name win), going on past a file it cannot
// write. Follows no link or junction it finds below `directory`; writes each
// file beside its place and renames it there; keeps nothing of an entry
// that does not decode to its digest. Fails with one line per problem, each
// ending in a newline, naming the entry as text::shown_text shows it.
[[nodiscard]] Status extract_packages(const CarriedPackages& carried, const std::filesystem::path& directory);

}  // namespace twpack
