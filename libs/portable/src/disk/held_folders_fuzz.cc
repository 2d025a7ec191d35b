// Fuzz target: the removals over held folders (another build's folder, the
// leftovers of killed starts, a stale folder) on a random disk, with a
// folder swapped for a link at a random call and the run killed at another.
// Whatever happens, nothing outside the base folder changes.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/memory_disk.h"
#include "disk/remove_tree.h"
#include "extraction/leftovers.h"
#include "extraction/other_build.h"

namespace {

using portable::disk::MemoryDisk;

// Reads the input a byte at a time; zeros once it is used up.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// The names the disk is built of: few, so that they meet.
const char* const kNames[] = {"a", "B", "meta.toml", "~tw8-1.tmp", "~TW12-3.TMP", "sub", "x.dll", "old"};

std::string pick_folder(Bytes& bytes, const std::vector<std::string>& folders) {
  return folders[bytes.next() % folders.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace portable;
  Bytes bytes{data, size};
  MemoryDisk disk;
  disk.add_file("C:\\outside\\victim", "theirs", true);
  disk.add_file("C:\\outside\\meta.toml", "timestamp = 31\n");
  disk.add_folder("C:\\base\\old");
  std::vector<std::string> folders = {"C:\\base\\old"};
  const std::vector<std::string> outside = {"C:\\outside", "C:\\outside\\victim", "C:\\outside\\meta.toml"};
  for (int step = 0, steps = bytes.next() % 24; step < steps; ++step) {
    const std::uint8_t what = bytes.next();
    const std::string path = pick_folder(bytes, folders) + "\\" + kNames[bytes.next() % std::size(kNames)];
    switch (what % 5) {
      case 0:
        disk.add_folder(path);
        if (folders.size() < 8) folders.push_back(path);
        break;
      case 1:
        disk.add_file(path, (what & 8) != 0 ? "timestamp = 31\n" : "ours", (what & 16) != 0);
        break;
      case 2:
        disk.add_link(path, outside[bytes.next() % outside.size()]);
        break;
      case 3:
        disk.add_hard_link(path, (what & 8) != 0 ? "C:\\outside\\victim" : "C:\\outside\\meta.toml");
        break;
      default:
        break;
    }
  }
  const std::uint64_t swap_at = bytes.next();
  const std::string swapped = pick_folder(bytes, folders);
  const std::uint64_t kill_at = bytes.next();
  disk.set_capacity(std::uint64_t{bytes.next()} * 4);
  const auto before = disk.snapshot("C:\\outside");

  disk.before_call = [&](std::uint64_t call, std::string_view) {
    if (call == swap_at) (void)disk.swap_for_link(swapped, "C:\\outside");
  };
  if (kill_at != 0) disk.kill_at(kill_at);
  auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base"));
  if (!base) return 0;
  switch (bytes.next() % 3) {
    case 0:
      (void)extraction::remove_other_build(**base, "old", 31);
      break;
    case 1:
      (void)extraction::remove_leftovers(
          **base, [](std::uint32_t process) { return process == 12; }, [] { return true; });
      break;
    default:
      (void)disk::remove_tree(**base, "old");
      break;
  }
  base = Failure::message("closed");
  // The outside's files may have gained or lost names of ours (hard links
  // below the base folder), but neither content nor attributes changed, and
  // nothing there was added or removed.
  auto after = disk.snapshot("C:\\outside");
  if (after.size() != before.size()) __builtin_trap();
  for (const auto& [path, shown] : before) {
    const auto found = after.find(path);
    if (found == after.end()) __builtin_trap();
    const std::string was = shown.substr(0, shown.find(" names="));
    const std::string is = found->second.substr(0, found->second.find(" names="));
    if (was != is) __builtin_trap();
  }
  return 0;
}
