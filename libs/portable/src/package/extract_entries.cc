#include "package/extract_entries.h"

#include "package/payload_decoder.h"
#include "platform/md5.h"
#include "platform/output.h"
#include "text/utf.h"

namespace portable::package {
namespace {

using platform::SystemPath;

// The MD5 of `content` as lower-case hexadecimal (empty when the provider
// fails, which never matches).
std::string digest_of(std::span<const std::uint8_t> content) {
  const auto digest = platform::md5(content);
  return digest ? platform::to_lower_hex(*digest) : std::string();
}

// Per-entry work. `known_parent` is the last parent directory seen to exist,
// so that entries of one folder check it once.
void extract_entry(const SystemPath& extraction_dir, const PackageEntry& entry, SystemPath& known_parent) {
  const SystemPath target = extraction_dir + u"\\" + text::utf8_to_utf16(entry.name);
  const std::string target_text = text::utf16_to_utf8_lossy(target);

  const SystemPath parent = platform::parent_directory(target);
  if (!parent.empty() && parent != known_parent) {
    if (!platform::file_metadata(parent)) (void)platform::create_directories(parent);
    known_parent = parent;
  }

  {
    // The file is read through a view of its pages, and let go before the
    // payload is decoded and before the file is written.
    const platform::ExistingFile existing = platform::open_existing_file(target);
    if (existing.exists) {
      const std::string digest_text = text::to_valid_utf8(entry.digest);
      const std::string on_disk = digest_of(existing.content.bytes());
      if (on_disk == digest_text) {
        platform::write_output_line("skip " + entry.name);
        return;
      }
      platform::write_output_line("writing " + target_text);
      platform::write_output_line(digest_text + " -> " + on_disk);
    }
  }

  const auto content = decode_payload(entry.payload);
  if (!content) {
    platform::write_error_line("Corrupt compressed payload for " + target_text);
    return;
  }
  const auto pieces = content->views();
  std::optional<std::uint64_t> size_on_disk;
  (void)platform::write_whole_file(target, pieces, &size_on_disk);
  if (!size_on_disk) {
    // Not even opened: whatever stands there (a directory, say) is measured.
    const auto metadata = platform::file_metadata(target);
    if (!metadata) return;
    size_on_disk = metadata->size;
  }
  if (*size_on_disk != content->size()) {
    platform::write_error_line("Extracted byte count mismatch for " + target_text + ": expected " +
                               std::to_string(content->size()) + ", got " + std::to_string(*size_on_disk));
    (void)platform::write_whole_file(target, pieces);
  }
}

}  // namespace

void extract_entries(const SystemPath& extraction_dir, const Package& package) {
  SystemPath known_parent;
  for (const PackageEntry& entry : package.entries) extract_entry(extraction_dir, entry, known_parent);
}

}  // namespace portable::package
