#include "extraction/extraction_dir_win.h"

#include <windows.h>
#include <shlobj.h>

#include <unordered_set>

#include "disk/disk_win.h"
#include "disk/remove_tree.h"
#include "extraction/extract_folder.h"
#include "extraction/extraction_dir.h"
#include "extraction/extraction_lock_win.h"
#include "extraction/other_build.h"
#include "extraction/stamp_file.h"
#include "package/package.h"
#include "platform/file_system_win.h"
#include "platform/handles_win.h"
#include "platform/output_win.h"
#include "platform/system_error_win.h"
#include "platform/unique_resource.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

using platform::SystemPath;

SystemPath stamp_file_path(const SystemPath& extraction_dir) { return platform::join(extraction_dir, kStampFileName); }

// The stamp file's text is written here first and then renamed over it.
SystemPath partial_stamp_file_path(const SystemPath& extraction_dir) {
  return platform::join(extraction_dir, package::kPartialStampFileName);
}

// The stamp file's text; fails when it cannot be read or is not UTF-8.
Result<std::string> read_stamp_file(const SystemPath& extraction_dir) {
  const auto bytes = platform::read_whole_file(stamp_file_path(extraction_dir));
  if (!bytes) return bytes.failure();
  std::string text(bytes->begin(), bytes->end());
  if (!text::is_valid_utf8(text)) return Failure::message("the stamp file is not UTF-8");
  return text;
}

// True when a program file (".exe" or ".dll", any case) below `folder` is
// in use: an application of that build runs from the folder. Links are not
// followed.
bool runs_a_program(const SystemPath& folder) {
  const auto entries = platform::list_directory(folder);
  if (!entries) return false;
  for (const platform::DirectoryEntry& entry : *entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (runs_a_program(entry.path)) return true;
      continue;
    }
    const std::string name = text::to_lower(entry.name);
    if ((name.ends_with(".exe") || name.ends_with(".dll")) && platform::is_in_use(entry.path)) return true;
  }
  return false;
}

// True when a link (PathKind::kLink) stands on the way from
// `extraction_dir` down to the folder of `path`: what lies below it is not
// the launcher's to delete.
// The stamp that an other build's folder name gives after its prefix (1 to
// 16 lower-case hexadecimal digits, as is_other_build_directory checked).
std::uint64_t stamp_of_other_build(std::string_view digits) {
  std::uint64_t stamp = 0;
  for (const char c : digits) stamp = stamp * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return stamp;
}

bool behind_a_link(const SystemPath& extraction_dir, const SystemPath& path) {
  for (SystemPath folder = platform::parent_directory(path); !folder.empty() && folder != extraction_dir;
       folder = platform::parent_directory(folder)) {
    if (platform::path_kind(folder) == platform::PathKind::kLink) return true;
  }
  return false;
}

}  // namespace

Result<SystemPath> local_app_data_dir() {
  PWSTR folder = nullptr;  // allocated by the system, freed with CoTaskMemFree
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  ScopeExit free_folder([&] { ::CoTaskMemFree(folder); });
  if (result != S_OK || folder == nullptr) return Failure::hresult(result, "SHGetKnownFolderPath");
  return SystemPath::extended(reinterpret_cast<const char16_t*>(folder));
}

