#include "extraction/extract_entries.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk/memory_disk.h"
#include "disk/remove_tree.h"
#include "platform/digest.h"
#include "text/hex.h"

namespace portable::extraction {
namespace {

using disk::MemoryDisk;
using Snapshot = std::map<std::string, std::string>;

constexpr const char* kBase = "C:\\base";
constexpr const char* kDir = "C:\\base\\app";
constexpr const char* kOutside = "C:\\outside";

std::string md5_hex(std::string_view content) {
  const auto digest = platform::md5({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  return digest ? text::bytes_to_hex(*digest) : std::string();
}

// A package of files given by name and content; `broken` ones carry a
// payload cut short.
class TestPackage {
 public:
  TestPackage& add(std::string name, std::string_view content, bool broken = false) {
    std::vector<std::uint8_t> payload(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = payload.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      content.size(), reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                      payload.data()));
    payload.resize(broken ? size / 2 : size);
    const std::string& digest = digests_.emplace_back(md5_hex(content));
    const std::vector<std::uint8_t>& stored = payloads_.emplace_back(std::move(payload));
    package_.entries.push_back({std::move(name), digest, stored});
    return *this;
  }
  [[nodiscard]] const package::Package& package() const { return package_; }

 private:
  std::deque<std::string> digests_;
  std::deque<std::vector<std::uint8_t>> payloads_;
  package::Package package_;
};

// The lines, "out: " or "err: " before each; a failure reads as its context
// and code.
class RecordedLines final : public ExtractionReport {
 public:
  void output_line(const std::string& line) override { lines.push_back("out: " + line); }
  void error_line(const std::string& line) override { lines.push_back("err: " + line); }
  std::string failure_text(const Failure& failure) const override {
    const auto code = failure.os_code();
    return code ? failure.text() + " (os error " + std::to_string(*code) + ")" : failure.text();
  }
  std::vector<std::string> lines;
};

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> damaged;
  bool gate_asked = false;
};

// One extraction into C:\base\app; the gate allows unless `allow` is false.
Outcome extract(MemoryDisk& disk, const TestPackage& package, bool allow = true) {
  Outcome run;
  auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base"));
  if (!base) {
    EXPECT_TRUE(disk.killed()) << "the base folder did not open";
    return run;
  }
  package::WriteGate gate([&] {
    run.gate_asked = true;
    return package::PackageVerdict{.damaged = !allow, .all_checked = false};
  });
  RecordedLines report;
  const ExtractionPlace place{
      **base, {"app"}, platform::SystemPath::extended(u"C:\\base\\app"), "~tw7-", [](std::uint32_t process) {
        return process == 7;
      }};
  run.damaged = extract_entries(place, package.package(), gate, report);
  run.lines = std::move(report.lines);
  return run;
}

// The standard package: files at the top, in a folder and deeper.
TestPackage standard_package() {
  TestPackage package;
  package.add(".\\a.txt", "alpha").add(".\\sub\\b.txt", "bravo").add(".\\sub\\deeper\\c.txt", "charlie");
  return package;
}

// What the standard package leaves below C:\base.
Snapshot standard_result() {
  return {{"C:\\base\\app", "folder"},
          {"C:\\base\\app\\a.txt", "file alpha"},
          {"C:\\base\\app\\sub", "folder"},
          {"C:\\base\\app\\sub\\b.txt", "file bravo"},
          {"C:\\base\\app\\sub\\deeper", "folder"},
          {"C:\\base\\app\\sub\\deeper\\c.txt", "file charlie"}};
}

// An outside folder with files of the package's names, one of them
// read-only, for writes a swap would redirect.
void add_outside(MemoryDisk& disk) {
  disk.add_file("C:\\outside\\a.txt", "theirs");
  disk.add_file("C:\\outside\\b.txt", "theirs", true);
  disk.add_file("C:\\outside\\deeper\\c.txt", "theirs");
  disk.add_file("C:\\outside\\sub\\b.txt", "theirs");
}

TEST(ExtractEntries, FreshCurrentAndRepairedFolders) {
  const struct {
    const char* label;
    std::function<void(MemoryDisk&)> prepare;  // after a first, complete extraction
    std::vector<std::string> lines;            // of the second
  } cases[] = {
      {"current",
       [](MemoryDisk&) {},
       {"out: skip .\\a.txt", "out: skip .\\sub\\b.txt", "out: skip .\\sub\\deeper\\c.txt"}},
      {"an edited file",
       [](MemoryDisk& disk) { disk.add_file("C:\\base\\app\\sub\\b.txt", "edited"); },
       {"out: skip .\\a.txt", "out: writing C:\\base\\app\\.\\sub\\b.txt",
        "out: " + md5_hex("bravo") + " -> " + md5_hex("edited"), "out: skip .\\sub\\deeper\\c.txt"}},
      {"a missing file and folder",
       [](MemoryDisk& disk) {
         auto base = disk.open_base(platform::SystemPath::extended(u"C:\\base\\app\\sub"));
         ASSERT_TRUE(base.ok());
         ASSERT_TRUE(disk::remove_tree(**base, "deeper").ok());
       },
       {"out: skip .\\a.txt", "out: skip .\\sub\\b.txt"}},
      {"a read-only file of ours",
       [](MemoryDisk& disk) { disk.add_file("C:\\base\\app\\a.txt", "edited", true); },
       {"out: writing C:\\base\\app\\.\\a.txt", "out: " + md5_hex("alpha") + " -> " + md5_hex("edited"),
        "out: skip .\\sub\\b.txt", "out: skip .\\sub\\deeper\\c.txt"}},
      {"a stale folder's leftovers",
       [](MemoryDisk& disk) { disk.add_file("C:\\base\\app\\old.txt", "old"); },
       {"out: skip .\\a.txt", "out: skip .\\sub\\b.txt", "out: skip .\\sub\\deeper\\c.txt"}},
  };
  for (const auto& c : cases) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    const TestPackage package = standard_package();
    const Outcome first = extract(disk, package);
    EXPECT_EQ(first.lines, std::vector<std::string>{}) << c.label << ": a fresh folder";
    EXPECT_EQ(disk.snapshot(kBase), standard_result()) << c.label << ": a fresh folder";
    c.prepare(disk);
    const Snapshot extra = [&] {
      Snapshot kept;
      if (disk.snapshot(kBase).contains("C:\\base\\app\\old.txt")) kept["C:\\base\\app\\old.txt"] = "file old";
      return kept;
    }();
    const Outcome second = extract(disk, package);
    EXPECT_EQ(second.lines, c.lines) << c.label;
    Snapshot expected = standard_result();
    expected.insert(extra.begin(), extra.end());
    EXPECT_EQ(disk.snapshot(kBase), expected) << c.label;
    EXPECT_TRUE(second.damaged.empty()) << c.label;
  }
}

TEST(ExtractEntries, CurrentFilesAreOnlyRead) {
  MemoryDisk disk;
  disk.add_folder(kBase);
  const TestPackage package = standard_package();
  (void)extract(disk, package);
  std::vector<std::string> changes;
  disk.before_call = [&](std::uint64_t, std::string_view what) {
    for (const char* change : {"create_file", "rename", "remove", "write", "make_writable"}) {
      if (what.starts_with(std::string(change) + " ")) changes.emplace_back(what);
    }
  };
  const Outcome second = extract(disk, package);
  EXPECT_EQ(changes, std::vector<std::string>{});
  EXPECT_FALSE(second.gate_asked) << "nothing to change, so the package need not be judged";
}

TEST(ExtractEntries, WhatStandsInTheWayIsOursToReplaceButWhatItLeadsToIsNot) {
  const struct {
    const char* label;
    std::function<void(MemoryDisk&)> prepare;
    std::vector<std::string> lines;
  } cases[] = {
      {"a link to a folder outside where a folder goes",
       [](MemoryDisk& disk) { disk.add_link("C:\\base\\app\\sub", kOutside); },
       {}},
      {"a link to a folder outside where the directory goes",
       [](MemoryDisk& disk) { disk.add_link(kDir, kOutside); },
       {}},
      {"a link to a file outside where a file goes",
       [](MemoryDisk& disk) { disk.add_link("C:\\base\\app\\a.txt", "C:\\outside\\a.txt"); },
       {"out: writing C:\\base\\app\\.\\a.txt"}},
      {"a hard link of a file outside where a file goes",
       [](MemoryDisk& disk) { disk.add_hard_link("C:\\base\\app\\a.txt", "C:\\outside\\a.txt"); },
       {"out: writing C:\\base\\app\\.\\a.txt", "out: " + md5_hex("alpha") + " -> " + md5_hex("theirs")}},
      {"a read-only hard link of a file outside, where a rename replaces one",
       [](MemoryDisk& disk) {
         disk.set_rename_replaces_read_only(true);
         disk.add_hard_link("C:\\base\\app\\a.txt", "C:\\outside\\b.txt");
       },
       {"out: writing C:\\base\\app\\.\\a.txt", "out: " + md5_hex("alpha") + " -> " + md5_hex("theirs")}},
      {"a file where a folder goes", [](MemoryDisk& disk) { disk.add_file("C:\\base\\app\\sub", "a file", true); }, {}},
      {"a folder of strays where a file goes",
       [](MemoryDisk& disk) { disk.add_file("C:\\base\\app\\a.txt\\stray\\x.txt", "stray"); },
       {"out: writing C:\\base\\app\\.\\a.txt"}},
  };
  for (const auto& c : cases) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    add_outside(disk);
    const Snapshot outside = disk.snapshot(kOutside);
    c.prepare(disk);
    const Outcome run = extract(disk, standard_package());
    EXPECT_EQ(run.lines, c.lines) << c.label;
    EXPECT_EQ(disk.snapshot(kBase), standard_result()) << c.label;
    EXPECT_EQ(disk.snapshot(kOutside), outside) << c.label;
  }
}

