/*
 * Keeps a tree of nodes in memory that behaves like a Windows volume, with read-only files, links,
 * hard links, sharing conflicts, a capacity and runs that stop at a chosen call. An opened base
 * folder hands out child folders and files that share the tree's nodes, and their operations
 * answer with Win32 codes chosen from a node's state. Each operation that can fail first passes
 * one gate on the disk, which counts it, runs the test's hook and may fail it; names are looked up
 * only after that. The functions that set or show a scene work on the same nodes by full path and
 * skip the gate. Folders and files refer to the disk, so it must outlive their use.
 */
#include "disk/memory_disk.h"

#include <algorithm>
#include <vector>

#include "text/utf.h"

namespace portable::disk {

// Entries point to nodes by shared pointer, so the names of a hard-linked file share its content,
// read-only bit and lock, and a file already open can still be read after its name is removed.
struct MemoryDisk::Node {
  EntryKind kind = EntryKind::kFolder;
  std::string content;  // a file's
  bool read_only = false;
  std::string target;  // a link's
  // Raised by add_hard_link and lowered by drop; folders and links stay at 1. Above 1,
  // make_writable refuses the file.
  std::uint32_t names = 1;
  int holders = 0;      // held folders open on it
  bool locked = false;  // a file someone holds open without sharing (hold_file)
  struct Child {
    std::string name;  // as made
    std::shared_ptr<Node> node;
  };
  std::map<std::string, Child> children;  // by key (ASCII lower case)
};

namespace {

using Node = MemoryDisk::Node;

// Folds A to Z only, so "~TW12-3.TMP" and "~tw12-3.tmp" are one entry while names that differ in
// the case of a non-ASCII letter stay apart. Every lookup in a children map must go through this
// key.
std::string key_of(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::vector<std::string> components_of(std::string_view path) {
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.emplace_back(path.substr(start, end - start));
    // At the last component `end` is the path's size, so `start` becomes one more than that and
    // the loop ends.
    start = end + 1;
  }
  return components;
}

Failure failure(std::uint32_t code, std::string_view step, const platform::SystemPath& folder,
                std::string_view name = {}) {
  std::string context = std::string(step) + " " + folder.text();
  if (!name.empty()) context += "\\" + std::string(name);
  return Failure::os_error(code, std::move(context));
}

}  // namespace

class MemoryFile final : public File {
 public:
  MemoryFile(MemoryDisk& disk, std::shared_ptr<Node> node, std::string path)
      : disk_(disk), node_(std::move(node)), path_(std::move(path)) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (Status entered = disk_.enter("read " + path_); !entered) return entered.failure();
    // The inner min keeps the subtraction from wrapping below zero. With 10 bytes of content,
    // position 8 and a buffer of 4, the count is 2, and the next read gives 0.
    const std::size_t count =
        std::min(buffer.size(), node_->content.size() - std::min(position_, node_->content.size()));
    std::copy_n(node_->content.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return count;
  }

  Status write(std::span<const std::uint8_t> bytes) override {
    if (Status entered = disk_.enter("write " + path_); !entered) return entered;
    std::uint64_t size = bytes.size();
    // `size` goes in by reference and comes back cut to what may be written. The failure is kept
    // until that part is stored, so a full disk leaves a partly written file.
    Status admitted = disk_.admit_write(size);
    // std::string::replace throws when it starts past the end, so the content must reach the
    // position first.
    node_->content.resize(std::max(node_->content.size(), position_));
    // Overwrites what stands at the position and appends the rest. In 6 bytes at position 4,
    // writing 5 replaces 2 and adds 3, giving 9.
    node_->content.replace(position_, std::min<std::size_t>(size, node_->content.size() - position_),
                           reinterpret_cast<const char*>(bytes.data()), size);
    position_ += size;
    // Both failures of admit_write carry a code, so the dereference holds; the error is built anew
    // to name the step and the file.
    if (!admitted) return Failure::os_error(*admitted.failure().os_code(), "WriteFile " + path_);
    return {};
  }

  Result<std::uint64_t> size() override {
    if (Status entered = disk_.enter("size " + path_); !entered) return entered.failure();
    return std::uint64_t{node_->content.size()};
  }