namespace {

// Why the folder `value` names cannot hold the extraction directories; its
// path when it can.
Result<SystemPath> usable_base_dir(const std::u16string& value) {
  if (!is_full_path(value)) return Failure::message("it is not a full path (such as D:\\Apps or \\\\server\\share)");
  // Resolved as the system resolves a plain path ("." and ".." included).
  std::u16string full(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(reinterpret_cast<LPCWSTR>(value.c_str()), static_cast<DWORD>(full.size()),
                                            reinterpret_cast<LPWSTR>(full.data()), nullptr);
    if (length == 0) return Failure::os_error(::GetLastError(), "GetFullPathNameW");
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  const SystemPath base = SystemPath::extended(full);
  switch (platform::path_kind(base)) {
    case platform::PathKind::kFolder:
      break;
    case platform::PathKind::kMissing:
      return Failure::message("it does not exist");
    case platform::PathKind::kLink:
      return Failure::message("it is a link");
    case platform::PathKind::kNotFolder:
    case platform::PathKind::kUnknown:
      return Failure::message("it is not a folder");
  }
  auto probe = platform::create_file_beside(platform::join(base, "probe"));
  if (!probe) return Failure::message("no file can be made in it: " + platform::failure_text(probe.failure()));
  const SystemPath made = probe->path();
  probe->close();
  (void)platform::delete_file(made);
  return base;
}

}  // namespace

Result<SystemPath> extraction_base_dir() {
  const auto* name = reinterpret_cast<LPCWSTR>(kExtractBaseVariable.data());
  const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (needed > 1) {
    std::u16string value(needed, u'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, reinterpret_cast<LPWSTR>(value.data()), needed);
    value.resize(length < needed ? length : 0);
    if (!value.empty()) {
      auto base = usable_base_dir(value);
      if (base) return base;
      platform::write_error_line(
          text::utf16_to_utf8_lossy(kExtractBaseVariable) + " " + text::utf16_to_utf8_lossy(value) +
          " cannot be used: " + platform::failure_text(base.failure()) + "; using the local application-data folder");
    }
  }
  return local_app_data_dir();
}

Result<SystemPath> vendor_folder(const SystemPath& base, std::string_view name) {
  SystemPath folder = base;
  for (const std::string& component : extract_folder_components(name)) {
    folder = platform::join(folder, component);
    if (platform::path_kind(folder) != platform::PathKind::kLink) continue;
    if (Status removed = platform::remove_link(folder); !removed) {
      return Failure::message("cannot remove the link " + folder.text() + " (" +
                              platform::failure_text(removed.failure()) + "); nothing is written through it");
    }
  }
  return folder;
}

void remove_other_versions(const SystemPath& local_app_data, const std::string& prefix,
                           const std::string& directory_name) {
  const auto entries = platform::list_directory(local_app_data);
  if (!entries) return;
  // Each is removed below the held folder, entry by entry through handles:
  // no folder swapped for a link meanwhile takes a deletion elsewhere.
  disk::WindowsDisk disk;
  auto held = disk.open_base(local_app_data);
  if (!held) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    // A link (under Wine one to a folder has tag 0) is left alone, never
    // entered: what it points to is not another build's folder.
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::string& name = entry.name;
    if (!is_other_build_directory(name, prefix, directory_name)) continue;
    // A start of that build works on it now, or its application runs from
    // it: a later start deletes it.
    const ExtractionLock lock = try_lock_extraction_dir(entry.path);
    if (!lock || runs_a_program(entry.path)) continue;
    // The stamp goes first, so that whatever stays (files of a running
    // application) never passes for a complete directory of its build; a
    // missing stamp is no failure.
    // Only a folder that carries the launcher's mark (its stamp file, with
    // the stamp its name gives) is another build's: the user's own folders
    // of such names stay. What cannot be removed stays, unannounced, with
    // the mark, for a later start to try.
    (void)remove_other_build(**held, name, stamp_of_other_build(name.substr(prefix.size())));
  }
}

StampOutcome check_stamp(const SystemPath& extraction_dir, std::uint64_t build_stamp, bool silent) {
  if (silent) return {StampState::kStale, 0};
  if (build_stamp == 0) return {StampState::kCurrent, 0};
  const auto text = read_stamp_file(extraction_dir);
  const bool current = text && find_stamp(*text) == build_stamp;
  return {current ? StampState::kCurrent : StampState::kStale, build_stamp};
}

std::vector<std::string> remove_dropped_files(const SystemPath& extraction_dir,
                                              const std::vector<std::string>& resource_names,
                                              package::WriteGate& gate) {
  std::unordered_set<std::string> resource_keys;
  for (const std::string& name : resource_names) resource_keys.insert(package::entry_key(name));

  std::vector<std::string> kept;
  const auto text = read_stamp_file(extraction_dir);
  if (!text) return kept;
  for (const std::string& name : find_file_names(*text)) {
    if (resource_keys.contains(package::entry_key(name))) continue;
    const auto components = dropped_file_components(name);
    if (!components) continue;
    std::string below;
    for (const std::string& component : *components) below += (below.empty() ? "" : "\\") + component;
    const SystemPath path = platform::join(extraction_dir, below);
    if (behind_a_link(extraction_dir, path)) continue;
    const auto metadata = platform::file_metadata(path);
    if (!metadata || metadata->is_directory) continue;
    if (!gate.allow_writing()) return kept;

    platform::write_output_line("removing dropped " + name);
    if (const Status deleted = platform::delete_file(path); !deleted) {
      // The line keeps its form, "{message} (os error {code})": the name
      // already says which file, and the step is always the deletion.
      const auto code = deleted.failure().os_code();
      platform::write_error_line("failed to remove dropped " + name + ": " +
                                 (code ? platform::os_error_text(*code) : platform::failure_text(deleted.failure())));
      kept.push_back(name);
    }
  }
  return kept;
}

void remove_extraction_dir(const SystemPath& parent, std::string_view name) {
  disk::WindowsDisk disk;
  auto held = disk.open_base(parent);
  if (!held) return;
  // The name as the paths joined below `parent` resolve it (trailing dots
  // and blanks dropped), which the held folder takes as it stands.
  const SystemPath joined = platform::join(parent, name);
  (void)disk::remove_tree(**held, text::utf16_to_utf8_lossy(platform::last_component(joined.system())));
}

bool process_is_running(std::uint32_t id) {
  if (id == ::GetCurrentProcessId()) return true;
  const platform::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

Status write_stamp_file(const SystemPath& extraction_dir, std::uint64_t stamp,
                        const std::vector<std::string>& resource_names, const std::vector<std::string>& kept_names) {
  const std::string text = render_stamp_file(stamp, resource_names, kept_names);
  const SystemPath partial = partial_stamp_file_path(extraction_dir);
  const SystemPath stamp_file = stamp_file_path(extraction_dir);
  // Whatever stands at the partial file's name (a part an earlier start
  // left, a link) goes first: the text is written to a file of its own.
  if (platform::exists(partial)) (void)platform::remove_link(partial);
  platform::OutputFile file(partial, platform::OutputMode::kCreateNew);
  file.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  Status written = file.status();
  file.close();
  if (written) written = platform::move_file_replacing(partial, stamp_file);
  if (written) return {};
  // Nothing may be there to delete; a part that stays is replaced by the
  // next write and never read.
  (void)platform::delete_file(partial);
  // An older stamp of this build would now name the wrong files: with none,
  // the next start finds the directory stale and rebuilds it. Should even
  // this fail, the line about the write is the report.
  (void)platform::delete_file(stamp_file);
  return written;
}

}  // namespace portable::extraction
