#include "extraction/extraction_lock.h"

#include <string>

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

}  // namespace

ExtractionLock::~ExtractionLock() {
  if (owned_) ::ReleaseMutex(mutex_.get());
}

ExtractionLock lock_extraction_dir(const platform::SystemPath& extraction_dir) {
  ExtractionLock lock;
  lock.mutex_.reset(::CreateMutexW(nullptr, FALSE, mutex_name(extraction_dir).c_str()));
  if (!lock.mutex_) return lock;
  const DWORD waited = ::WaitForSingleObject(lock.mutex_.get(), kPatienceMs);
  lock.owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return lock;
}

}  // namespace portable::extraction