 private:
  MemoryDisk& disk_;
  std::shared_ptr<Node> node_;
  std::string path_;
  std::size_t position_ = 0;
};

class MemoryFolder final : public Folder {
 public:
  MemoryFolder(MemoryDisk& disk, std::shared_ptr<Node> node, platform::SystemPath path)
      : disk_(disk), node_(std::move(node)), path_(std::move(path)) {
    // The count on the node stands for a handle without delete sharing: while it is above 0,
    // rename, remove and swap_for_link refuse the folder. Copying is deleted because a copy would
    // lower the count without having raised it.
    ++node_->holders;
  }
  ~MemoryFolder() override { --node_->holders; }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  const platform::SystemPath& path() const noexcept override { return path_; }

  Result<std::unique_ptr<Folder>> open_folder(std::string_view name, bool create) override {
    if (Status entered = enter("open_folder", name); !entered) return entered.failure();
    auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) {
      if (!create) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
      auto made = std::make_shared<Node>();
      // The made node is a folder by Node's default kind, so it passes both checks below.
      found = node_->children.emplace(key_of(name), Node::Child{std::string(name), made}).first;
    }
    const Node& child = *found->second.node;
    if (child.kind == EntryKind::kLink) return failure(error::kReparsePoint, "NtCreateFile", path_, name);
    if (child.kind != EntryKind::kFolder) return failure(error::kDirectory, "NtCreateFile", path_, name);
    // The path takes the name as the entry was made, not as the caller spelled it: asking for
    // "OLD" where "old" stands gives a path ending in "old".
    return std::unique_ptr<Folder>(
        std::make_unique<MemoryFolder>(disk_, found->second.node, platform::join(path_, found->second.name)));
  }

  // The order is that of the lower-case keys, so "B" comes after "a". The entries are copies, so a
  // caller can remove names while going through them.
  Result<std::vector<Entry>> list() override {
    if (Status entered = enter("list", {}); !entered) return entered.failure();
    std::vector<Entry> entries;
    for (const auto& [key, child] : node_->children) entries.push_back({child.name, child.node->kind});
    return entries;
  }

  Result<EntryFacts> inspect(std::string_view name) override {
    if (Status entered = enter("inspect", name); !entered) return entered.failure();
    const auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
    const Node& child = *found->second.node;
    EntryFacts facts;
    facts.kind = child.kind;
    facts.read_only = child.read_only;
    facts.link_count = child.kind == EntryKind::kFile ? child.names : 1;
    facts.size = child.kind == EntryKind::kFile ? child.content.size() : 0;
    return facts;
  }

  Result<std::unique_ptr<File>> open_file(std::string_view name) override {
    if (Status entered = enter("open_file", name); !entered) return entered.failure();
    const auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
    if (found->second.node->kind == EntryKind::kLink) return failure(error::kReparsePoint, "NtCreateFile", path_, name);
    if (found->second.node->kind == EntryKind::kFolder) return failure(error::kDirectory, "NtCreateFile", path_, name);
    if (found->second.node->locked) return failure(error::kSharingViolation, "NtCreateFile", path_, name);
    return std::unique_ptr<File>(
        std::make_unique<MemoryFile>(disk_, found->second.node, platform::join(path_, name).text()));
  }

  Result<std::unique_ptr<File>> open_file_by_path(std::string_view relative) override {
    const std::string path = path_.text() + "\\" + std::string(relative);
    if (Status entered = disk_.enter("open_file_by_path " + path); !entered) return entered.failure();
    const std::shared_ptr<Node> node = disk_.resolve(path, true);
    if (!node) return failure(error::kFileNotFound, "CreateFileW", path_, relative);
    // An open by path answers a folder with kAccessDenied, where open_file, which asks for a file
    // by handle, answers kDirectory.
    if (node->kind != EntryKind::kFile) return failure(error::kAccessDenied, "CreateFileW", path_, relative);
    if (node->locked) return failure(error::kSharingViolation, "CreateFileW", path_, relative);
    return std::unique_ptr<File>(std::make_unique<MemoryFile>(disk_, node, path));
  }

  Status check_writable(std::string_view name) override {
    if (Status entered = enter("check_writable", name); !entered) return entered;
    const auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
    const Node& child = *found->second.node;
    if (child.kind == EntryKind::kLink) return failure(error::kReparsePoint, "NtCreateFile", path_, name);
    // The lock is tested before the read-only bit, so a file that is both held and read-only
    // reports kSharingViolation.
    if (child.locked) return failure(error::kSharingViolation, "NtCreateFile", path_, name);
    if (child.kind == EntryKind::kFolder || child.read_only) {
      return failure(error::kAccessDenied, "NtCreateFile", path_, name);
    }
    return {};
  }

