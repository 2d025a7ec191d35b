#include "extraction/extract_entries.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "disk/remove_tree.h"
#include "extraction/leftovers.h"
#include "package/entry_name.h"
#include "package/payload_decoder.h"
#include "platform/digest.h"
#include "text/hex.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

using disk::EntryKind;
using disk::Folder;
using platform::SystemPath;

// Existing files are read through a buffer of this size.
constexpr std::size_t kReadBufferSize = 1 << 20;
// The longest path (in UTF-16 units, its "\\?\" form) the system takes;
// what lies deeper could be made through held folders but opened by nobody.
constexpr std::size_t kLongestSystemPath = 32767;
constexpr std::uint32_t kFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
// How many temporary names are tried before a replacement gives up.
constexpr int kTemporaryNameAttempts = 100;

bool has_code(const Failure& failure, std::uint32_t code) { return failure.os_code() == code; }

bool is_missing(const Failure& failure) {
  return has_code(failure, disk::error::kFileNotFound) || has_code(failure, disk::error::kPathNotFound);
}

// The seam's failure under the step and path the lines have always named
// (the target as the package names it, ".\" kept), its code kept.
Failure as_step(const Failure& cause, std::string_view step, const SystemPath& path) {
  if (const auto code = cause.os_code()) return Failure::os_error(*code, std::string(step) + " " + path.text());
  return cause;
}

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

// One component of an entry's name: as the folder takes it, its key, and
// the path lines show for it (the directory joined with the name up to it,
// as stored).
struct Component {
  std::string name;
  std::string key;
  SystemPath shown;
};

// The components of `name` ('\' or '/' between them) below `directory`,
// resolved as platform::join resolves them: trailing dots and blanks
// dropped, and those left empty (".", "  .") are the folder itself.
std::vector<Component> components_of(const SystemPath& directory, std::string_view name) {
  std::vector<Component> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
    if (!component.empty()) {
      components.push_back({std::string(component), package::windows_name_key(component),
                            platform::join(directory, name.substr(0, end))});
    }
    start = end + 1;
  }
  return components;
}

// A held folder of the current entry's way.
struct Level {
  std::string key;
  std::unique_ptr<Folder> folder;
  bool made = false;  // made by this run: nothing stood in it but what the run put there
};

struct StreamedWrite {
  std::optional<std::uint64_t> decoded_size;  // none: the payload is broken
  std::optional<std::uint64_t> size_on_disk;  // none: no file, or its size could not be read
  Status written;                             // the writes' outcome
};

class Extraction {
 public:
  Extraction(const ExtractionPlace& place, package::WriteGate& gate, ExtractionReport& report)
      : place_(place), gate_(gate), report_(report) {
    SystemPath shown = place.base.path();
    for (const std::string& name : place.way) {
      shown = platform::join(shown, name);
      way_.push_back({name, package::windows_name_key(name), shown});
    }
  }

  [[nodiscard]] bool stopped() const noexcept { return stopped_; }
  std::vector<std::string> take_damaged() && { return std::move(damaged_); }

  // The Windows keys of the folders the package's files go to; views into
  // keys that outlive the run.
  std::unordered_set<std::string_view> folder_keys;

