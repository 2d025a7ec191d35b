#include "extraction/extract_entries_win.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "package/entry_name.h"
#include "package/package_checks.h"
#include "package/payload_decoder.h"
#include "platform/digest.h"
#include "platform/file_system_win.h"
#include "platform/output_win.h"
#include "platform/system_error_win.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

using platform::SystemPath;

// Existing files are read through a buffer of this size.
constexpr std::size_t kReadBufferSize = 1 << 20;

// What serves every entry of one run: the read buffer and the decoder with
// the memory it keeps, and what the package's names say about the folder.
struct Workspace {
  Workspace(const SystemPath& directory, package::WriteGate& write_gate)
      : extraction_dir(directory), gate(write_gate) {}

  // Asks the gate before a change below the folder; once it refuses, the
  // run stops: nothing more is changed and no entry is reported.
  [[nodiscard]] bool may_change() {
    if (gate.allow_writing()) return true;
    stopped = true;
    return false;
  }

  const SystemPath& extraction_dir;
  package::WriteGate& gate;
  bool stopped = false;
  std::vector<std::uint8_t> read_buffer = std::vector<std::uint8_t>(kReadBufferSize);
  package::PayloadDecoder decoder;
  SystemPath known_parent;                      // the last parent directory checked
  bool known_parent_exists = false;             // it was there, or could be made
  std::optional<Failure> known_parent_failure;  // why it could not be made
  bool known_parent_behind_link = false;        // a link that stays stands on its way
  // The folders (system form) found to be folders and no links this run:
  // each is looked at once, not once per file below it.
  std::unordered_set<std::u16string> plain_folders;
  // The Windows keys (package::windows_name_key) of the folders the
  // package's files go to; views into the keys extract_entries holds.
  std::unordered_set<std::string_view> folder_keys;
  // The entries whose payload does not give their content, as stored.
  std::vector<std::string> damaged;
};

// False when the stored `digest` is an MD5 in hexadecimal (either case)
// other than `md5_hex` (lower case), the MD5 of the decoded content: the
// payload gives other bytes than were packed. A digest in upper case is
// rewritten on every start, and one that is no hexadecimal MD5 names no
// content to judge by, but their files are whole.
bool names_content(std::string_view digest, std::string_view md5_hex) {
  std::string lowered(digest);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered.size() != md5_hex.size() || lowered.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return true;
  }
  return lowered == md5_hex;
}

// The line for an entry whose payload does not give its content; the entry
// counts as damaged, and the program is not started.
void report_damaged(const package::PackageEntry& entry, const std::string& target_text, Workspace& workspace) {
  platform::write_error_line("Corrupt compressed payload for " + target_text);
  workspace.damaged.push_back(entry.name);
}

// True when `folder` is one of the folders above `path`.
bool is_above(const SystemPath& folder, const SystemPath& path) {
  const std::u16string& above = folder.system();
  const std::u16string& below = path.system();
  return below.size() > above.size() && below.starts_with(above) && below[above.size()] == u'\\';
}

// The failure of a link that could not be removed: nothing is written
// through it.
Failure link_left_alone(const SystemPath& link, const Failure& removal) {
  return Failure::message("cannot remove the link " + link.text() + " (" + platform::failure_text(removal) +
                          "); nothing is written through it");
}

// What a change the gate refused fails with; never shown, since the run
// stops.
Failure refused_by_gate() { return Failure::message("the package is damaged"); }

// Removes the links that stand on the way from the extraction directory (it
// included) down to `folder`: whoever put one there, the launcher writes
// nothing below it. Each folder is looked at once a run. Fails, naming the
// link, when one cannot be removed (Wine will not remove a unix link to a
// folder); `behind_link` is then set.
Status remove_links_on_the_way(const SystemPath& folder, Workspace& workspace, bool& behind_link) {
  std::vector<SystemPath> way;
  for (SystemPath step = folder; !step.empty(); step = platform::parent_directory(step)) {
    if (workspace.plain_folders.contains(step.system())) break;
    way.push_back(step);
    if (step == workspace.extraction_dir || !is_above(workspace.extraction_dir, step)) break;
  }
  for (auto step = way.rbegin(); step != way.rend(); ++step) {
    if (*step != workspace.extraction_dir && !is_above(workspace.extraction_dir, *step)) continue;
    const platform::PathKind kind = platform::path_kind(*step);
    if (kind == platform::PathKind::kLink) {
      if (!workspace.may_change()) return refused_by_gate();
      if (Status removed = platform::remove_link(*step); !removed) {
        behind_link = true;
        return link_left_alone(*step, removed.failure());
      }
      return {};  // the rest is made anew below it
    }
    if (kind != platform::PathKind::kFolder) return {};
    workspace.plain_folders.insert(step->system());
  }
  return {};
}