  Result<std::unique_ptr<File>> create_file(std::string_view name) override {
    if (Status entered = enter("create_file", name); !entered) return entered.failure();
    // The key is looked up whatever the entry's kind, so a link blocks the name too and is never
    // written through.
    if (node_->children.contains(key_of(name))) return failure(error::kFileExists, "NtCreateFile", path_, name);
    auto made = std::make_shared<Node>();
    made->kind = EntryKind::kFile;
    node_->children.emplace(key_of(name), Node::Child{std::string(name), made});
    return std::unique_ptr<File>(std::make_unique<MemoryFile>(disk_, made, platform::join(path_, name).text()));
  }

  Status rename(std::string_view from, std::string_view to, bool replace) override {
    if (Status entered = enter("rename", std::string(from) + " -> " + std::string(to)); !entered) return entered;
    const auto source = node_->children.find(key_of(from));
    if (source == node_->children.end()) return failure(error::kFileNotFound, "NtSetInformationFile", path_, from);
    // A held folder or a locked file cannot lose its name; this is tested before anything at `to`
    // is touched.
    if (source->second.node->holders > 0 || source->second.node->locked) {
      return failure(error::kAccessDenied, "NtSetInformationFile", path_, from);
    }
    const auto standing = node_->children.find(key_of(to));
    // When both names have the same key, as from "old" to "OLD", the entry found at `to` is the
    // source itself. That is a change of case, not a collision, and dropping it would lose the
    // file.
    if (standing != node_->children.end() && standing != source) {
      const Node& replaced = *standing->second.node;
      if (!replace) return failure(error::kAlreadyExists, "NtSetInformationFile", path_, to);
      // Windows replaces a file or a link, never a folder, nor a read-only
      // file unless asked in the newer form.
      if (replaced.kind == EntryKind::kFolder || (replaced.read_only && !disk_.rename_replaces_read_only_) ||
          replaced.locked) {
        return failure(error::kAccessDenied, "NtSetInformationFile", path_, to);
      }
      // Erasing from a std::map leaves other iterators valid, so `source` can still be used below.
      drop(standing);
    }
    Node::Child moved{std::string(to), source->second.node};
    // The old key must go before the new one is set: in a change of case the two are equal, and
    // erasing last would delete the renamed entry. `moved` keeps the node alive in between.
    node_->children.erase(key_of(from));
    node_->children[key_of(to)] = std::move(moved);
    return {};
  }

  Status remove(std::string_view name) override {
    if (Status entered = enter("remove", name); !entered) return entered;
    const auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
    const Node& child = *found->second.node;
    if (child.holders > 0 || child.locked) return failure(error::kSharingViolation, "NtCreateFile", path_, name);
    if (child.kind == EntryKind::kFile && child.read_only) {
      return failure(error::kAccessDenied, "NtCreateFile", path_, name);
    }
    if (child.kind == EntryKind::kFolder && !child.children.empty()) {
      return failure(error::kDirectoryNotEmpty, "NtSetInformationFile", path_, name);
    }
    drop(found);
    return {};
  }

  Status make_writable(std::string_view name) override {
    if (Status entered = enter("make_writable", name); !entered) return entered;
    const auto found = node_->children.find(key_of(name));
    if (found == node_->children.end()) return failure(error::kFileNotFound, "NtCreateFile", path_, name);
    Node& child = *found->second.node;
    // The bit lives on the shared node, so clearing it through one name would change the file
    // under its other names.
    if (child.kind != EntryKind::kFile || child.names > 1) {
      return failure(error::kAccessDenied, "SetFileInformationByHandle", path_, name);
    }
    child.read_only = false;
    return {};
  }

 private:
  // Must come first in each operation: the hook it runs may change this folder's entries, so
  // nothing looked up earlier could be relied on.
  Status enter(std::string_view step, std::string_view name) {
    std::string what = std::string(step) + " " + path_.text();
    if (!name.empty()) what += "\\" + std::string(name);
    return disk_.enter(what);
  }

  // Takes the name away; the file's bytes go with its last name.
  void drop(std::map<std::string, Node::Child>::iterator child) {
    Node& node = *child->second.node;
    // The bytes are handed back only with the last name: removing one of two names lowers the
    // count to 1 and frees nothing. This must precede the erase, which may destroy the node.
    if (node.kind == EntryKind::kFile && --node.names == 0) disk_.released(node.content.size());
    node_->children.erase(child);
  }

