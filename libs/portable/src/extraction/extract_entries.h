// Brings the extraction directory in line with the package, entry by entry,
// through held folders (disk/held_folder.h) only: every folder on a file's
// way is held open while the files below it are written, and every file is
// looked at, created, renamed and deleted relative to its folder, so that no
// folder swapped for a link mid-run can take a write or a deletion outside.
// Free of <windows.h>: tested natively against disk::MemoryDisk, and fuzzed;
// extract_entries_win.h runs it on the real disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/held_folder.h"
#include "package/package.h"
#include "package/package_checks.h"
#include "platform/result.h"
#include "platform/system_path.h"

namespace portable::extraction {

// Where extract_entries' lines go, and how a failure reads in them.
class ExtractionReport {
 public:
  virtual ~ExtractionReport() = default;
  // One line on standard output, without its line feed.
  virtual void output_line(const std::string& line) = 0;
  // One line on standard error, without its line feed.
  virtual void error_line(const std::string& line) = 0;
  // `failure` as the lines show it ("{step} {path}: {system message} (os
  // error {code})" on Windows).
  [[nodiscard]] virtual std::string failure_text(const Failure& failure) const = 0;
};

// Where the extraction directory stands.
struct ExtractionPlace {
  disk::Folder& base;  // held by the caller; borrowed for the run
  // The names from `base` down to the extraction directory, it last (a
  // vendor's folders, then the directory's name), each one component as
  // disk::Folder takes it. Folders among them that are missing are made
  // when the first file needs them.
  std::vector<std::string> way;
  // The extraction directory's path, for lines: `base`'s path joined with
  // `way`. Files' paths in lines are this joined with their names as stored.
  platform::SystemPath directory;
  // Files written beside another before they replace it are named this, a
  // number and ".tmp" ("~tw{process id}-"), so that a later start can tell
  // whose they are.
  std::string temporary_prefix;
  // Whether the process of that id runs; a leftover (leftovers.h) of one
  // that does not is a killed start's. None: leftovers stay.
  std::function<bool(std::uint32_t)> is_running;
};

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
// {target}") and makes the entry damaged; a file written without a failure
// whose size on disk differs from the content gets "Extracted byte count
// mismatch for {target}: expected {n}, got {m}" and one more write (a write
// that failed gets its failure's line alone). An entry whose last write
// failed (the open, a folder where the file or a file in use where a folder
// should be, a path too long, a full disk) gets "failed to write {name}:
// {step} {path}: {system message} (os error {code})", its step and path
// those of the failed folder creation (or removal) when that was the cause;
// the run goes on. Returns the names (as stored) of the damaged entries, in
// package order: the package cannot give them, so the application must not
// start. Never fails.
//
// Links are never read, written or entered: one where a folder or a file
// goes, or on the way to one, is removed (itself, through the folder that
// holds it) and the entry written anew; one that cannot be removed stays,
// and each entry behind it gets "failed to write {name}: cannot remove the
// link {path} ({reason}); nothing is written through it". A file that
// replaces another (or a name something took) is written beside it under a
// temporary name and renamed over it once whole, so that a file link is
// replaced, not written through; a new file is created where nothing
// stands. A read-only file is made writable first only when it has no other
// name (its attributes are then no other file's); one with other names is
// replaced by the rename alone, its attributes untouched, where the system
// can (disk::Folder::rename), and says so where it cannot.
//
// Leftovers: in each folder below the extraction directory (it included)
// that the run works in (one it writes, replaces or removes something in),
// the files killed starts were writing beside their targets (leftovers.h)
// go, those of running processes stay; a start with nothing to write looks
// at no folder. A killed repair leaves its target as it was, so the next
// start works in that folder.
//
// Memory: an existing file is hashed through one buffer, and every payload
// is decoded piece by piece into its file, never held whole: a broken
// payload or a failed write leaves the old file as it was and no part
// beside it, and a new file whose payload turns out broken is removed again.
//
// `gate` is asked before the first change below `place.base` (a file or
// folder made, replaced or removed): when it refuses (the package is
// damaged), nothing is changed, no line is written and the run returns at
// once with no names; `gate.damaged()` then says so. Once it allows, a
// written file's content is checked against its digest (the damage named
// above) only where `gate.content_needs_digest()`.
[[nodiscard]] std::vector<std::string> extract_entries(const ExtractionPlace& place, const package::Package& package,
                                                       package::WriteGate& gate, ExtractionReport& report);

}  // namespace portable::extraction