  // `key` is the entry's Windows key (package::windows_name_key).
  void extract_entry(const package::PackageEntry& entry, std::string_view key) {
    const SystemPath target = platform::join(place_.directory, entry.name);
    std::vector<Component> below = components_of(place_.directory, entry.name);
    if (below.empty()) return;  // names the directory itself: refused by the reader
    const Component leaf = std::move(below.back());
    below.pop_back();

    // A name other entries need as their folder stays a folder: the file
    // cannot be written, whichever entry comes first, and says so.
    const bool needed_as_folder = folder_keys.contains(key);
    std::vector<const Component*> way;
    for (const Component& component : way_) way.push_back(&component);
    for (const Component& component : below) way.push_back(&component);
    // In a folder this run made, only what the run wrote stands, and names
    // Windows holds as one are written once: the file is missing (should
    // something take its name meanwhile, it is looked at as in a repair).
    std::optional<std::string> read_digest;  // what the look read, when it read the whole file
    const Look look = needed_as_folder      ? Look::kOther
                      : in_made_folder(way) ? Look::kMissing
                                            : look_by_path(entry, below, leaf, target, read_digest);
    if (look == Look::kCurrent) return;

    const auto held = hold_way(way);
    if (stopped_) return;
    if (!held) {
      report_not_written(entry, held.failure());
      return;
    }
    Folder& folder = **held;
    if (target.system().size() >= kLongestSystemPath) {
      report_not_written(entry, Failure::os_error(kFilenameTooLong, "CreateFileW " + target.text()));
      return;
    }
    if (needed_as_folder) (void)open_level(folder, leaf, true);
    if (stopped_) return;
    if (look == Look::kMissing) {
      // Nothing stood there a moment ago: made in place, and should
      // something have taken the name since, looked at as in a repair.
      if (may_change()) create_file(folder, leaf.name, target, entry, true);
      return;
    }
    write_entry(folder, leaf.name, target, entry, needed_as_folder, read_digest);
  }

 private:
  // Asks the gate before a change below the base; once it refuses, the run
  // stops: nothing more is changed and no entry is reported.
  [[nodiscard]] bool may_change() {
    if (gate_.allow_writing()) return true;
    stopped_ = true;
    return false;
  }

  // What a change the gate refused fails with; never shown, since the run
  // stops.
  static Failure refused_by_gate() { return Failure::message("the package is damaged"); }

  Failure link_left_alone(const SystemPath& link, const Failure& removal) const {
    return Failure::message("cannot remove the link " + link.text() + " (" + report_.failure_text(removal) +
                            "); nothing is written through it");
  }

  void report_not_written(const package::PackageEntry& entry, const Failure& failure) {
    report_.error_line("failed to write " + entry.name + ": " + report_.failure_text(failure));
  }

  void report_damaged(const package::PackageEntry& entry, const SystemPath& target) {
    report_.error_line("Corrupt compressed payload for " + target.text());
    damaged_.push_back(entry.name);
  }

  // What a look by the file's path found: a current file (after "skip
  // {name}"), nothing there, or anything else.
  enum class Look { kCurrent, kMissing, kOther };

  // Looks at the file the entry names by its path: a look that changes
  // nothing and holds no folder, so that a start with nothing to write costs
  // one open per file, and a missing file one failed open. What it reads
  // through a link or a swapped folder is only compared, never written:
  // every change takes the way through held folders.
  // `read_digest` gets the digest of the file it read whole.
  Look look_by_path(const package::PackageEntry& entry, const std::vector<Component>& below, const Component& leaf,
                    const SystemPath& target, std::optional<std::string>& read_digest) {
    std::string relative;
    for (const Component& component : way_) relative += component.name + "\\";
    for (const Component& component : below) relative += component.name + "\\";
    relative += leaf.name;
    auto opened = place_.base.open_file_by_path(relative);
    if (!opened) return is_missing(opened.failure()) ? Look::kMissing : Look::kOther;
    auto on_disk = digest_of(**opened, target);
    if (!on_disk) return Look::kOther;
    if (*on_disk != text::to_valid_utf8(entry.digest)) {
      read_digest = std::move(on_disk).value();
      return Look::kOther;
    }
    report_.output_line("skip " + entry.name);
    return Look::kCurrent;
  }

