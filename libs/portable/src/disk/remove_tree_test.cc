#include "disk/remove_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "disk/memory_disk.h"

namespace portable::disk {
namespace {

using Snapshot = std::map<std::string, std::string>;

// A stale folder with files, a nested folder, a read-only file, links to
// the outside (to a folder and to a file) and a hard link of an outside
// read-only file; the outside holds files of the same names.
void build(MemoryDisk& disk) {
  disk.add_file("C:\\outside\\a.txt", "theirs");
  disk.add_file("C:\\outside\\sub\\b.txt", "theirs");
  disk.add_file("C:\\outside\\kept", "theirs", true);
  disk.add_file("C:\\base\\stale\\a.txt", "ours");
  disk.add_file("C:\\base\\stale\\sub\\b.txt", "ours");
  disk.add_file("C:\\base\\stale\\sub\\deeper\\c.txt", "ours", true);
  disk.add_link("C:\\base\\stale\\folder_link", "C:\\outside");
  disk.add_link("C:\\base\\stale\\file_link", "C:\\outside\\a.txt");
  disk.add_hard_link("C:\\base\\stale\\linked", "C:\\outside\\kept");
}

std::unique_ptr<Folder> open_base(MemoryDisk& disk) {
  auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base"));
  EXPECT_TRUE(base.ok());
  return base ? std::move(base).value() : nullptr;
}

TEST(RemoveTree, RemovesWhatIsOursAndNeitherEntersNorChangesWhatIsNot) {
  MemoryDisk disk;
  build(disk);
  const Snapshot outside = disk.snapshot("C:\\outside");
  auto base = open_base(disk);
  const Status removed = remove_tree(*base, "stale");
  // The hard link of a read-only file elsewhere stays, its attributes as
  // they were; all else of ours goes.
  EXPECT_FALSE(removed.ok());
  EXPECT_EQ(disk.snapshot("C:\\base"),
            (Snapshot{{"C:\\base\\stale", "folder"}, {"C:\\base\\stale\\linked", "file theirs read-only names=2"}}));
  EXPECT_EQ(disk.snapshot("C:\\outside"), outside);
}

TEST(RemoveTree, NothingThereIsSuccessAndALinkGoesItself) {
  MemoryDisk disk;
  build(disk);
  disk.add_link("C:\\base\\link", "C:\\outside");
  const Snapshot outside = disk.snapshot("C:\\outside");
  auto base = open_base(disk);
  EXPECT_TRUE(remove_tree(*base, "missing").ok());
  EXPECT_TRUE(remove_tree(*base, "link").ok());
  EXPECT_EQ(disk.snapshot("C:\\base").count("C:\\base\\link"), 0U);
  EXPECT_EQ(disk.snapshot("C:\\outside"), outside);
}

// Whatever folder below is swapped for a link to the outside, at whatever
// call, and wherever the run is killed: nothing outside changes.
TEST(RemoveTree, NoSwapAtAnyCallAndNoKillReachesOutside) {
  MemoryDisk probe;
  build(probe);
  {
    auto base = open_base(probe);
    (void)remove_tree(*base, "stale");
  }
  const std::uint64_t calls = probe.calls();
  ASSERT_GT(calls, 10U);
  for (const char* swapped : {"C:\\base\\stale", "C:\\base\\stale\\sub", "C:\\base\\stale\\sub\\deeper"}) {
    for (std::uint64_t at = 1; at <= calls + 1; ++at) {
      for (const bool kill : {false, true}) {
        MemoryDisk disk;
        build(disk);
        const Snapshot outside = disk.snapshot("C:\\outside");
        disk.before_call = [&](std::uint64_t call, std::string_view) {
          if (call == at) (void)disk.swap_for_link(swapped, "C:\\outside\\sub");
        };
        if (kill) disk.kill_at(at + 1);
        auto base = open_base(disk);
        (void)remove_tree(*base, "stale");
        EXPECT_EQ(disk.snapshot("C:\\outside"), outside)
            << swapped << " swapped at call " << at << (kill ? ", killed" : "");
      }
    }
  }
}

TEST(RemoveTree, EmptyFolderKeepsTheFolder) {
  MemoryDisk disk;
  disk.add_file("C:\\base\\a", "x");
  disk.add_file("C:\\base\\sub\\b", "y");
  auto base = open_base(disk);
  EXPECT_TRUE(empty_folder(*base).ok());
  EXPECT_EQ(disk.snapshot("C:\\base"), Snapshot{});
  EXPECT_EQ(disk.snapshot("C:").count("C:\\base"), 1U);
}

}  // namespace
}  // namespace portable::disk
