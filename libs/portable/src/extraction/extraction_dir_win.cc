#include "extraction/extraction_dir_win.h"

#include <windows.h>
#include <shlobj.h>

#include <unordered_set>

#include "extraction/extraction_dir.h"
#include "package/package.h"
#include "extraction/stamp_file.h"
#include "platform/output.h"
#include "platform/system_error.h"
#include "platform/unique_resource.h"
#include "platform/file_system.h"
#include "text/utf.h"

namespace portable::extraction {
namespace {

using platform::SystemPath;

SystemPath stamp_file_path(const SystemPath& extraction_dir) { return platform::join(extraction_dir, kStampFileName); }

// The stamp file's text; fails when it cannot be read or is not UTF-8.
Result<std::string> read_stamp_file(const SystemPath& extraction_dir) {
  const auto bytes = platform::read_whole_file(stamp_file_path(extraction_dir));
  if (!bytes) return bytes.failure();
  std::string text(bytes->begin(), bytes->end());
  if (!text::is_valid_utf8(text)) return Failure::message("the stamp file is not UTF-8");
  return text;
}

}  // namespace

Result<SystemPath> local_app_data_dir() {
  PWSTR folder = nullptr;  // allocated by the system, freed with CoTaskMemFree
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  ScopeExit free_folder([&] { ::CoTaskMemFree(folder); });
  if (result != S_OK || folder == nullptr) return Failure::message(platform::hresult_text(result));
  return SystemPath::extended(reinterpret_cast<const char16_t*>(folder));
}

void remove_other_versions(const SystemPath& local_app_data, const std::string& prefix,
                           const std::string& directory_name) {
  const auto entries = platform::list_directory(local_app_data);
  if (!entries) return;
  for (const platform::DirectoryEntry& entry : *entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || platform::is_name_surrogate(entry)) continue;
    const std::string& name = entry.name;
    if (is_other_build_directory(name, prefix, directory_name)) {
      (void)platform::remove_tree(entry.path);
    }
  }
}

StampOutcome check_stamp(const SystemPath& extraction_dir, std::uint64_t build_stamp, bool silent) {
  if (silent) return {StampState::Stale, 0};
  if (build_stamp == 0) return {StampState::Current, 0};
  const auto text = read_stamp_file(extraction_dir);
  const bool current = text && find_stamp(*text) == build_stamp;
  return {current ? StampState::Current : StampState::Stale, build_stamp};
}

std::vector<std::string> remove_dropped_files(const SystemPath& extraction_dir,
                                              const std::vector<std::string>& resource_names) {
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
    const auto metadata = platform::file_metadata(path);
    if (!metadata || metadata->is_directory) continue;

    platform::write_output_line("removing dropped " + name);
    if (const Status deleted = platform::delete_file(path); !deleted) {
      platform::write_error_line("failed to remove dropped " + name + ": " + platform::failure_text(deleted.failure()));
      kept.push_back(name);
    }
  }
  return kept;
}

void write_stamp_file(const SystemPath& extraction_dir, std::uint64_t stamp,
                      const std::vector<std::string>& resource_names, const std::vector<std::string>& kept_names) {
  const std::string text = render_stamp_file(stamp, resource_names, kept_names);
  (void)platform::write_whole_file(stamp_file_path(extraction_dir),
                                   {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace portable::extraction