TEST(ExtractEntries, WhatCannotBeWrittenIsNamedAndTheRestIsWritten) {
  const std::string dir = "C:\\base\\app";
  const struct {
    const char* label;
    std::function<void(MemoryDisk&)> prepare;
    std::vector<std::string> lines;
    Snapshot changed;  // from the standard result
  } cases[] = {
      {"a file held open without sharing",
       [](MemoryDisk& disk) {
         disk.add_file("C:\\base\\app\\a.txt", "old");
         disk.hold_file("C:\\base\\app\\a.txt");
       },
       {"err: failed to read .\\a.txt: CreateFileW " + dir + "\\.\\a.txt (os error 32)",
        "out: writing " + dir + "\\.\\a.txt",
        "err: failed to write .\\a.txt: CreateFileW " + dir + "\\.\\a.txt (os error 32)"},
       {{"C:\\base\\app\\a.txt", "file old"}}},
      {"a held file where a folder goes",
       [](MemoryDisk& disk) {
         disk.add_file("C:\\base\\app\\sub", "a file");
         disk.hold_file("C:\\base\\app\\sub");
       },
       {"err: failed to write .\\sub\\b.txt: DeleteFileW " + dir + "\\.\\sub (os error 32)",
        "err: failed to write .\\sub\\deeper\\c.txt: DeleteFileW " + dir + "\\.\\sub (os error 32)"},
       {{"C:\\base\\app\\sub", "file a file"},
        {"C:\\base\\app\\sub\\b.txt", ""},
        {"C:\\base\\app\\sub\\deeper", ""},
        {"C:\\base\\app\\sub\\deeper\\c.txt", ""}}},
      {"a read-only file with a name outside",
       [](MemoryDisk& disk) { disk.add_hard_link("C:\\base\\app\\sub\\b.txt", "C:\\outside\\b.txt"); },
       {"out: skip .\\a.txt", "out: writing " + dir + "\\.\\sub\\b.txt",
        "out: " + md5_hex("bravo") + " -> " + md5_hex("theirs"),
        "err: failed to write .\\sub\\b.txt: MoveFileExW " + dir + "\\.\\sub\\b.txt (os error 5)",
        "out: skip .\\sub\\deeper\\c.txt"},
       {{"C:\\base\\app\\sub\\b.txt", "file theirs read-only names=2"}}},
  };
  for (const auto& c : cases) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    add_outside(disk);
    const TestPackage package = standard_package();
    if (std::string(c.label).starts_with("a read-only")) (void)extract(disk, package);
    c.prepare(disk);
    const Snapshot outside = disk.snapshot(kOutside);
    const Outcome run = extract(disk, package);
    EXPECT_EQ(run.lines, c.lines) << c.label;
    Snapshot expected = standard_result();
    for (const auto& [path, what] : c.changed) {
      if (what.empty()) {
        expected.erase(path);
      } else {
        expected[path] = what;
      }
    }
    EXPECT_EQ(disk.snapshot(kBase), expected) << c.label;
    EXPECT_EQ(disk.snapshot(kOutside), outside) << c.label;
  }
}

