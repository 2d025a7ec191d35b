#include "extraction/extraction_lock_win.h"

#include <string>

#include "platform/handles_win.h"
#include "text/hex.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

constexpr DWORD kPatienceMs = 5 * 60 * 1000;

// A name for the directory's mutex: paths name the same directory whatever
// their case, and a mutex name cannot hold every path (length, '\').
std::wstring mutex_name(const platform::SystemPath& extraction_dir) {
  const std::string key = text::to_lower(extraction_dir.text());
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char byte : key) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  const std::u16string name = text::utf8_to_utf16("Local\\TarnwickPortableExtraction-" + text::to_hex(hash, 16));
  return {name.begin(), name.end()};
}

// The directory's mutex held after waiting up to `patience_ms`; empty when
// it cannot be made or is not had in time.
ExtractionLock take_lock(const platform::SystemPath& extraction_dir, DWORD patience_ms) {
  platform::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutex_name(extraction_dir).c_str()));
  if (!mutex) return ExtractionLock();
  const DWORD waited = ::WaitForSingleObject(mutex.get(), patience_ms);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return ExtractionLock();
  return ExtractionLock(mutex.release());
}

}  // namespace

void HeldMutexTraits::close(Type mutex) noexcept {
  const DWORD last_error = ::GetLastError();
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  ::SetLastError(last_error);
}

ExtractionLock lock_extraction_dir(const platform::SystemPath& extraction_dir) {
  return take_lock(extraction_dir, kPatienceMs);
}

ExtractionLock try_lock_extraction_dir(const platform::SystemPath& extraction_dir) {
  return take_lock(extraction_dir, 0);
}

}  // namespace portable::extraction