  // The folder `component` of `parent`, held; made when missing. What
  // stands there and is no folder: a link is removed (never entered), and
  // below the extraction directory (`inside`), which is the launcher's own,
  // a file goes too; else the creation fails.
  // `made`, when given: in, whether `parent` was made this run (nothing
  // stands in it, so nothing is looked at first); out, whether this folder
  // was.
  Result<std::unique_ptr<Folder>> open_level(Folder& parent, const Component& component, bool inside,
                                             bool* made = nullptr) {
    const bool parent_made = made != nullptr && *made;
    if (made != nullptr) *made = false;
    if (component.shown.system().size() >= kLongestSystemPath) {
      return Failure::os_error(kFilenameTooLong, "CreateDirectoryW " + component.shown.text());
    }
    if (parent_made) {
      if (!may_change()) return refused_by_gate();
    } else {
      auto opened = parent.open_folder(component.name, false);
      if (opened) return opened;
      const Failure& why = opened.failure();
      if (has_code(why, disk::error::kReparsePoint)) {
        if (!may_change()) return refused_by_gate();
        if (Status removed = parent.remove(component.name); !removed && !is_missing(removed.failure())) {
          return link_left_alone(component.shown, removed.failure());
        }
      } else if (has_code(why, disk::error::kDirectory)) {
        if (!inside) {
          return Failure::os_error(disk::error::kAlreadyExists, "CreateDirectoryW " + component.shown.text());
        }
        if (!may_change()) return refused_by_gate();
        if (Status removed = disk::remove_tree(parent, component.name); !removed) {
          return as_step(removed.failure(), "DeleteFileW", component.shown);
        }
      } else if (is_missing(why)) {
        if (!may_change()) return refused_by_gate();
      } else {
        return as_step(why, "CreateDirectoryW", component.shown);
      }
    }
    auto created = parent.open_folder(component.name, true);
    if (!created) {
      // Something took the name since: a link is never entered.
      if (has_code(created.failure(), disk::error::kReparsePoint)) {
        return link_left_alone(component.shown, created.failure());
      }
      return as_step(created.failure(), "CreateDirectoryW", component.shown);
    }
    if (made != nullptr) *made = true;
    return created;
  }

  // Whether the last entry's held way, as far as it is `way`'s too, passes
  // through a folder this run made.
  [[nodiscard]] bool in_made_folder(const std::vector<const Component*>& way) const {
    for (std::size_t i = 0; i < held_.size() && i < way.size() && held_[i].key == way[i]->key; ++i) {
      if (held_[i].made) return true;
    }
    return false;
  }

  // Holds every folder of `way` (from the base down), reusing those the
  // last entry held; the folder the file goes in, or why it cannot be had.
  // A folder that could not be had is not tried again for the entries
  // below it: they get its failure.
  Result<Folder*> hold_way(const std::vector<const Component*>& way) {
    std::size_t common = 0;
    while (common < held_.size() && common < way.size() && held_[common].key == way[common]->key) ++common;
    if (failed_ && failed_->keys.size() <= way.size()) {
      bool below_failed = true;
      for (std::size_t i = 0; i < failed_->keys.size() && below_failed; ++i) {
        below_failed = failed_->keys[i] == way[i]->key;
      }
      if (below_failed) return failed_->failure;
    }
    // Let go deepest first: a folder's parent stays held while it is.
    while (held_.size() > common) held_.pop_back();
    for (std::size_t i = held_.size(); i < way.size(); ++i) {
      Folder& parent = i == 0 ? place_.base : *held_[i - 1].folder;
      const bool parent_made = i > 0 && held_[i - 1].made;
      bool made = parent_made;
      auto opened = open_level(parent, *way[i], i >= way_.size(), &made);
      if (!opened) {
        if (stopped_) return opened.failure();
        std::vector<std::string> keys;
        for (std::size_t j = 0; j <= i; ++j) keys.push_back(way[j]->key);
        failed_ = FailedWay{std::move(keys), opened.failure()};
        return opened.failure();
      }
      held_.push_back({way[i]->key, std::move(opened).value(), made});
      // A folder made now holds no leftovers.
      if (i + 1 >= way_.size() && !made) remove_leftovers_in(*held_.back().folder);
      if (stopped_) return refused_by_gate();
    }
    failed_.reset();
    if (held_.empty()) return &place_.base;
    return held_.back().folder.get();
  }

