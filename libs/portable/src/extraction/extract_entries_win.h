// The extraction (extract_entries.h) on the real disk.
#pragma once

#include <string>
#include <vector>

#include "package/package.h"
#include "package/package_checks.h"
#include "platform/system_path.h"

namespace portable::extraction {

// Runs extract_entries (extract_entries.h, whose contract this is) below
// the folder `base`, held (disk::WindowsDisk), with `way` the names from it
// down to the extraction directory and `extraction_dir` that directory's
// path; lines go to the standard streams, files written beside another are
// named "~tw{process id}-{n}.tmp", and those of gone processes are killed
// starts' leftovers (process_is_running). When `base` cannot be opened, each
// entry gets "failed to write {name}: {reason}" once the gate allows.
[[nodiscard]] std::vector<std::string> extract_entries(const platform::SystemPath& base,
                                                       const std::vector<std::string>& way,
                                                       const platform::SystemPath& extraction_dir,
                                                       const package::Package& package, package::WriteGate& gate);

}  // namespace portable::extraction