// Makes `path` a folder, with any missing folders above it. Inside the
// extraction directory, which is the launcher's own, whatever stands where a
// folder is needed and is not one (a file, a link) is removed first: at
// `path`, or at the nearest of its folders that exists. Fails with the
// removal's failure, or else the creation's.
Status make_folder(const SystemPath& path, Workspace& workspace) {
  using platform::PathKind;
  const SystemPath& extraction_dir = workspace.extraction_dir;
  PathKind kind = platform::path_kind(path);
  if (kind == PathKind::kFolder) return {};
  if (!workspace.may_change()) return refused_by_gate();
  if (kind == PathKind::kLink && (path == extraction_dir || is_above(extraction_dir, path))) {
    if (Status removed = platform::remove_link(path); !removed) return link_left_alone(path, removed.failure());
    kind = PathKind::kMissing;
  }
  const bool inside = is_above(extraction_dir, path);
  if (kind == PathKind::kNotFolder && inside) {
    if (Status removed = platform::delete_file(path); !removed) return removed;
  }
  Status created = platform::create_directories(path);
  if (created || kind == PathKind::kNotFolder || !inside) return created;
  // Perhaps something else stands above it.
  SystemPath standing = platform::parent_directory(path);
  PathKind above = PathKind::kMissing;
  while (is_above(extraction_dir, standing)) {
    above = platform::path_kind(standing);
    if (above == PathKind::kFolder || above == PathKind::kNotFolder) break;
    standing = platform::parent_directory(standing);
  }
  if (!is_above(extraction_dir, standing) || above != PathKind::kNotFolder) return created;
  if (Status removed = platform::delete_file(standing); !removed) return removed;
  return platform::create_directories(path);
}

// Makes sure the folder an entry goes to stands, once per folder: package
// order keeps a folder's entries together, and a folder above one known to
// exist exists too.
void ensure_parent(const SystemPath& parent, Workspace& workspace) {
  if (parent.empty() || parent == workspace.known_parent) return;
  if (workspace.known_parent_exists && is_above(parent, workspace.known_parent)) return;
  workspace.known_parent = parent;
  workspace.known_parent_failure.reset();
  workspace.known_parent_behind_link = false;
  Status made = remove_links_on_the_way(parent, workspace, workspace.known_parent_behind_link);
  if (made) made = make_folder(parent, workspace);
  workspace.known_parent_exists = made.ok();
  if (!made) workspace.known_parent_failure = made.failure();
}

// The line for an entry that could not be written: its name as stored, and
// why, with the step and the path (the folder that could not be made, when
// that was the cause).
void report_not_written(const package::PackageEntry& entry, const Failure& failure, const Workspace& workspace) {
  const Failure& cause = workspace.known_parent_failure ? *workspace.known_parent_failure : failure;
  platform::write_error_line("failed to write " + entry.name + ": " + platform::failure_text(cause));
}

// The MD5 of the open file's whole content as lower-case hexadecimal; empty
// when the provider fails, which never matches. Fails when a read fails.
Result<std::string> digest_of_file(const platform::UniqueFile& file, const SystemPath& path,
                                   std::span<std::uint8_t> buffer) {
  platform::Md5Hasher hasher;
  if (Status read = platform::read_through(file.get(), path, buffer, [&](auto bytes) { hasher.update(bytes); });
      !read) {
    return read.failure();
  }
  const auto digest = hasher.finish();
  return digest ? platform::to_lower_hex(*digest) : std::string();
}

// After a write: when the file's size on disk differs from the decoded
// size, says so and lets `write_again` try once more (its outcome is the
// entry's, unchecked further). With no size from the write (the file did not
// open) nothing was written, and the write's own failure is the entry's
// report.
template <typename WriteAgain>
void check_written_size(const std::string& target_text, std::uint64_t decoded_size,
                        std::optional<std::uint64_t> size_on_disk, WriteAgain write_again) {
  if (!size_on_disk || *size_on_disk == decoded_size) return;
  platform::write_error_line("Extracted byte count mismatch for " + target_text + ": expected " +
                             std::to_string(decoded_size) + ", got " + std::to_string(*size_on_disk));
  write_again();
}