  // Removes the leftovers of killed starts in `folder`, its entries only.
  // Failures are passed over: a later start tries again.
  void remove_leftovers_in(Folder& folder) {
    if (!place_.is_running) return;
    const auto entries = folder.list();
    if (!entries) return;
    for (const disk::Entry& listed : *entries) {
      if (listed.kind != EntryKind::kFile) continue;
      const auto process = leftover_process(listed.name);
      if (!process || place_.is_running(*process)) continue;
      if (!may_change()) return;
      (void)folder.remove(listed.name);
    }
  }

  // The MD5 of the open file's whole content as lower-case hexadecimal;
  // empty when the provider fails, which never matches. Fails when a read
  // fails.
  Result<std::string> digest_of(disk::File& file, const SystemPath& target) {
    platform::Md5Hasher hasher;
    for (;;) {
      const auto read = file.read(read_buffer_);
      if (!read) return as_step(read.failure(), "ReadFile", target);
      if (*read == 0) break;
      hasher.update(std::span<const std::uint8_t>(read_buffer_).first(*read));
    }
    const auto digest = hasher.finish();
    return digest ? text::bytes_to_hex(*digest) : std::string();
  }

  // Decodes the payload straight into `file` (none: the open failed, and the
  // payload is decoded only to judge it). A payload is broken when it does
  // not decode, or decodes to content other than its digest names (unless
  // the system cannot compute the digest). The content's digest is computed
  // only when the gate asks for it: packages whose recorded checks matched
  // are the bytes twpack wrote, and their content is its digest's.
  StreamedWrite stream_into(disk::File* file, const package::PackageEntry& entry, std::string_view step,
                            const SystemPath& shown) {
    StreamedWrite outcome;
    std::optional<platform::Md5Hasher> hasher;
    if (gate_.content_needs_digest()) hasher.emplace();
    const auto decoded = decoder_.decode(entry.payload, [&](std::span<const std::uint8_t> bytes) {
      if (hasher) hasher->update(bytes);
      if (file == nullptr || !outcome.written) return;
      if (Status written = file->write(bytes); !written) outcome.written = as_step(written.failure(), step, shown);
    });
    bool content_named = true;
    if (hasher) {
      const auto digest = hasher->finish();
      content_named = !digest || names_content(entry.digest, text::bytes_to_hex(*digest));
    }
    if (decoded && content_named) outcome.decoded_size = decoded;
    if (file != nullptr) {
      if (const auto size = file->size()) outcome.size_on_disk = *size;
    }
    return outcome;
  }

  void mismatch_line(const SystemPath& target, std::uint64_t expected, std::uint64_t found) {
    report_.error_line("Extracted byte count mismatch for " + target.text() + ": expected " + std::to_string(expected) +
                       ", got " + std::to_string(found));
  }

  // Whether `name` can be replaced: opened for writing, nothing changed. A
  // read-only file with no other name is made writable first; one with other
  // names keeps its attributes (they are another file's too): it is left to
  // the rename, which replaces the name alone where the system can.
  Status check_writable(Folder& folder, std::string_view name, const SystemPath& target) {
    Status writable = folder.check_writable(name);
    if (!writable && has_code(writable.failure(), disk::error::kAccessDenied)) {
      const auto facts = folder.inspect(name);
      if (facts && facts->kind == EntryKind::kFile && facts->read_only) {
        if (facts->link_count > 1) return {};
        if (folder.make_writable(name)) writable = folder.check_writable(name);
      }
    }
    if (writable || is_missing(writable.failure())) return {};
    return as_step(writable.failure(), "CreateFileW", target);
  }

