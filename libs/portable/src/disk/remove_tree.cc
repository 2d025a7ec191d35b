#include "disk/remove_tree.h"

#include <memory>
#include <utility>

namespace portable::disk {
namespace {

bool has_code(const Failure& failure, std::uint32_t code) { return failure.os_code() == code; }

Status empty_below(Folder& folder, int depth);

// Removes one entry that is no folder (a file or a link): itself, made
// writable first when the system refuses a read-only one.
Status remove_entry(Folder& parent, std::string_view name) {
  Status removed = parent.remove(name);
  if (removed || has_code(removed.failure(), error::kFileNotFound)) return {};
  if (!has_code(removed.failure(), error::kAccessDenied)) return removed;
  const auto facts = parent.inspect(name);
  if (!facts || facts->kind != EntryKind::kFile || !facts->read_only) return removed;
  if (Status writable = parent.make_writable(name); !writable) return removed;
  return parent.remove(name);
}

Status remove_below(Folder& parent, std::string_view name, int depth) {
  auto folder = parent.open_folder(name, false);
  if (!folder) {
    const Failure& failure = folder.failure();
    if (has_code(failure, error::kFileNotFound) || has_code(failure, error::kPathNotFound)) return {};
    // A link, or a file: the entry itself goes.
    if (has_code(failure, error::kReparsePoint) || has_code(failure, error::kDirectory)) {
      return remove_entry(parent, name);
    }
    return failure;
  }
  Status first = depth >= kDeepestRemoval
                     ? Status(Failure::os_error(error::kDirectoryNotEmpty, (*folder)->path().text()))
                     : empty_below(**folder, depth + 1);
  // Let go before the removal: a held folder cannot be removed.
  folder = Failure::message("let go");
  Status removed = parent.remove(name);
  if (first.ok()) first = std::move(removed);
  return first;
}

Status empty_below(Folder& folder, int depth) {
  const auto entries = folder.list();
  if (!entries) return entries.failure();
  Status first;
  for (const Entry& entry : *entries) {
    Status removed =
        entry.kind == EntryKind::kFolder ? remove_below(folder, entry.name, depth) : remove_entry(folder, entry.name);
    if (first.ok()) first = std::move(removed);
  }
  return first;
}

}  // namespace

Status remove_tree(Folder& parent, std::string_view name) { return remove_below(parent, name, 0); }

Status empty_folder(Folder& folder) { return empty_below(folder, 0); }

}  // namespace portable::disk