struct StreamedWrite {
  std::optional<std::uint64_t> decoded_size;  // none: the payload is broken
  std::optional<std::uint64_t> size_on_disk;  // none: the file did not open
  Status written;                             // the open's and the writes' outcome
};

// Decodes the payload straight into `file`, then closes it. A payload is
// broken when it does not decode, or decodes to content other than its
// digest names (unless the system cannot compute the digest); the caller
// removes the file then. The content's digest is computed only when
// `check_digest` asks for it: packages whose recorded checks matched are
// the bytes twpack wrote, and their content is its digest's.
StreamedWrite stream_into(platform::OutputFile& file, const package::PackageEntry& entry,
                          package::PayloadDecoder& decoder, bool check_digest) {
  StreamedWrite outcome;
  std::optional<platform::Md5Hasher> hasher;
  if (check_digest) hasher.emplace();
  const auto decoded = decoder.decode(entry.payload, [&](auto bytes) {
    if (hasher) hasher->update(bytes);
    if (file.is_open()) file.write(bytes);
  });
  bool content_named = true;
  if (hasher) {
    const auto digest = hasher->finish();
    content_named = !digest || names_content(entry.digest, platform::to_lower_hex(*digest));
  }
  if (decoded && content_named) outcome.decoded_size = decoded;
  if (const auto size = file.size()) outcome.size_on_disk = *size;
  outcome.written = file.status();
  file.close();
  return outcome;
}

// A file that replaces another (or a link, or a name something took since
// it was looked at): decoded piece by piece into a new file beside it, which
// is renamed over it once whole. A broken payload or a failed write leaves
// the old file as it was and nothing beside it; memory stays that of a new
// file's.
void replace_file(const SystemPath& target, const std::string& target_text, const package::PackageEntry& entry,
                  Workspace& workspace) {
  // What cannot be written (a file a running program holds, a folder, no
  // access) is not decoded for nothing, and says why as a write would.
  Status written = platform::check_writable(target);
  if (!written) {
    report_not_written(entry, written.failure(), workspace);
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto beside = platform::create_file_beside(target);
    if (!beside) {
      written = beside.failure();
      break;
    }
    const SystemPath partial = beside->path();
    const StreamedWrite streamed =
        stream_into(*beside, entry, workspace.decoder, workspace.gate.content_needs_digest());
    if (!streamed.decoded_size) {
      (void)platform::delete_file(partial);
      report_damaged(entry, target_text, workspace);
      return;
    }
    written = streamed.written;
    if (written && streamed.size_on_disk && *streamed.size_on_disk != *streamed.decoded_size) {
      platform::write_error_line("Extracted byte count mismatch for " + target_text + ": expected " +
                                 std::to_string(*streamed.decoded_size) + ", got " +
                                 std::to_string(*streamed.size_on_disk));
      (void)platform::delete_file(partial);
      continue;  // one more write
    }
    if (written) written = platform::move_file_replacing(partial, target);
    if (!written) (void)platform::delete_file(partial);
    break;
  }
  if (!written) report_not_written(entry, written.failure(), workspace);
}

// A file where none stood: created in place (never through whatever took
// the name since: then it replaces that) and written as it is decoded,
// without holding the content. Should the payload turn out broken, the
// part written goes again and nothing is left.
void create_file(const SystemPath& target, const std::string& target_text, const package::PackageEntry& entry,
                 Workspace& workspace) {
  const auto write_new = [&] {
    platform::OutputFile file(target, platform::OutputMode::kCreateNew);
    const DWORD open_error = file.error();
    StreamedWrite streamed = stream_into(file, entry, workspace.decoder, workspace.gate.content_needs_digest());
    // A part left behind (the delete failed) is no loss: its digest
    // differs, so the next start writes it again.
    if (!streamed.decoded_size && streamed.size_on_disk) (void)platform::delete_file(target);
    return std::make_pair(streamed, open_error);
  };
  auto [streamed, open_error] = write_new();
  if (open_error == ERROR_FILE_EXISTS || open_error == ERROR_ALREADY_EXISTS) {
    replace_file(target, target_text, entry, workspace);
    return;
  }
  if (!streamed.decoded_size) {
    report_damaged(entry, target_text, workspace);
    return;
  }
  StreamedWrite last = streamed;
  check_written_size(target_text, *streamed.decoded_size, streamed.size_on_disk, [&] {
    (void)platform::delete_file(target);
    last = write_new().first;
  });
  if (!last.written) {
    // A full disk keeps no part of the file.
    if (last.size_on_disk) (void)platform::delete_file(target);
    report_not_written(entry, last.written.failure(), workspace);
  }
}