  // A file that replaces another (or a link, or a name something took since
  // it was looked at): decoded piece by piece into a new file beside it,
  // which is renamed over it once whole. A broken payload or a failed write
  // leaves the old file as it was and nothing beside it.
  void replace_file(Folder& folder, std::string_view name, const SystemPath& target,
                    const package::PackageEntry& entry) {
    // What cannot be written (a file a running program holds, a folder, no
    // access) is not decoded for nothing, and says why as a write would.
    Status written = check_writable(folder, name, target);
    if (!written) {
      report_not_written(entry, written.failure());
      return;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string temporary;
      std::unique_ptr<disk::File> file;
      SystemPath shown;
      for (int tried = 0; tried < kTemporaryNameAttempts && !file; ++tried) {
        temporary = place_.temporary_prefix + std::to_string(next_temporary_++) + ".tmp";
        shown = platform::join(folder.path(), temporary);
        auto created = folder.create_file(temporary);
        if (created) {
          file = std::move(created).value();
        } else if (!has_code(created.failure(), disk::error::kFileExists)) {
          written = as_step(created.failure(), "CreateFileW", shown);
          break;
        }
      }
      if (!file) {
        if (written) written = Failure::os_error(disk::error::kFileExists, "CreateFileW " + shown.text());
        break;
      }
      const StreamedWrite streamed = stream_into(file.get(), entry, "WriteFile", shown);
      file.reset();
      if (!streamed.decoded_size) {
        (void)folder.remove(temporary);
        report_damaged(entry, target);
        return;
      }
      written = streamed.written;
      if (written && streamed.size_on_disk && *streamed.size_on_disk != *streamed.decoded_size) {
        mismatch_line(target, *streamed.decoded_size, *streamed.size_on_disk);
        (void)folder.remove(temporary);
        continue;  // one more write
      }
      if (written) {
        if (Status renamed = folder.rename(temporary, name, true); !renamed) {
          written = as_step(renamed.failure(), "MoveFileExW", target);
        }
      }
      if (!written) (void)folder.remove(temporary);
      break;
    }
    if (!written) report_not_written(entry, written.failure());
  }

  // A file where none stood: created in place (never through whatever took
  // the name since: then it replaces that) and written as it is decoded.
  // Should the payload turn out broken, or a write fail, the part written
  // goes again and nothing is left.
  // With `look_if_taken`, a name something took is looked at as write_entry
  // looks (a link is removed, a folder replaced) instead of replaced.
  void create_file(Folder& folder, std::string_view name, const SystemPath& target, const package::PackageEntry& entry,
                   bool look_if_taken = false) {
    const auto write_new = [&]() -> std::pair<StreamedWrite, std::optional<Failure>> {
      auto created = folder.create_file(name);
      std::unique_ptr<disk::File> file;
      std::optional<Failure> open_failure;
      if (created) {
        file = std::move(created).value();
      } else {
        open_failure = created.failure();
      }
      StreamedWrite streamed = stream_into(file.get(), entry, "WriteFile", target);
      file.reset();
      if (open_failure) streamed.written = as_step(*open_failure, "CreateFileW", target);
      // A part left behind (the removal failed) is no loss: its digest
      // differs, so the next start writes it again.
      if (!open_failure && (!streamed.decoded_size || !streamed.written)) (void)folder.remove(name);
      return {streamed, open_failure};
    };
    auto [streamed, open_failure] = write_new();
    if (open_failure &&
        (has_code(*open_failure, disk::error::kFileExists) || has_code(*open_failure, disk::error::kAlreadyExists))) {
      if (look_if_taken) {
        write_entry(folder, std::string(name), target, entry, false);
      } else {
        replace_file(folder, name, target, entry);
      }
      return;
    }
    if (!streamed.decoded_size) {
      report_damaged(entry, target);
      return;
    }
    StreamedWrite last = streamed;
    // A write that failed (a full disk) left a part whose size says nothing
    // more: its failure is the entry's line, and it is not written again.
    if (streamed.written && streamed.size_on_disk && *streamed.size_on_disk != *streamed.decoded_size) {
      mismatch_line(target, *streamed.decoded_size, *streamed.size_on_disk);
      (void)folder.remove(name);
      last = write_new().first;
    }
    if (!last.written) report_not_written(entry, last.written.failure());
  }

