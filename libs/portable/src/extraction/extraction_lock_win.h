// Keeps two launchers from working on the same extraction directory at once:
// a start fills its own directory under the lock, and a start of another
// build deletes that directory only under the same lock.
#pragma once

#include <windows.h>

#include "platform/system_path.h"
#include "platform/unique_resource.h"

namespace portable::extraction {

// A per-directory mutex held by this thread: releasing it gives up the
// ownership and closes the handle, keeping the thread's last-error code.
struct HeldMutexTraits {
  using Type = HANDLE;
  static Type invalid() noexcept { return nullptr; }
  static void close(Type mutex) noexcept;
};

// Holds the lock of one extraction directory while it lives; empty (false)
// when the lock is not held.
using ExtractionLock = UniqueResource<HeldMutexTraits>;

// Waits (up to five minutes) until no other launcher works on
// `extraction_dir`, then holds it: from the stamp check to the application's
// start, so that a second start finds the directory complete and current
// instead of emptying it under the first one's feet, and another build's
// start leaves it alone. A mutex left by a killed launcher is taken over.
// Empty when the mutex cannot be made or the wait times out: the run goes on
// without it, as a single start would.
[[nodiscard]] ExtractionLock lock_extraction_dir(const platform::SystemPath& extraction_dir);

// The lock of `extraction_dir` when nobody holds it, without waiting; empty
// when another start holds it or the mutex cannot be made (nobody can tell
// then whether the directory is in use).
[[nodiscard]] ExtractionLock try_lock_extraction_dir(const platform::SystemPath& extraction_dir);

}  // namespace portable::extraction