TEST(ExtractEntries, NamesThePackageHoldsAsOneOrAsFileAndFolder) {
  TestPackage package;
  package.add(".\\x", "a file").add(".\\x\\y.txt", "inner").add(".\\Twin.txt", "lower").add(".\\TWIN.TXT", "upper");
  MemoryDisk disk;
  disk.add_folder(kBase);
  for (int start = 0; start < 2; ++start) {
    const Outcome run = extract(disk, package);
    std::vector<std::string> expected = {"out: writing C:\\base\\app\\.\\x",
                                         "err: failed to write .\\x: CreateFileW C:\\base\\app\\.\\x (os error 5)"};
    if (start == 1) expected.insert(expected.end(), {"out: skip .\\x\\y.txt", "out: skip .\\TWIN.TXT"});
    EXPECT_EQ(run.lines, expected) << "start " << start;
    EXPECT_EQ(disk.snapshot(kBase), (Snapshot{{"C:\\base\\app", "folder"},
                                              {"C:\\base\\app\\TWIN.TXT", "file upper"},
                                              {"C:\\base\\app\\x", "folder"},
                                              {"C:\\base\\app\\x\\y.txt", "file inner"}}))
        << "start " << start;
  }
}

TEST(ExtractEntries, NamesAreResolvedAsTheSystemResolvesPaths) {
  // The program's entry takes the program path as stored, blanks and all.
  TestPackage package;
  package.add("  .\\App.exe  ", "program").add("./sub/b.txt", "bravo");
  MemoryDisk disk;
  disk.add_folder(kBase);
  EXPECT_EQ(extract(disk, package).lines, std::vector<std::string>{});
  EXPECT_EQ(disk.snapshot(kBase), (Snapshot{{"C:\\base\\app", "folder"},
                                            {"C:\\base\\app\\App.exe", "file program"},
                                            {"C:\\base\\app\\sub", "folder"},
                                            {"C:\\base\\app\\sub\\b.txt", "file bravo"}}));
  EXPECT_EQ(extract(disk, package).lines,
            (std::vector<std::string>{"out: skip   .\\App.exe  ", "out: skip ./sub/b.txt"}));
}

