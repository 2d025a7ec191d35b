#include "pack/cache_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <span>

#include "host/file_io.h"
#include "host/file_system.h"
#include "host/folder_lister.h"
#include "host/path_text.h"
#include "host/process_ids.h"
#include "pack/cache_entry.h"
#include "text/decimal.h"

namespace twpack {

namespace fs = std::filesystem;

std::string cache_partial_name() {
  static std::atomic<unsigned> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(kCachePartialPrefix) + std::to_string(current_process_id()) + "-" + std::to_string(++count) + "-" +
         std::to_string(now);
}

namespace {

// The marker: a cache directory tag (backup tools that know the convention
// leave the folder out), with a line that says twpack made it.
constexpr std::string_view kTagSignature = "Signature: 8a477f597d28d172789f06886806bc55\n";
constexpr std::string_view kMarkerLine = "# This folder is a compression cache made by twpack.";
constexpr std::string_view kMarkerHint = "# 'twpack cache prune' keeps it in size; it can be deleted at any time.\n";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A folder of entries: two lower-case hexadecimal digits.
bool is_shard_name(std::string_view name) { return name.size() == 2 && is_hex_digit(name[0]) && is_hex_digit(name[1]); }

// The first `limit` bytes of the regular file at `path` (no link
// followed, no FIFO waited on); empty when it is no such file.
std::string file_head(const fs::path& path, std::size_t limit) {
  const Result<OpenedFile> opened = open_regular_file(path, false);
  if (!opened || !opened->file) return {};
  std::string head(limit, '\0');
  head.resize(std::fread(head.data(), 1, limit, opened->file.get()));
  return head;
}

}  // namespace

bool has_cache_marker(const fs::path& folder) {
  const std::string head = file_head(folder / kCacheMarkerName, 4096);
  return head.starts_with(kTagSignature) && head.find(kMarkerLine) != std::string::npos;
}

std::optional<unsigned long> cache_partial_owner(std::string_view name) {
  if (!name.starts_with(kCachePartialPrefix)) return std::nullopt;
  name.remove_prefix(kCachePartialPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash > 10) return std::nullopt;
  const auto id = portable::text::parse_decimal(name.substr(0, dash));
  if (!id) return std::nullopt;
  return static_cast<unsigned long>(*id);
}

CacheLayout look_at_cache_folder(const fs::path& folder) {
  CacheLayout layout;
  layout.marked = has_cache_marker(folder);
  const auto note_stranger = [&](const fs::path& path) {
    if (layout.stranger.empty()) layout.stranger = path;
  };
  Status listed = list_folder(folder, [&](const FolderEntry& top) {
    layout.empty = false;
    const fs::path& path = top.path;
    const std::string name = path_text(top.name);
    // An entry that cannot be looked at is a stranger.
    const Result<fs::file_type> looked = own_file_type(path);
    const fs::file_type type = looked ? *looked : fs::file_type::none;
    if (name == kCacheMarkerName && type == fs::file_type::regular) return true;
    if (name.starts_with(kCachePartialPrefix) && type == fs::file_type::regular) {
      layout.partials.push_back(path);
      return true;
    }
    if (!is_shard_name(name) || type != fs::file_type::directory) {
      note_stranger(path);
      return true;
    }
    Status shard_listed = list_folder(path, [&](const FolderEntry& shard) {
      const fs::path& inner = shard.path;
      const std::string inner_name = path_text(shard.name);
      const Result<fs::file_type> type = own_file_type(inner);
      const bool regular = type && *type == fs::file_type::regular;
      if (regular && inner_name.starts_with(kCachePartialPrefix)) {
        layout.partials.push_back(inner);
      } else if (regular && inner_name.ends_with(kCacheEntrySuffix)) {
        layout.entries.push_back(inner);
        if (!layout.has_entry && file_head(inner, kCacheEntryMagic.size()) == kCacheEntryMagic) layout.has_entry = true;
      } else {
        note_stranger(inner);
      }
      return true;
    });
    if (!shard_listed) layout.error = shard_listed.failure();
    return shard_listed.ok();
  });
  if (!listed) layout.error = listed.failure();
  return layout;
}

bool is_twpack_cache(const CacheLayout& layout, bool empty_too) {
  if (layout.marked) return true;
  if (layout.empty) return empty_too;
  return !layout.error && layout.stranger.empty() && layout.has_entry;
}

bool write_cache_marker(const fs::path& folder) {
  const fs::path partial = folder / cache_partial_name();
  const std::string marker = std::string(kTagSignature) + std::string(kMarkerLine) + "\n" + std::string(kMarkerHint);
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size());
  if (!write_file(partial, text)) {
    (void)remove_file(partial);
    return false;
  }
  if (!rename_replacing(partial, folder / kCacheMarkerName)) {
    (void)remove_file(partial);
    return false;
  }
  return true;
}

}  // namespace twpack
