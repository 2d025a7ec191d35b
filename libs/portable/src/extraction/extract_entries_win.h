// Brings the extraction directory in line with the package, entry by entry.
#pragma once

#include <string>
#include <vector>

#include "package/package.h"
#include "package/package_checks.h"
#include "platform/system_path.h"

namespace portable::extraction {

// For each entry in order: a file at the target whose MD5 equals the entry's
// digest is left untouched ("skip {name}"); otherwise the payload is decoded
// and written. When something stood there, "writing {target}" comes first,
// then "{digest} -> {disk digest}" when the file could be read; a file that
// could not be opened or read gets "failed to read {name}: {step} {path}:
// {system message} (os error {code})" and the write is tried all the same.
// Names Windows holds as one file (repeated, or differing in case only):
// only the last entry of them is written, and the earlier ones are passed
// over without a line. Inside the extraction directory, something that is
// not a folder where the package needs one is removed and the folder made,
// and a folder where a file goes is removed unless the package puts files in
// it (it then stays, and the file's write fails). A corrupt or cut-short
// payload, or one that decodes to content other than its digest names
// (letter case aside), writes nothing ("Corrupt compressed payload for
// {target}") and makes the entry damaged; a
// written file whose size on disk differs from the content gets "Extracted
// byte count mismatch for {target}: expected {n}, got {m}" and one more
// write. An entry whose last write failed (the open, a folder where the file
// or a file in use where a folder should be, a path too long, a full disk)
// gets "failed to write {name}: {step} {path}: {system message} (os error
// {code})", its step and path those of the failed folder creation (or
// removal) when that was the cause; the run goes on. Creates missing
// directories on the way. Returns the names (as stored) of the damaged
// entries, in package order: the package cannot give them, so the
// application must not start. Never fails.
//
// Links (platform::PathKind::kLink) in the folder are never read, written or
// entered: one where a folder or a file goes, or on the way to one, is
// removed and the entry written anew; one that cannot be removed stays, and
// each entry behind it gets "failed to write {name}: cannot remove the link
// {path} ({reason}); nothing is written through it". A file that replaces
// another (or a name something took) is written beside it under a name of
// its own and renamed over it once whole, so that a file link is replaced,
// not written through; a new file is created where nothing stands.
//
// Memory: an existing file is hashed through one small buffer, and every
// payload is decoded piece by piece into its file, never held whole: a
// broken payload or a failed write leaves the old file as it was and no part
// beside it, and a new file whose payload turns out broken is removed again.
// Only one entry's buffers exist at a time, besides the names' Windows keys.
//
// `gate` is asked before the first change below the folder (a file or
// folder made, replaced or removed): when it refuses (the package is
// damaged), nothing is changed, no line is written and the run returns at
// once with no names; `gate.damaged()` then says so. Once it allows, a
// written file's content is checked against its digest (the damage named
// above) only where `gate.content_needs_digest()`.
[[nodiscard]] std::vector<std::string> extract_entries(const platform::SystemPath& extraction_dir,
                                                       const package::Package& package, package::WriteGate& gate);

}  // namespace portable::extraction
