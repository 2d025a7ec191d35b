/*
 * Reads and writes the small line-based text that records a build stamp and file names. Both
 * finders walk the text through one line splitter and pick lines by prefix; parse_stamp adds a
 * UTF-8 check before the stamp search, which the finders leave to their caller. The renderer uses
 * the same prefixes, so its output can be read back.
 */
#include "extraction/stamp_file.h"

#include "text/decimal.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

constexpr std::string_view kFilePrefix = "file = ";

// Calls `visit` for each line of `text`, without its LF and the CR before it.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR that an LF follows goes here; one at the end of an unterminated last line stays
    // and falls to the callers' trimming.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The value of `value`, digits perhaps led by '+'; std::nullopt for
// anything else and past 2^64-1.
std::optional<std::uint64_t> signed_decimal(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  return text::parse_decimal(value);
}

}  // namespace

std::optional<std::uint64_t> find_stamp(std::string_view text) {
  std::optional<std::uint64_t> stamp;
  for_each_line(text, [&](std::string_view line) {
    // A stamp line that fails to parse leaves `stamp` empty, so the next one gets its turn: values
    // "soon", 5, 6 give 5.
    if (stamp || !line.starts_with(kStampPrefix)) return;
    std::string value;
    for (std::size_t at = 0; at < line.size();) {
      if (line.substr(at).starts_with(kStampPrefix)) {
        at += kStampPrefix.size();
      } else {
        value.push_back(line[at++]);
      }
    }
    stamp = signed_decimal(text::trim_white_space(value));
  });
  return stamp;
}

std::vector<std::string> find_file_names(std::string_view text) {
  std::vector<std::string> names;
  for_each_line(text, [&](std::string_view line) {
    if (line.starts_with(kFilePrefix)) names.emplace_back(text::trim_white_space(line.substr(kFilePrefix.size())));
  });
  return names;
}

std::uint64_t parse_stamp(std::string_view text) {
  if (!text::is_valid_utf8(text)) return 0;
  // A recorded stamp of 0 and no stamp at all look the same to the caller.
  return find_stamp(text).value_or(0);
}

std::string render_stamp_file(std::uint64_t stamp, const std::vector<std::string>& resource_names,
                              const std::vector<std::string>& kept_names) {
  std::string out = std::string(kStampPrefix) + std::to_string(stamp) + "\n";
  for (const auto* names : {&resource_names, &kept_names}) {
    for (const std::string& name : *names) out += std::string(kFilePrefix) + name + "\n";
  }
  return out;
}

}  // namespace portable::extraction