TEST(ExtractEntries, KilledStartsLeftoversGoFromTheFoldersItWorksIn) {
  MemoryDisk disk;
  disk.add_folder(kBase);
  const TestPackage package = standard_package();
  (void)extract(disk, package);
  // A killed repair of b.txt: its part beside it, the file as it was.
  disk.add_file("C:\\base\\app\\sub\\b.txt", "as the kill left it");
  disk.add_file("C:\\base\\app\\sub\\~tw9-0.tmp", "a killed start's part");
  disk.add_file("C:\\base\\app\\~TW9-3.TMP", "another");
  disk.add_file("C:\\base\\app\\~tw7-5.tmp", "a running start's part");
  disk.add_file("C:\\base\\app\\~tw9-1.txt", "no part");
  disk.add_file("C:\\base\\app\\sub\\deeper\\~tw9-2.tmp", "in a folder with nothing to write");
  (void)extract(disk, package);
  Snapshot expected = standard_result();
  expected["C:\\base\\app\\~tw7-5.tmp"] = "file a running start's part";
  expected["C:\\base\\app\\~tw9-1.txt"] = "file no part";
  expected["C:\\base\\app\\sub\\deeper\\~tw9-2.tmp"] = "file in a folder with nothing to write";
  EXPECT_EQ(disk.snapshot(kBase), expected);
}

