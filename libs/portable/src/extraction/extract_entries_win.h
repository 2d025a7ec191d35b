// Brings the extraction directory in line with the package, entry by entry.
#pragma once

#include "package/package.h"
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
// payload writes nothing ("Corrupt compressed payload for {target}"); a
// written file whose size on disk differs from the content gets "Extracted
// byte count mismatch for {target}: expected {n}, got {m}" and one more
// write. An entry whose last write failed (the open, a folder where the file
// or a file in use where a folder should be, a path too long, a full disk)
// gets "failed to write {name}: {step} {path}: {system message} (os error
// {code})", its step and path those of the failed folder creation (or
// removal) when that was the cause; the run goes on. Creates missing
// directories on the way. Never fails.
//
// Memory: an existing file is hashed through one small buffer; a file that
// replaces another is decoded whole before it is written, so that a broken
// payload leaves the old file as it was; a new file is written as it is
// decoded, and removed again should its payload turn out broken. Only one
// entry's buffers exist at a time, besides the names' Windows keys.
void extract_entries(const platform::SystemPath& extraction_dir, const package::Package& package);

}  // namespace portable::extraction
