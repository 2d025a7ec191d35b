#include "extraction/leftovers.h"

#include <string>

#include "disk/remove_tree.h"
#include "text/unicode.h"

namespace portable::extraction {
namespace {

struct Sweep {
  const std::function<bool(std::uint32_t)>& is_running;
  const std::function<bool()>& before_change;
  bool allowed = false;
  bool refused = false;
  std::size_t removed = 0;

  void in(disk::Folder& folder, int depth) {
    const auto entries = folder.list();
    if (!entries) return;
    for (const disk::Entry& entry : *entries) {
      if (refused) return;
      if (entry.kind == disk::EntryKind::kFolder) {
        if (depth >= disk::kDeepestRemoval) continue;
        if (auto below = folder.open_folder(entry.name, false)) in(**below, depth + 1);
        continue;
      }
      if (entry.kind != disk::EntryKind::kFile) continue;
      const auto process = leftover_process(entry.name);
      if (!process || is_running(*process)) continue;
      if (!allowed) {
        if (!before_change()) {
          refused = true;
          return;
        }
        allowed = true;
      }
      if (folder.remove(entry.name)) ++removed;
    }
  }
};

}  // namespace

std::optional<std::uint32_t> leftover_process(std::string_view name) noexcept {
  if (name.size() < 3 || !text::equals_ignoring_ascii_case(name.substr(0, 3), "~tw")) return std::nullopt;
  if (name.size() < 4 || !text::equals_ignoring_ascii_case(name.substr(name.size() - 4), ".tmp")) return std::nullopt;
  const std::string_view middle = name.substr(3, name.size() - 7);
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return std::nullopt;
  std::uint64_t process = 0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i == dash) continue;
    const char c = middle[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < dash) {
      process = process * 10 + static_cast<std::uint64_t>(c - '0');
      if (process > UINT32_MAX) return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(process);
}

std::size_t remove_leftovers(disk::Folder& folder, const std::function<bool(std::uint32_t)>& is_running,
                             const std::function<bool()>& before_change) {
  Sweep sweep{is_running, before_change};
  sweep.in(folder, 0);
  return sweep.removed;
}

}  // namespace portable::extraction