TEST(ExtractEntries, ABrokenPayloadWritesNothingAndIsNamed) {
  TestPackage package;
  package.add(".\\a.txt", std::string(5000, 'a') + "the rest", true).add(".\\b.txt", "bravo");
  for (const bool present : {false, true}) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    if (present) disk.add_file("C:\\base\\app\\a.txt", "old");
    const Outcome run = extract(disk, package);
    EXPECT_EQ(run.damaged, std::vector<std::string>{".\\a.txt"});
    EXPECT_EQ(run.lines.back(), "err: Corrupt compressed payload for C:\\base\\app\\.\\a.txt");
    Snapshot expected{{"C:\\base\\app", "folder"}, {"C:\\base\\app\\b.txt", "file bravo"}};
    if (present) expected["C:\\base\\app\\a.txt"] = "file old";
    EXPECT_EQ(disk.snapshot(kBase), expected) << (present ? "replacing" : "new");
  }
}

TEST(ExtractEntries, ARefusingGateChangesNothing) {
  for (const bool existing : {false, true}) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    if (existing) disk.add_file("C:\\base\\app\\a.txt", "edited");
    const Snapshot before = disk.snapshot();
    const Outcome run = extract(disk, standard_package(), false);
    EXPECT_TRUE(run.gate_asked);
    EXPECT_EQ(run.lines, std::vector<std::string>{});
    EXPECT_EQ(disk.snapshot(), before);
  }
}

TEST(ExtractEntries, AFullDiskNamesEachFileItCouldNotWriteAndLeavesNoPart) {
  for (const bool replacing : {false, true}) {
    MemoryDisk disk;
    disk.add_folder(kBase);
    TestPackage package;
    package.add(".\\small.txt", "small").add(".\\big.bin", std::string(4000, 'b'));
    if (replacing) disk.add_file("C:\\base\\app\\big.bin", "old");
    disk.set_capacity(1000);
    const Outcome run = extract(disk, package);
    const std::string shown = replacing ? "C:\\base\\app\\~tw7-0.tmp" : "C:\\base\\app\\.\\big.bin";
    EXPECT_EQ(run.lines.back(), "err: failed to write .\\big.bin: WriteFile " + shown + " (os error 112)")
        << (replacing ? "replacing" : "new");
    for (const std::string& line : run.lines) EXPECT_EQ(line.find("mismatch"), std::string::npos) << line;
    Snapshot expected{{"C:\\base\\app", "folder"}, {"C:\\base\\app\\small.txt", "file small"}};
    if (replacing) expected["C:\\base\\app\\big.bin"] = "file old";
    EXPECT_EQ(disk.snapshot(kBase), expected) << (replacing ? "replacing" : "new");
  }
}

// The folders below C:\base, by path.
std::vector<std::string> folders_below_base(const MemoryDisk& disk) {
  std::vector<std::string> folders;
  for (const auto& [path, what] : disk.snapshot(kBase)) {
    if (what == "folder") folders.push_back(path);
  }
  return folders;
}

