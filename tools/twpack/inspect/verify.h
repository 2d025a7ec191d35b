// The verify command: whether the launcher could start what a file
// carries, and the lines that say what the file is.
#pragma once

#include <string>
#include <vector>

#include "inspect/carried_packages.h"

namespace twpack {

// The line naming a launcher's subsystem ("subsystem: console\n"); empty
// for a package file.
[[nodiscard]] std::string subsystem_line(const CarriedPackages& carried);

// The line saying whether a launcher carries a signature: "signed: yes (the
// signature is not checked)\n" or "signed: no\n"; empty for a package file.
[[nodiscard]] std::string signature_line(const CarriedPackages& carried);

// One line per problem, each naming `carried`'s file (and, for a launcher,
// the package), in this order: data after a launcher's image that is no
// signature; a launcher's image checksum that its bytes do not give (none
// when it records 0), saying whether its packages are sound, so the damage
// lies in its code, headers or resources; a package whose recorded check
// does not match; an entry whose digest is not lower-case hexadecimal, whose
// payload does not decode or whose content does not match its digest
// (check_entry); why the launcher would refuse to run (check_launcher_runs:
// no application, a program path naming no file of the merged package),
// with a package file taken as the bare launcher's TWPKG resource; else
// names of the merged package that one folder cannot hold together
// (name_conflicts_text). Names show as text::shown_text gives them. Empty
// when all is sound: the file can start.
[[nodiscard]] std::string verify_packages(const CarriedPackages& carried, const std::vector<NamedPackage>& packages);

// What verify says of a sound package file, which has no subsystem or
// signature line to show it was read: "{file}: sound: {n} files (each
// unpacks to its digest), program {executable}". Empty for a launcher.
[[nodiscard]] std::string sound_package_line(const CarriedPackages& carried, const std::vector<NamedPackage>& packages);

}  // namespace twpack
