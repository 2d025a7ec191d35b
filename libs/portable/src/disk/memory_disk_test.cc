/*
 * Checks the rules of the in-memory disk: what a hold blocks, how links and hard links behave, how
 * writes and whole runs fail, and how names compare. Each test lays out entries by full path,
 * opens a base folder through the seam, acts on it by entry name, and judges by error codes and a
 * snapshot. Snapshots take full paths, so they also show whether anything outside the base
 * changed. The disk is declared first in each test and so outlives the folders and files opened
 * from it.
 */
#include "disk/memory_disk.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace portable::disk {
namespace {

using platform::SystemPath;

// Borrows the text's bytes without copying; a literal's closing zero is not among them.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<Folder> open(MemoryDisk& disk, std::u16string path) {
  auto folder = disk.open_base(SystemPath::extended(std::move(path)));
  EXPECT_TRUE(folder.ok());
  return folder ? std::move(folder).value() : nullptr;
}

// 0 stands for success and also for a failure without a system code, so only a comparison with a
// nonzero code is conclusive.
std::uint32_t code_of(const Status& status) { return status.ok() ? 0 : status.failure().os_code().value_or(0); }

TEST(MemoryDisk, AHeldFolderCannotBeSwappedButAFolderNotHeldCanAndIsNeverEntered) {
  MemoryDisk disk;
  disk.add_folder("C:\\base\\sub");
  disk.add_file("C:\\outside\\victim", "theirs");
  auto base = open(disk, u"C:\\base");
  {
    // Held only until the block ends; `base` stays held throughout, which does not hinder the
    // later swap of its child.
    auto sub = base->open_folder("sub", false);
    ASSERT_TRUE(sub.ok());
    EXPECT_FALSE(disk.swap_for_link("C:\\base\\sub", "C:\\outside"));
    ASSERT_TRUE((*sub)->create_file("a").ok());
  }
  EXPECT_TRUE(disk.swap_for_link("C:\\base\\sub", "C:\\outside"));
  // Asks for creation, under another case: the link must still be found, and neither entered nor
  // replaced by a new folder.
  const auto entered = base->open_folder("SUB", true);
  ASSERT_FALSE(entered.ok());
  EXPECT_EQ(entered.failure().os_code(), error::kReparsePoint);
  EXPECT_EQ(disk.snapshot("C:\\outside"), (std::map<std::string, std::string>{{"C:\\outside\\victim", "file theirs"}}));
}

TEST(MemoryDisk, AWriteThroughAHardLinkShowsAtEveryNameAndMakeWritableRefusesIt) {
  MemoryDisk disk;
  disk.add_file("C:\\outside\\victim", "theirs", true);
  disk.add_hard_link("C:\\base\\a", "C:\\outside\\victim");
  auto base = open(disk, u"C:\\base");
  const auto facts = base->inspect("a");
  ASSERT_TRUE(facts.ok());
  EXPECT_EQ(facts->link_count, 2U);
  EXPECT_TRUE(facts->read_only);
  // Read-only belongs to the file, not to one name: clearing it through `a` would change the
  // outside file too.
  EXPECT_EQ(code_of(base->make_writable("a")), error::kAccessDenied);
  EXPECT_EQ(code_of(base->remove("a")), error::kAccessDenied);
  EXPECT_EQ(disk.snapshot("C:\\outside").at("C:\\outside\\victim"), "file theirs read-only names=2");
}

TEST(MemoryDisk, RenameReplacesALinkItselfAndRemoveTakesTheLinkNotItsTarget) {
  MemoryDisk disk;
  disk.add_file("C:\\outside\\victim", "theirs");
  disk.add_link("C:\\base\\a", "C:\\outside\\victim");
  disk.add_link("C:\\base\\b", "C:\\outside\\victim");
  auto base = open(disk, u"C:\\base");
  auto made = base->create_file("new");
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->write(bytes_of("ours")).ok());
  EXPECT_EQ(code_of(base->rename("new", "a", false)), error::kAlreadyExists);
  // Had the rename followed the link, the victim would now read "ours".
  ASSERT_TRUE(base->rename("new", "a", true).ok());
  ASSERT_TRUE(base->remove("b").ok());
  EXPECT_EQ(disk.snapshot(), (std::map<std::string, std::string>{{"C:", "folder"},
                                                                 {"C:\\base", "folder"},
                                                                 {"C:\\base\\a", "file ours"},
                                                                 {"C:\\outside", "folder"},
                                                                 {"C:\\outside\\victim", "file theirs"}}));
}

TEST(MemoryDisk, AFullDiskWritesWhatFitsAndAFailedWriteNothing) {
  MemoryDisk disk;
  disk.add_folder("C:\\base");
  disk.set_capacity(6);
  disk.fail_write_at(1);
  auto base = open(disk, u"C:\\base");
  auto file = base->create_file("a");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(code_of((*file)->write(bytes_of("abc"))), error::kAccessDenied);
  EXPECT_TRUE((*file)->write(bytes_of("abcd")).ok());
  // Four of the six bytes are used, so "ef" fits and "gh" is lost; the refused first write used no
  // room.
  EXPECT_EQ(code_of((*file)->write(bytes_of("efgh"))), error::kDiskFull);
  EXPECT_EQ(disk.snapshot("C:\\base").at("C:\\base\\a"), "file abcdef");
  // Removing the file gives its room back.
  file->reset();
  ASSERT_TRUE(base->remove("a").ok());
  auto again = base->create_file("b");
  ASSERT_TRUE(again.ok());
  // Exactly the capacity: this fits only if all six bytes came back.
  EXPECT_TRUE((*again)->write(bytes_of("123456")).ok());
}

TEST(MemoryDisk, AKilledRunChangesNothingFromItsCallOn) {
  MemoryDisk disk;
  disk.add_folder("C:\\base");
  std::vector<std::string> seen;
  disk.before_call = [&](std::uint64_t, std::string_view what) { seen.emplace_back(what); };
  auto base = open(disk, u"C:\\base");
  // Opening the base was call 1, so the kill falls on call 3: create_file (2) still works, remove
  // (3) and all after it fail.
  disk.kill_at(disk.calls() + 2);
  EXPECT_TRUE(base->create_file("a").ok());
  EXPECT_EQ(code_of(base->remove("a")), error::kOperationAborted);
  EXPECT_FALSE(base->create_file("b").ok());
  EXPECT_TRUE(disk.killed());
  EXPECT_EQ(seen.at(1), "create_file C:\\base\\a");
  EXPECT_EQ(disk.snapshot("C:\\base"), (std::map<std::string, std::string>{{"C:\\base\\a", "file "}}));
}

TEST(MemoryDisk, TheBasePathFollowsLinksAndNamesCompareWithoutCase) {
  MemoryDisk disk;
  disk.add_folder("D:\\real\\Data");
  disk.add_link("C:\\Users\\me", "D:\\real");
  // Resolves through the link to D:\real\Data, where the new file must then appear.
  auto base = open(disk, u"c:\\users\\ME\\data");
  auto listed = base->list();
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  ASSERT_TRUE(base->create_file("Name").ok());
  const auto twice = base->create_file("NAME");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.failure().os_code(), error::kFileExists);
  // The map's keys compare exactly, so this also shows that the first spelling is kept.
  EXPECT_EQ(disk.snapshot("D:\\real").count("D:\\real\\Data\\Name"), 1U);
}

}  // namespace
}  // namespace portable::disk
