/*
 * Exercises the package reader on byte strings: which layouts and names it takes, the reason
 * check_package gives for a refusal, and two helpers over entry names, the description of
 * conflicts and the comparison key. Tests build bytes with package_bytes, in places overwrite a
 * length field or cut the end off, and pass them to read or problem_of. The two must agree: a
 * reason is given exactly when the reader returns nothing. Names that merely collide are valid to
 * the reader and are left to the conflict description.
 */
#include "package/package.h"

#include <gtest/gtest.h>

#include "testing/package_fixture.h"

namespace portable::package {
namespace {

using testing::bytes_of;
using testing::package_bytes;

// Payloads and digests in the result point into `bytes`, so a caller that reads them must keep the
// vector alive. A temporary is enough where only success is looked at.
std::optional<Package> read(const std::vector<std::uint8_t>& bytes) { return read_package(bytes.data(), bytes.size()); }

// check_package's reason; empty when it succeeds.
std::string problem_of(const std::uint8_t* data, std::size_t size) {
  const Status checked = check_package(data, size);
  return checked ? std::string() : checked.failure().text();
}

TEST(ReadPackageTest, ReadsEntriesAsViewsIntoTheBytes) {
  // The payload is plain text and comes back as stored, so the reader does not decode it. The
  // second entry shows that a payload length of 0 is valid.
  const auto bytes = package_bytes(
      {{".\\MeadowlarkBridge.exe", "PAYLOAD-1", std::string(32, 'b')}, {".\\data\\a.txt", "", std::string(32, 'c')}},
      ".\\MeadowlarkBridge.exe");
  const auto package = read(bytes);
  ASSERT_TRUE(package);
  ASSERT_EQ(package->entries.size(), 2u);
  EXPECT_EQ(package->entries[0].name, ".\\MeadowlarkBridge.exe");
  EXPECT_EQ(std::string(package->entries[0].payload.begin(), package->entries[0].payload.end()), "PAYLOAD-1");
  EXPECT_EQ(package->entries[0].digest, std::string(32, 'b'));
  EXPECT_EQ(package->entries[1].name, ".\\data\\a.txt");
  EXPECT_TRUE(package->entries[1].payload.empty());
  EXPECT_EQ(package->executable, ".\\MeadowlarkBridge.exe");
  // Views, not copies.
  const std::uint8_t* begin = bytes.data();
  const std::uint8_t* end = bytes.data() + bytes.size();
  EXPECT_GE(package->entries[0].payload.data(), begin);
  EXPECT_LT(package->entries[0].payload.data(), end);
  EXPECT_GE(reinterpret_cast<const std::uint8_t*>(package->entries[0].digest.data()), begin);
  EXPECT_LT(reinterpret_cast<const std::uint8_t*>(package->entries[0].digest.data()), end);
}

struct ValidityCase {
  const char* label;
  std::vector<std::uint8_t> bytes;
  bool valid;
};

// Writes the value with its high byte first, as the length fields are stored: 1000 becomes 00 00
// 03 E8. The vector is taken by value, so the caller's package stays whole for the next case.
// Nothing checks the offset: all four bytes must lie inside the vector.
std::vector<std::uint8_t> with_u32_at(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return bytes;
}

// The length 0xFFFFFFFF is there for readers that add before they compare: in 32 bits 12 +
// 0xFFFFFFFF is 11, which looks in range. With the payload length cut from 3 to 2, the digest is
// taken from one byte too early and ends at 57, so the next record would start on the last digest
// byte instead of on the end marker at 58.
TEST(ReadPackageTest, AcceptsAndRejectsAsTheLayoutSays) {
  const auto one_entry = package_bytes({{".\\a.dll", "xyz"}}, ".\\a.exe");
  // Offsets in one_entry: name length at 8, payload length at 12 + 7 = 19.
  const ValidityCase cases[] = {
      {"empty", {}, false},
      {"seven bytes", bytes_of("tarnwic"), false},
      {"start marker only", bytes_of("tarnwick"), false},
      {"both markers", bytes_of("tarnwicktarnwick"), true},
      {"wrong start marker", bytes_of("Tarnwicktarnwick"), false},
      {"executable after the end marker", bytes_of("tarnwicktarnwick.\\x.exe"), true},
      {"marker text inside the executable", bytes_of("tarnwicktarnwicktarnwick"), true},
      {"invalid UTF-8 executable", bytes_of("tarnwicktarnwick\xC3"), false},
      {"one entry", one_entry, true},
      {"name length past the end", with_u32_at(one_entry, 8, 1000), false},
      {"name length that wraps", with_u32_at(one_entry, 8, 0xFFFFFFFF), false},
      {"payload length past the end", with_u32_at(one_entry, 19, 1000), false},
      {"payload length that wraps", with_u32_at(one_entry, 19, 0xFFFFFFFF), false},
      {"payload length one short leaves a bad record", with_u32_at(one_entry, 19, 2), false},
      {"invalid UTF-8 name", package_bytes({{".\\a\xFF.dll", "x"}}, ".\\a.exe"), false},
      {"digest bytes need not be hexadecimal", package_bytes({{"a", "x", std::string(32, 'Z')}}, "a"), true},
      {"upper-case digest accepted", package_bytes({{"a", "x", std::string(32, 'A')}}, "a"), true},
      // Written in order, the last of a name staying.
      {"a repeated name", package_bytes({{"a", "x"}, {"a", "y"}}, "a"), true},
      {"a repeated name in another form", package_bytes({{".\\d\\a", "x"}, {"d/a", "y"}}, "a"), true},
      {"case twins", package_bytes({{".\\a.txt", "x"}, {".\\A.txt", "y"}}, "a"), true},
      {"case twins in a folder name", package_bytes({{".\\d\\x", "x"}, {".\\D\\x", "y"}}, "a"), true},
      {"a file where another needs a folder", package_bytes({{".\\x", "x"}, {".\\x\\y.txt", "y"}}, "a"), true},
      {"the Kelvin sign beside k: two names to Windows",
       package_bytes({{".\\k.txt", "x"}, {".\\\xE2\x84\xAA.txt", "y"}}, "a"), true},
      {"same folder, other files", package_bytes({{".\\d\\x", "x"}, {".\\D\\y", "y"}}, "a"), true},
  };
  for (const ValidityCase& c : cases) {
    // The first row has size 0, where data() may be null, so both functions must cope with that.
    EXPECT_EQ(read(c.bytes).has_value(), c.valid) << c.label;
    // The reason is given exactly when the reader refuses.
    EXPECT_EQ(problem_of(c.bytes.data(), c.bytes.size()).empty(), c.valid) << c.label;
  }
}

TEST(PackageProblemTest, SaysWhichEntryAndWhy) {
  const auto two = package_bytes({{".\\a.dll", "xyz"}, {".\\b.dll", "uvw"}}, ".\\a.exe");
  // The second entry's name length sits after the first record: 8 + 4 + 7 + 4 + 3 + 32.
  const std::size_t second = 8 + 4 + 7 + 4 + 3 + 32;
  struct ProblemCase {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string problem;
  };
  // Entries are counted from 1 in the messages. A cut at 30 keeps 4 bytes of the first digest,
  // which starts at 26. `second` is 58, so second + 2 keeps half of the second entry's name
  // length.
  const ProblemCase cases[] = {
      {"no marker", bytes_of("Tarnwick"), "does not start with the package marker"},
      {"start marker only", bytes_of("tarnwick"), "ends without its end marker"},
      {"second name past the end", with_u32_at(two, second, 1000), "entry 2 runs past the end of the package"},
      {"cut inside the first digest", {two.begin(), two.begin() + 30}, "entry 1 runs past the end of the package"},
      {"cut inside the second length",
       {two.begin(), two.begin() + second + 2},
       "entry 2 runs past the end of the package"},
      {"name leaving the folder", package_bytes({{"a", "x"}, {"..\\b", "y"}}, "a"),
       "entry 2: ..\\b leaves the extraction directory"},
      {"device name", package_bytes({{".\\CON", "x"}}, "a"), "entry 1: .\\CON is not a name Windows can hold"},
      {"invalid UTF-8 name", package_bytes({{".\\a\xFF", "x"}}, "a"), "entry 1: its name is not valid UTF-8"},
      {"executable leaving the folder", package_bytes({}, "..\\a.exe"),
       "the executable path ..\\a.exe leaves the extraction directory"},
      {"control character shown escaped", package_bytes({{".\\a\x1b[2J", "x"}}, "a"),
       "entry 1: .\\a\\x1b[2J is not a name Windows can hold"},
      {"case twins are valid", package_bytes({{".\\x", "1"}, {".\\a.txt", "x"}, {".\\A.TXT", "y"}}, "a"), ""},
      {"a file where a folder must be is valid", package_bytes({{".\\x\\y", "x"}, {".\\X", "y"}}, "a"), ""},
      {"valid", two, ""},
  };
  for (const ProblemCase& c : cases) EXPECT_EQ(problem_of(c.bytes.data(), c.bytes.size()), c.problem) << c.label;
}

TEST(NameConflictsTextTest, NamesEachPairAndWhatTheLauncherDoes) {
  const auto entries = [](const std::vector<testing::FixtureEntry>& fixture) {
    const auto bytes = package_bytes(fixture, "a");
    return read(bytes).value_or(Package{}).entries;
  };
  EXPECT_EQ(name_conflicts_text(entries({{".\\a.txt", "x"}, {".\\b.txt", "y"}})), "");
  // The second conflict is found across case, X against x, and although the file comes after the
  // entry that needs the folder.
  EXPECT_EQ(name_conflicts_text(entries({{".\\x\\y", "1"}, {".\\a.txt", "x"}, {".\\A.TXT", "y"}, {".\\X", "z"}})),
            ".\\a.txt and .\\A.TXT are one name to Windows (the launcher writes only the last); "
            ".\\X is a file where .\\x\\y needs a folder (the launcher cannot write it)");
  // A name repeated many times: the first five, then how many more.
  const std::vector<testing::FixtureEntry> repeated(8, {".\\a.txt", "x"});
  // Eight equal entries give 7 conflicts, not one for each of the 28 possible pairs; five are
  // written out, which leaves 2.
  const std::string one = ".\\a.txt and .\\a.txt are one name to Windows (the launcher writes only the last); ";
  EXPECT_EQ(name_conflicts_text(entries(repeated)), one + one + one + one + one + "and 2 more");
}

TEST(ReadPackageTest, EveryCutBeforeTheEndMarkerIsInvalid) {
  const auto bytes = package_bytes({{".\\a.dll", "payload"}, {".\\b\\c.dat", "more"}}, ".\\a.exe");
  const std::size_t end_of_marker = bytes.size() - std::string_view(".\\a.exe").size();
  // Cuts between two entries are among these: without the end marker, a shortened package must not
  // pass as a smaller whole one. The loop stops at the marker because the executable path has no
  // length field, so a cut inside it only shortens the path.
  for (std::size_t length = 0; length < end_of_marker; ++length) {
    EXPECT_FALSE(read_package(bytes.data(), length)) << "cut at " << length;
    EXPECT_NE(problem_of(bytes.data(), length), "") << "cut at " << length;
  }
  EXPECT_TRUE(read_package(bytes.data(), end_of_marker));  // executable cut to nothing
}

TEST(ReadPackageTest, RejectsNamesThatLeaveTheDirectory) {
  // Besides plain parent steps, these hold a drive-relative path (C:a.dll), a stream name after a
  // colon, and a part of only dots and a blank, since Windows drops trailing dots and blanks from
  // a part.
  const char* unsafe[] = {"..\\a.dll",
                          ".\\a\\..\\..\\b.dll",
                          "C:\\a.dll",
                          "C:a.dll",
                          "\\a.dll",
                          "/etc/passwd",
                          "\\\\server\\share\\a.dll",
                          "a:b.dll",
                          ".\\a.dll:stream",
                          "..",
                          ".\\... \\a.dll",
                          "a/../../b"};
  for (const char* name : unsafe) {
    // The executable is a good one here, and the next line has no entries, so each refusal can
    // come only from the name under test.
    EXPECT_FALSE(read(package_bytes({{name, "x"}}, ".\\a.exe"))) << "entry " << name;
    EXPECT_FALSE(read(package_bytes({}, name))) << "executable " << name;
  }
  // Two dots inside a part are not a parent step, and a leading dot in .hidden is not the current
  // folder.
  const char* safe[] = {".\\a.dll", "a.dll", ".\\dir\\sub\\a.dll", "./a/b", ".\\a..b.dll", ".\\.hidden"};
  for (const char* name : safe) {
    EXPECT_TRUE(read(package_bytes({{name, "x"}}, name))) << name;
  }
}

// Device names are refused with an extension too (nul.txt). The name meta.toml is refused in other
// case, as a folder, and in its short 8.3 form META~1.TOM.
TEST(ReadPackageTest, RejectsNamesWindowsCannotHold) {
  // One of each kind; the table of entry_name_test.cc has them all.
  const char* unholdable[] = {".\\a\nb.txt", ".\\a?.txt",    ".\\CON",          ".\\dir\\nul.txt", "x.",
                              ".\\x \\y",    ".\\meta.toml", ".\\META.TOML\\x", ".\\META~1.TOM"};
  for (const char* name : unholdable) {
    EXPECT_FALSE(read(package_bytes({{name, "x"}}, ".\\a.exe"))) << "entry " << name;
    EXPECT_FALSE(read(package_bytes({}, name))) << "executable " << name;
  }
  // The program path is judged without the blanks around it.
  EXPECT_TRUE(read(package_bytes({}, "  .\\App.exe ")));
  // An empty executable path is valid, and one of blanks only counts as empty once trimmed.
  EXPECT_TRUE(read(package_bytes({}, "")));
  EXPECT_TRUE(read(package_bytes({}, "   ")));
}

TEST(EntryKeyTest, ComparesSeparatorsPrefixesAndCase) {
  const std::pair<const char*, const char*> cases[] = {
      {".\\A\\B.dll", "a/b.dll"},
      {"./a/b.dll", "a/b.dll"},
      {"a\\B.DLL", "a/b.dll"},
      {".\\.\\./X", "x"},
      {".x", ".x"},
      {"..\\a", "../a"},
      {".\\\xC4\xB0.txt", "i\xCC\x87.txt"},
      {"", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(entry_key(name), key) << name;
}

}  // namespace
}  // namespace portable::package
