#include "package/extract_entries.h"

#include "package/payload_decoder.h"
#include "platform/md5.h"
#include "platform/output.h"
#include "text/utf.h"

namespace portable::package {
namespace {

using platform::SystemPath;

SystemPath parent_of(const SystemPath& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == SystemPath::npos ? SystemPath() : path.substr(0, separator);
}

// The MD5 of the file at `target` as lower-case hexadecimal; an unreadable
// file counts as empty. The file's bytes are gone when this returns.
std::string disk_digest(const SystemPath& target) {
  const std::vector<std::uint8_t> content = platform::read_whole_file(target).value_or(std::vector<std::uint8_t>{});
  const auto digest = platform::md5(content);
  return digest ? platform::to_lower_hex(*digest) : std::string();
}

void extract_entry(const SystemPath& extraction_dir, const PackageEntry& entry) {
  const SystemPath target = extraction_dir + u"\\" + text::utf8_to_utf16(entry.name);
  const std::string target_text = text::utf16_to_utf8_lossy(target);

  const SystemPath parent = parent_of(target);
  if (!parent.empty() && !platform::file_metadata(parent)) (void)platform::create_directories(parent);

  if (platform::file_metadata(target)) {
    const std::string digest_text = text::to_valid_utf8(entry.digest);
    const std::string on_disk = disk_digest(target);
    if (on_disk == digest_text) {
      platform::write_output_line("skip " + entry.name);
      return;
    }
    platform::write_output_line("writing " + target_text);
    platform::write_output_line(digest_text + " -> " + on_disk);
  }

  const auto content = decode_payload(entry.payload);
  if (!content) {
    platform::write_error_line("Corrupt compressed payload for " + target_text);
    return;
  }
  (void)platform::write_whole_file(target, *content);

  const auto written = platform::file_metadata(target);
  if (!written) return;
  if (written->size != content->size()) {
    platform::write_error_line("Extracted byte count mismatch for " + target_text + ": expected " +
                               std::to_string(content->size()) + ", got " + std::to_string(written->size));
    (void)platform::write_whole_file(target, *content);
  }
}

}  // namespace

void extract_entries(const SystemPath& extraction_dir, const Package& package) {
  for (const PackageEntry& entry : package.entries) extract_entry(extraction_dir, entry);
}

}  // namespace portable::package