// `key` is the entry's Windows key (package::windows_name_key).
void extract_entry(const package::PackageEntry& entry, std::string_view key, Workspace& workspace) {
  const SystemPath target = platform::join(workspace.extraction_dir, entry.name);
  const std::string target_text = target.text();

  ensure_parent(platform::parent_directory(target), workspace);
  if (workspace.stopped) return;
  if (workspace.known_parent_behind_link) {
    report_not_written(entry, *workspace.known_parent_failure, workspace);
    return;
  }
  // A name other entries need as their folder stays a folder: the file
  // cannot be written, whichever entry comes first, and says so.
  const bool needed_as_folder = workspace.folder_keys.contains(key);
  if (needed_as_folder) (void)make_folder(target, workspace);
  if (workspace.stopped) return;

  bool replacing = false;
  {
    // Closed before the file is written.
    const platform::ExistingFile existing = platform::open_existing_file(target);
    if (existing.is_link) {
      // Never read or written through: removed, and the file made anew.
      if (!workspace.may_change()) return;
      platform::write_output_line("writing " + target_text);
      if (Status removed = platform::remove_link(target); !removed) {
        report_not_written(entry, link_left_alone(target, removed.failure()), workspace);
        return;
      }
    } else if (existing.file) {
      const std::string digest_text = text::to_valid_utf8(entry.digest);
      const Result<std::string> on_disk = digest_of_file(existing.file, target, workspace.read_buffer);
      if (on_disk && *on_disk == digest_text) {
        platform::write_output_line("skip " + entry.name);
        return;
      }
      if (!workspace.may_change()) return;
      if (!on_disk) {
        platform::write_error_line("failed to read " + entry.name + ": " + platform::failure_text(on_disk.failure()));
      }
      platform::write_output_line("writing " + target_text);
      if (on_disk) platform::write_output_line(digest_text + " -> " + *on_disk);
      replacing = true;
    } else if (existing.is_folder) {
      // A folder where the file goes: removed when the package keeps
      // nothing in it; what cannot be removed makes the write fail.
      if (!workspace.may_change()) return;
      platform::write_output_line("writing " + target_text);
      if (!needed_as_folder) (void)platform::remove_tree(target);
    } else if (existing.exists) {
      if (!workspace.may_change()) return;
      platform::write_error_line("failed to read " + entry.name + ": " +
                                 platform::failure_text(existing.opened.failure()));
      platform::write_output_line("writing " + target_text);
      replacing = true;
    }
  }
  if (!replacing && !workspace.may_change()) return;
  if (replacing) {
    replace_file(target, target_text, entry, workspace);
  } else {
    create_file(target, target_text, entry, workspace);
  }
}

}  // namespace

std::vector<std::string> extract_entries(const SystemPath& extraction_dir, const package::Package& package,
                                         package::WriteGate& gate) {
  Workspace workspace(extraction_dir, gate);
  const std::vector<package::PackageEntry>& entries = package.entries;
  // Names Windows holds as one file: only the last entry is written, so
  // that no start writes a file twice.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const package::PackageEntry& entry : entries) keys.push_back(package::windows_name_key(entry.name));
  std::unordered_map<std::string_view, std::size_t> last_with_key;
  last_with_key.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view key = keys[i];
    last_with_key[key] = i;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
      workspace.folder_keys.insert(key.substr(0, slash));
    }
  }
  for (std::size_t i = 0; i < entries.size() && !workspace.stopped; ++i) {
    if (last_with_key[keys[i]] == i) extract_entry(entries[i], keys[i], workspace);
  }
  return std::move(workspace.damaged);
}

}  // namespace portable::extraction
