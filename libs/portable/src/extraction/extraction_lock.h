// Keeps two launchers from rebuilding the same extraction directory at once.
#pragma once

#include <utility>

#include "platform/handles.h"
#include "platform/system_path.h"

namespace portable::extraction {

// Owns the per-directory mutex while it lives; releases it when it goes.
class ExtractionLock {
 public:
  ExtractionLock() = default;
  ExtractionLock(ExtractionLock&& other) noexcept
      : mutex_(std::move(other.mutex_)), owned_(std::exchange(other.owned_, false)) {}
  ExtractionLock& operator=(ExtractionLock&&) = delete;
  ~ExtractionLock();

 private:
  friend ExtractionLock lock_extraction_dir(const platform::SystemPath& extraction_dir);
  platform::UniqueHandle mutex_;
  bool owned_ = false;
};

// Waits (up to five minutes) until no other launcher works on
// `extraction_dir`, then holds it: from the stamp check to the stamp write, so
// that a second start finds the directory complete and current instead of
// emptying it under the first one's feet. A mutex left by a killed launcher
// is taken over. When the mutex cannot be made or the wait times out, the run
// goes on without it, as a single start would.
[[nodiscard]] ExtractionLock lock_extraction_dir(const platform::SystemPath& extraction_dir);

}  // namespace portable::extraction