  MemoryDisk& disk_;
  std::shared_ptr<Node> node_;
  platform::SystemPath path_;
};

MemoryDisk::MemoryDisk() : root_(std::make_shared<Node>()) {}
MemoryDisk::~MemoryDisk() = default;

// Calls are numbered from 1. The hook runs before the kill is tested, so a change planned for the
// very call that is killed still happens, while the operation itself does nothing.
Status MemoryDisk::enter(std::string_view what) {
  ++calls_;
  if (before_call) before_call(calls_, what);
  if (killed()) return Failure::os_error(error::kOperationAborted, std::string(what));
  return {};
}

// Cuts `size` to the room left and counts that as used. With capacity 10 and 7 used, a write of 5
// is cut to 3, used becomes 10 and kDiskFull is returned.
Status MemoryDisk::admit_write(std::uint64_t& size) {
  ++writes_;
  if (writes_ == fail_write_at_) {
    size = 0;
    return Failure::os_error(error::kAccessDenied);
  }
  // add_file counts bytes without looking at the capacity, so used_ can exceed it; the test keeps
  // the unsigned difference from wrapping to a huge room.
  const std::uint64_t room = capacity_ > used_ ? capacity_ - used_ : 0;
  const bool fits = size <= room;
  if (!fits) size = room;
  used_ += size;
  if (!fits) return Failure::os_error(error::kDiskFull);
  return {};
}

// Walks from the root with the components still to visit on a stack, next one last. Gives null
// when a name is missing or something that is no folder stands on the way.
std::shared_ptr<Node> MemoryDisk::resolve(std::string_view path, bool follow_last) const {
  std::vector<std::string> pending = components_of(path);
  std::reverse(pending.begin(), pending.end());
  std::shared_ptr<Node> node = root_;
  for (int links = 0; !pending.empty();) {
    const std::string component = pending.back();
    pending.pop_back();
    if (node->kind != EntryKind::kFolder) return nullptr;
    const auto found = node->children.find(key_of(component));
    if (found == node->children.end()) return nullptr;
    node = found->second.node;
    // A link in the middle is followed in any case; one at the end only with `follow_last`, else
    // the link's own node is returned.
    if (node->kind == EntryKind::kLink && (follow_last || !pending.empty())) {
      // Ends a ring of links, which would otherwise be walked forever; the 41st link gives null.
      if (++links > 40) return nullptr;
      std::vector<std::string> target = components_of(node->target);
      // The target is put before what is left and the walk restarts at the root, so targets are
      // full paths. With C:\base\l leading to C:\outside, C:\base\l\x goes on as C:, outside, x.
      pending.insert(pending.end(), target.rbegin(), target.rend());
      node = root_;
    }
  }
  return node;
}

std::shared_ptr<Node> MemoryDisk::parent_for(std::string_view path, std::string& name) {
  std::vector<std::string> components = components_of(path);
  name = components.empty() ? std::string() : components.back();
  std::shared_ptr<Node> node = root_;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    auto& child = node->children[key_of(components[i])];
    // Missing folders are made, and a file or link on the way is replaced by an empty folder, so
    // building a scene never goes through a link.
    if (!child.node || child.node->kind != EntryKind::kFolder) child = {components[i], std::make_shared<Node>()};
    node = child.node;
  }
  return node;
}

Result<std::unique_ptr<Folder>> MemoryDisk::open_base(const platform::SystemPath& path) {
  const std::string text = text::utf16_to_utf8_lossy(path.system());
  if (Status entered = enter("open_base " + text); !entered) return entered.failure();
  const std::shared_ptr<Node> node = resolve(text, true);
  if (!node) return Failure::os_error(error::kPathNotFound, "NtCreateFile " + path.text());
  if (node->kind != EntryKind::kFolder) return Failure::os_error(error::kDirectory, "NtCreateFile " + path.text());
  return std::unique_ptr<Folder>(std::make_unique<MemoryFolder>(*this, node, path));
}

void MemoryDisk::add_folder(std::string_view path) {
  std::string name;
  const std::shared_ptr<Node> parent = parent_for(path, name);
  auto& child = parent->children[key_of(name)];
  // A folder already there keeps its entries.
  if (!child.node || child.node->kind != EntryKind::kFolder) child = {name, std::make_shared<Node>()};
}

