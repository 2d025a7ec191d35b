#include "extraction/other_build.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "disk/memory_disk.h"

namespace portable::extraction {
namespace {

using Snapshot = std::map<std::string, std::string>;

constexpr const char* kFolder = "C:\\base\\meadowlarkbridge_app_1f";

std::unique_ptr<disk::Folder> open_base(disk::MemoryDisk& disk) {
  auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base"));
  EXPECT_TRUE(base.ok());
  return base ? std::move(base).value() : nullptr;
}

void fill(disk::MemoryDisk& disk) {
  disk.add_file(std::string(kFolder) + "\\app.exe", "program");
  disk.add_file(std::string(kFolder) + "\\sub\\data.bin", "data");
}

TEST(OtherBuild, OnlyAFolderWithTheMarkOfItsStampIsRemoved) {
  struct Case {
    const char* label;
    std::function<void(disk::MemoryDisk&)> mark;
    bool removed;
  };
  const Case cases[] = {
      {"the stamp file of its stamp",
       [](auto& d) { d.add_file(std::string(kFolder) + "\\meta.toml", "timestamp = 31\n"); }, true},
      {"the stamp file of a silent run",
       [](auto& d) { d.add_file(std::string(kFolder) + "\\meta.toml", "timestamp = 0\nfile = .\\x\n"); }, true},
      {"no stamp file (the user's own folder)", [](auto&) {}, false},
      {"another stamp", [](auto& d) { d.add_file(std::string(kFolder) + "\\meta.toml", "timestamp = 32\n"); }, false},
      {"a stamp file that is no stamp", [](auto& d) { d.add_file(std::string(kFolder) + "\\meta.toml", "[user]\n"); },
       false},
      {"a link as the stamp file",
       [](auto& d) {
         d.add_file("C:\\outside\\meta.toml", "timestamp = 31\n");
         d.add_link(std::string(kFolder) + "\\meta.toml", "C:\\outside\\meta.toml");
       },
       false},
      {"a folder as the stamp file", [](auto& d) { d.add_folder(std::string(kFolder) + "\\meta.toml"); }, false},
  };
  for (const Case& c : cases) {
    disk::MemoryDisk disk;
    fill(disk);
    c.mark(disk);
    const Snapshot before = disk.snapshot("C:\\base");
    auto base = open_base(disk);
    EXPECT_EQ(remove_other_build(*base, "meadowlarkbridge_app_1f", 31), c.removed) << c.label;
    if (c.removed) {
      EXPECT_EQ(disk.snapshot("C:\\base"), Snapshot{}) << c.label;
    } else {
      EXPECT_EQ(disk.snapshot("C:\\base"), before) << c.label;
    }
  }
}

// Killed at any call, or with a file that cannot go: what stays of the
// folder still carries the mark, so a later start removes the rest; and no
// swap of a folder below for a link takes anything outside.
TEST(OtherBuild, ARemovalCutShortKeepsTheMarkAndNoSwapReachesOutside) {
  const auto build = [](disk::MemoryDisk& disk) {
    fill(disk);
    disk.add_file(std::string(kFolder) + "\\meta.toml", "timestamp = 31\n");
    disk.add_file("C:\\outside\\data.bin", "theirs");
  };
  disk::MemoryDisk probe;
  build(probe);
  {
    auto base = open_base(probe);
    ASSERT_TRUE(remove_other_build(*base, "meadowlarkbridge_app_1f", 31));
  }
  const std::uint64_t calls = probe.calls();
  for (std::uint64_t at = 1; at <= calls; ++at) {
    disk::MemoryDisk disk;
    build(disk);
    const Snapshot outside = disk.snapshot("C:\\outside");
    disk.before_call = [&](std::uint64_t call, std::string_view) {
      if (call == at) (void)disk.swap_for_link(std::string(kFolder) + "\\sub", "C:\\outside");
    };
    disk.kill_at(at + 1);
    auto base = open_base(disk);
    (void)remove_other_build(*base, "meadowlarkbridge_app_1f", 31);
    const Snapshot left = disk.snapshot(kFolder);
    if (!left.empty()) {
      EXPECT_EQ(left.count(std::string(kFolder) + "\\meta.toml"), 1U) << "killed at call " << at + 1;
    }
    EXPECT_EQ(disk.snapshot("C:\\outside"), outside) << "swapped at call " << at;
  }
}

}  // namespace
}  // namespace portable::extraction