TEST(ExtractEntries, AFolderSwappedForALinkAtAnyCallTakesNothingOutside) {
  const struct {
    const char* label;
    std::function<void(MemoryDisk&)> prepare;
  } starts[] = {
      {"a cold start", [](MemoryDisk&) {}},
      {"a repair",
       [](MemoryDisk& disk) {
         disk.add_file("C:\\base\\app\\a.txt", "edited");
         disk.add_file("C:\\base\\app\\sub\\b.txt", "edited");
         disk.add_file("C:\\base\\app\\sub\\deeper\\c.txt", "edited");
       }},
  };
  const TestPackage package = standard_package();
  for (const auto& start : starts) {
    for (std::uint64_t at = 1;; ++at) {
      MemoryDisk disk;
      disk.add_folder(kBase);
      add_outside(disk);
      start.prepare(disk);
      const Snapshot outside = disk.snapshot(kOutside);
      bool swapped = false;
      disk.before_call = [&](std::uint64_t call, std::string_view) {
        if (call != at) return;
        // Every folder that is not held goes, the deepest first; a held one
        // cannot.
        const std::vector<std::string> folders = folders_below_base(disk);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
          swapped |= disk.swap_for_link(*folder, kOutside);
        }
      };
      (void)extract(disk, package);
      EXPECT_EQ(disk.snapshot(kOutside), outside) << start.label << ", a swap at call " << at;
      if (at > disk.calls()) break;
      // A later start puts everything right.
      disk.before_call = nullptr;
      (void)extract(disk, package);
      const Snapshot after = disk.snapshot(kBase);
      for (const auto& [path, what] : standard_result()) {
        EXPECT_EQ(after.contains(path) ? after.at(path) : "missing", what)
            << start.label << ", a swap at call " << at << (swapped ? "" : " (none made)");
      }
      EXPECT_EQ(disk.snapshot(kOutside), outside) << start.label << ", after a swap at call " << at;
    }
  }
}

TEST(ExtractEntries, ARunKilledAtAnyCallIsPutRightByTheNext) {
  const TestPackage package = standard_package();
  for (const bool repair : {false, true}) {
    for (std::uint64_t at = 1;; ++at) {
      MemoryDisk disk;
      disk.add_folder(kBase);
      if (repair) {
        disk.add_file("C:\\base\\app\\a.txt", "edited");
        disk.add_file("C:\\base\\app\\sub\\b.txt", "edited");
      }
      disk.kill_at(at);
      (void)extract(disk, package);
      const bool killed = disk.killed();
      disk.kill_at(0);
      const Outcome next = extract(disk, package);
      const Snapshot after = disk.snapshot(kBase);
      for (const auto& [path, what] : standard_result()) {
        EXPECT_EQ(after.contains(path) ? after.at(path) : "missing", what)
            << (repair ? "a repair" : "a cold start") << " killed at call " << at;
      }
      for (const auto& [path, what] : after) {
        EXPECT_TRUE(standard_result().contains(path) || path.find("~tw7-") != std::string::npos)
            << path << " after a kill at call " << at;
      }
      if (!killed) break;
    }
  }
}

TEST(ExtractEntries, APathPastTheSystemsLimitIsNamedOnce) {
  std::string deep = ".";
  for (int level = 0; level < 135; ++level) deep += "\\" + std::string(249, 'd') + std::to_string(level % 10);
  TestPackage package;
  package.add(deep + "\\deep.txt", "deep").add(".\\a.txt", "alpha");
  MemoryDisk disk;
  disk.add_folder(kBase);
  const Outcome run = extract(disk, package);
  ASSERT_EQ(run.lines.size(), 1U);
  EXPECT_TRUE(run.lines[0].starts_with("err: failed to write " + deep + "\\deep.txt: CreateDirectoryW C:\\base\\app"))
      << run.lines[0].substr(0, 200);
  EXPECT_TRUE(run.lines[0].ends_with("(os error 206)"));
  EXPECT_EQ(disk.snapshot(kBase).at("C:\\base\\app\\a.txt"), "file alpha");
}

}  // namespace
}  // namespace portable::extraction