void MemoryDisk::add_file(std::string_view path, std::string_view content, bool read_only) {
  std::string name;
  const std::shared_ptr<Node> parent = parent_for(path, name);
  auto made = std::make_shared<Node>();
  made->kind = EntryKind::kFile;
  made->content = content;
  made->read_only = read_only;
  used_ += content.size();
  parent->children[key_of(name)] = {name, made};
}

void MemoryDisk::add_link(std::string_view path, std::string_view target) {
  std::string name;
  const std::shared_ptr<Node> parent = parent_for(path, name);
  auto made = std::make_shared<Node>();
  made->kind = EntryKind::kLink;
  made->target = target;
  parent->children[key_of(name)] = {name, made};
}

void MemoryDisk::add_hard_link(std::string_view path, std::string_view existing) {
  // Resolved before the parent is made, and a link at the end is not followed. If no file is found
  // there, nothing is added.
  const std::shared_ptr<Node> file = resolve(existing, false);
  if (!file || file->kind != EntryKind::kFile) return;
  std::string name;
  const std::shared_ptr<Node> parent = parent_for(path, name);
  ++file->names;
  parent->children[key_of(name)] = {name, file};
}

void MemoryDisk::hold_file(std::string_view path) {
  // The lock sits on the node, so a file held by one name is held by all of them.
  if (const std::shared_ptr<Node> file = resolve(path, false); file && file->kind == EntryKind::kFile) {
    file->locked = true;
  }
}

void MemoryDisk::release_file(std::string_view path) {
  if (const std::shared_ptr<Node> file = resolve(path, false)) file->locked = false;
}

bool MemoryDisk::swap_for_link(std::string_view path, std::string_view target) {
  std::vector<std::string> components = components_of(path);
  if (components.empty()) return false;
  const std::string name = components.back();
  components.pop_back();
  // The way there is taken as it stands, no link followed: the swap is
  // made where `path` names, never through a link elsewhere.
  std::shared_ptr<Node> parent = root_;
  for (const std::string& component : components) {
    const auto step = parent->children.find(key_of(component));
    if (step == parent->children.end() || step->second.node->kind != EntryKind::kFolder) return false;
    parent = step->second.node;
  }
  const auto found = parent->children.find(key_of(name));
  // A held folder cannot be swapped, as its handle would forbid it on a real disk; the false tells
  // the caller that nothing changed.
  if (found == parent->children.end() || found->second.node->holders > 0) return false;
  // What the swap moved away is gone from the folder's view; its bytes
  // stay counted, as a file moved elsewhere on the volume would.
  auto link = std::make_shared<Node>();
  link->kind = EntryKind::kLink;
  link->target = target;
  found->second.node = link;
  return true;
}

// Gives the entries below the folder, not the folder itself, keyed by full path. Links are shown
// by their target and not entered, so what lies behind them is left out and a ring of links cannot
// trap the walk.
std::map<std::string, std::string> MemoryDisk::snapshot(std::string_view below) const {
  std::map<std::string, std::string> entries;
  const std::function<void(const Node&, const std::string&)> walk = [&](const Node& folder, const std::string& path) {
    for (const auto& [key, child] : folder.children) {
      const std::string child_path = path.empty() ? child.name : path + "\\" + child.name;
      const Node& node = *child.node;
      switch (node.kind) {
        case EntryKind::kFolder:
          entries[child_path] = "folder";
          walk(node, child_path);
          break;
        case EntryKind::kLink:
          entries[child_path] = "link -> " + node.target;
          break;
        case EntryKind::kFile: {
          std::string shown = "file " + node.content;
          if (node.read_only) shown += " read-only";
          // The count comes last and only above 1, so a caller can cut the text at " names=" to
          // compare content and the read-only bit alone.
          if (node.names > 1) shown += " names=" + std::to_string(node.names);
          entries[child_path] = std::move(shown);
          break;
        }
      }
    }
  };
  std::string start;
  for (const std::string& component : components_of(below)) start += (start.empty() ? "" : "\\") + component;
  const std::shared_ptr<Node> from = start.empty() ? root_ : resolve(start, false);
  // A missing folder, a file or a link at `below` gives an empty map, the same as an empty folder.
  if (from && from->kind == EntryKind::kFolder) walk(*from, start);
  return entries;
}

}  // namespace portable::disk