  // Writes the entry at `name` of `folder` unless its file is current.
  // `read_digest`: the digest a look by the file's path just read, taken for
  // the file's when the file opens as one (a file read twice costs twice);
  // should another file have taken its place since, it is rewritten.
  void write_entry(Folder& folder, const std::string& name, const SystemPath& target,
                   const package::PackageEntry& entry, bool needed_as_folder,
                   const std::optional<std::string>& read_digest = std::nullopt) {
    // One open tells what stands there (a file is opened only as itself,
    // never through a link), and a current file costs nothing more.
    std::optional<Result<std::string>> on_disk;
    bool missing = false;
    EntryKind kind = EntryKind::kFile;
    {
      // Closed before the file is written.
      auto opened = folder.open_file(name);
      if (opened) {
        on_disk = read_digest ? Result<std::string>(*read_digest) : digest_of(**opened, target);
      } else if (is_missing(opened.failure())) {
        missing = true;
      } else if (has_code(opened.failure(), disk::error::kReparsePoint)) {
        kind = EntryKind::kLink;
      } else if (has_code(opened.failure(), disk::error::kDirectory)) {
        kind = EntryKind::kFolder;
      } else {
        on_disk = as_step(opened.failure(), "CreateFileW", target);
      }
    }
    bool replacing = false;
    if (!missing) {
      const std::string digest_text = text::to_valid_utf8(entry.digest);
      if (on_disk && *on_disk && **on_disk == digest_text) {
        report_.output_line("skip " + entry.name);
        return;
      }
      if (!may_change()) return;
      if (on_disk && !*on_disk) {
        report_.error_line("failed to read " + entry.name + ": " + report_.failure_text(on_disk->failure()));
      }
      report_.output_line("writing " + target.text());
      switch (kind) {
        case EntryKind::kFile:
          if (*on_disk) report_.output_line(digest_text + " -> " + **on_disk);
          replacing = true;
          break;
        case EntryKind::kLink:
          // Never read or written through: removed, and the file made anew.
          if (Status removed = folder.remove(name); !removed && !is_missing(removed.failure())) {
            report_not_written(entry, link_left_alone(target, removed.failure()));
            return;
          }
          break;
        case EntryKind::kFolder:
          // A folder where the file goes: removed when the package keeps
          // nothing in it; what cannot be removed makes the write fail.
          if (!needed_as_folder) (void)disk::remove_tree(folder, name);
          break;
      }
    }
    if (!replacing && !may_change()) return;
    if (replacing) {
      replace_file(folder, name, target, entry);
    } else {
      create_file(folder, name, target, entry);
    }
  }

  struct FailedWay {
    std::vector<std::string> keys;
    Failure failure;
  };

  const ExtractionPlace& place_;
  package::WriteGate& gate_;
  ExtractionReport& report_;
  std::vector<Component> way_;  // place_.way
  std::vector<Level> held_;     // the last entry's way, held
  std::optional<FailedWay> failed_;
  bool stopped_ = false;
  std::uint64_t next_temporary_ = 0;
  std::vector<std::uint8_t> read_buffer_ = std::vector<std::uint8_t>(kReadBufferSize);
  package::PayloadDecoder decoder_;
  // The entries whose payload does not give their content, as stored.
  std::vector<std::string> damaged_;
};

}  // namespace

std::vector<std::string> extract_entries(const ExtractionPlace& place, const package::Package& package,
                                         package::WriteGate& gate, ExtractionReport& report) {
  Extraction extraction(place, gate, report);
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
      extraction.folder_keys.insert(key.substr(0, slash));
    }
  }
  for (std::size_t i = 0; i < entries.size() && !extraction.stopped(); ++i) {
    if (last_with_key[keys[i]] == i) extraction.extract_entry(entries[i], keys[i]);
  }
  return std::move(extraction).take_damaged();
}

}  // namespace portable::extraction
