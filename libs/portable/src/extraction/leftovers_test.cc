#include "extraction/leftovers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "disk/memory_disk.h"

namespace portable::extraction {
namespace {

TEST(Leftovers, TheProcessIsReadFromTheNameAndNothingElseIsALeftover) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> process;
  } cases[] = {
      {"~tw123-0.tmp", 123},
      {"~TW4294967295-17.TMP", 4294967295U},
      {"~tw4294967296-1.tmp", {}},
      {"~tw-1.tmp", {}},
      {"~tw12-.tmp", {}},
      {"~tw12.tmp", {}},
      {"~tw1a-2.tmp", {}},
      {"~tw1-2.tmp.txt", {}},
      {"tw1-2.tmp", {}},
      {"~tw1-2-3.tmp", {}},
      {"~tw", {}},
      {"~tw.tmp", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(leftover_process(c.name), c.process) << c.name;
}

TEST(Leftovers, OnlyADeadProcesssFilesGoAndOnlyOnceTheGateAllows) {
  const auto build = [](disk::MemoryDisk& disk) {
    disk.add_file("C:\\dir\\~tw10-1.tmp", "dead");
    disk.add_file("C:\\dir\\sub\\~tw10-2.tmp", "dead");
    disk.add_file("C:\\dir\\~tw20-1.tmp", "running");
    disk.add_file("C:\\dir\\app.exe", "program");
    disk.add_folder("C:\\dir\\~tw10-3.tmp");  // a folder: not the launcher's file
    disk.add_file("C:\\outside\\~tw10-9.tmp", "theirs");
    disk.add_link("C:\\dir\\link", "C:\\outside");
  };
  const auto running = [](std::uint32_t process) { return process == 20; };
  {
    disk::MemoryDisk disk;
    build(disk);
    auto dir = disk.open_base(platform::SystemPath::extended(u"C:\\dir"));
    ASSERT_TRUE(dir.ok());
    int asked = 0;
    EXPECT_EQ(remove_leftovers(**dir, running, [&] { return ++asked > 0; }), 2U);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(disk.snapshot(), (std::map<std::string, std::string>{{"C:", "folder"},
                                                                   {"C:\\dir", "folder"},
                                                                   {"C:\\dir\\app.exe", "file program"},
                                                                   {"C:\\dir\\link", "link -> C:\\outside"},
                                                                   {"C:\\dir\\sub", "folder"},
                                                                   {"C:\\dir\\~tw10-3.tmp", "folder"},
                                                                   {"C:\\dir\\~tw20-1.tmp", "file running"},
                                                                   {"C:\\outside", "folder"},
                                                                   {"C:\\outside\\~tw10-9.tmp", "file theirs"}}));
  }
  {
    disk::MemoryDisk disk;
    build(disk);
    const auto before = disk.snapshot();
    auto dir = disk.open_base(platform::SystemPath::extended(u"C:\\dir"));
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(remove_leftovers(**dir, running, [] { return false; }), 0U);
    EXPECT_EQ(disk.snapshot(), before) << "the gate refused: nothing changes";
  }
}

}  // namespace
}  // namespace portable::extraction
