// The real launcher against bad packages, bad stamp files and faults on disk:
// it must never crash, never write outside its directory, and never leave a
// damaged file behind without saying so.
#include <windows.h>

#include <random>

#include "package/load_package.h"
#include "testing/launcher_test.h"
#include "testing/package_fixture.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

class BadInputRunTest : public LauncherTest {
 protected:
  // The name holds blanks and a character that takes two UTF-16 units, so each start also passes
  // through such a path.
  static constexpr const wchar_t* kName = L"Bad Input \U0001F600.exe";
  static constexpr const wchar_t* kPrefix = L"meadowlarkbridge_bad_input___";

  // Without a resource an existing copy is returned as it stands, with the package set last; a
  // second start through launcher() therefore runs the same package again.
  fs::path launcher(const std::optional<std::vector<std::uint8_t>>& resource = std::nullopt) {
    fs::path path = folder_.path() / kName;
    if (!fs::exists(path)) return copy_launcher(kName, resource);
    if (resource) {
      // A fatal assertion cannot be used in a function that returns a value, so a failure is
      // recorded and the path is returned all the same.
      EXPECT_TRUE(set_package_resource(path, *resource));
    }
    return path;
  }
  fs::path dir() { return extraction_dir(kPrefix); }
  // The name is joined as it is, without normalizing: ".\a.txt" gives the directory followed by
  // "\.\a.txt", the form in which the launcher prints its paths.
  std::string target(const std::string& name) { return utf8(dir()) + "\\" + name; }

  // Starts the launcher copy with each labelled resource: every start must
  // end with status 1 and the resource line (which names a refused name and
  // why: resource_invalid_text), and nothing but the copy may change.
  void expect_all_refused(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& cases) {
    const FolderSnapshot before = outside_snapshot();
    for (const auto& [label, resource] : cases) {
      const ProcessResult result = run(launcher(resource), L"x");
      EXPECT_EQ(result.exit_code, 1u) << label;
      EXPECT_EQ(result.standard_output, "") << label;
      EXPECT_EQ(result.standard_error, "Error: \"" + package::resource_invalid_text(resource) + "\"\n") << label;
      EXPECT_TRUE(result.standard_error.starts_with("Error: \"TWPKG resource is invalid")) << label;
    }
    EXPECT_EQ(outside_snapshot(), before) << "nothing but the launcher copy changed";
  }

  // Everything in the test's folder but the launcher copy, whose resource
  // the test changes.
  FolderSnapshot outside_snapshot() {
    FolderSnapshot snapshot = snapshot_folder(folder_.path());
    snapshot.erase((folder_.path() / kName).wstring());
    return snapshot;
  }
};

TEST_F(BadInputRunTest, InvalidPackagesAreRefusedBeforeAnythingIsWritten) {
  const auto valid = package_bytes({{".\\a.dll", "12345"}, {".\\b.dll", "xy"}}, ".\\a.exe");
  // Field boundaries: inside the start marker, after it, after each length,
  // name, payload and digest, inside the end marker.
  const std::size_t first = 8 + 4 + 7 + 4 + 5 + 32;
  // The second entry differs only in its payload of 2 bytes, so it ends at 60 + 49 = 109, and the
  // last cut falls 4 bytes further on.
  std::vector<std::size_t> cuts = {4,         8,          12,         19,         23,         28,        first,
                                   first + 4, first + 11, first + 15, first + 17, first + 49, first + 53};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
  for (std::size_t cut : cuts) {
    cases.emplace_back("cut at " + std::to_string(cut),
                       std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  // Overwrites four bytes with the highest byte first, the order of the package's length fields:
  // 5000 is written as 00 00 13 88.
  auto with_u32 = [&](std::size_t offset, std::uint32_t value) {
    auto bytes = valid;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return bytes;
  };
  cases.emplace_back("name length past the end", with_u32(8, 5000));
  // Added to the position after the field in 32 bits, 12 + 0xFFFFFFFF wraps to 11 and would seem
  // to lie inside the package; the payload length below wraps the same way, from 23 to 7.
  cases.emplace_back("name length that wraps", with_u32(8, 0xFFFFFFFF));
  cases.emplace_back("payload length that wraps", with_u32(19, 0xFFFFFFF0));
  // These three bytes are an overlong form of "/", which a strict decoder must refuse rather than
  // read as a separator.
  cases.emplace_back("invalid UTF-8 name", package_bytes({{".\\\xE0\x80\xAF.dll", "x"}}, ".\\a.exe"));
  cases.emplace_back("invalid UTF-8 executable", package_bytes({}, ".\\a\xFF.exe"));
  for (const char* name :
       {"..\\x.dll", "C:\\x.dll", "\\\\server\\share\\x.dll", "\\x.dll", "x:y.dll", "a\\...\\x.dll"}) {
    // Each name would leave the directory or is no plain file name: a parent step, a drive, a
    // share, a rooted path, a stream after a colon, and a component made of dots alone.
    cases.emplace_back(name, package_bytes({{name, "x"}}, ".\\a.exe"));
  }

  // Makes the copy before the first snapshot, without starting it, so no extraction has taken
  // place yet.
  launcher();
  expect_all_refused(cases);
}

TEST_F(BadInputRunTest, NamesWindowsCannotHoldAreRefused) {
  // Each would be written again, missed or opened as a device on every start.
  const char* names[] = {".\\line\nfeed.txt", ".\\tab\there.txt", ".\\a<b.txt",     ".\\a>b.txt",   ".\\a\"b.txt",
                         ".\\a|b.txt",        ".\\what?.txt",     ".\\star*.txt",   ".\\CON",       ".\\nul.txt",
                         ".\\COM1.dll",       ".\\lpt9",          ".\\Aux\\x.txt",  ".\\conin$",    ".\\CONOUT$.log",
                         ".\\trailing.",      ".\\trailing ",     ".\\dir.\\x.txt", ".\\meta.toml", ".\\META.TOML\\x",
                         "./Meta.Toml"};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
  for (const char* name : names) {
    // Every name is tried as an entry and, apart from the one ending in a blank, again as the
    // program path, since both must be refused.
    cases.emplace_back(std::string("entry ") + name, package_bytes({{name, "x"}}, ".\\a.exe"));
    // The program path is judged without the blanks around it (a resource's
    // may carry them), so only the entry form of ".\\trailing " is refused.
    if (!std::string_view(name).ends_with(' '))
      cases.emplace_back(std::string("program ") + name, package_bytes({}, name));
  }
  // A component may have 255 characters at most, so this is the shortest one that is too long.
  const std::string too_long = ".\\" + std::string(256, 'a');
  cases.emplace_back("component of 256 characters", package_bytes({{too_long, "x"}}, ".\\a.exe"));

  launcher();
  run(launcher(), L"x");  // a complete directory the refused starts must leave as it is
  expect_all_refused(cases);
}

// Neither name is equal to "meta.toml", so comparing names for equality alone would let both
// through; the first is a short 8.3 form that Windows can resolve to the same file.
TEST_F(BadInputRunTest, OtherNamesOfTheStampFileAreRefused) {
  // Each would overwrite the stamp file, or the file it is written as.
  // (Names one folder cannot hold together are valid: the extraction's
  // tests show how they are written.)
  const std::pair<const char*, std::vector<FixtureEntry>> pairs[] = {
      {"a short name of the stamp file", {{".\\META~1.TOM", "x"}}},
      {"the name it is written as first", {{".\\Meta.Toml.Partial", "x"}}},
  };
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases;
  for (const auto& [label, entries] : pairs) cases.emplace_back(label, package_bytes(entries, ".\\a.exe"));

  launcher();
  run(launcher(), L"x");  // a complete directory the refused starts must leave as it is
  expect_all_refused(cases);
}

TEST_F(BadInputRunTest, NamesOnlyOtherCaseRulesTakeForOneAreTwoFiles) {
  // The Kelvin sign lower-cases to 'k', but Windows keeps the two apart.
  const std::string kelvin = ".\\\xE2\x84\xAA.txt";
  // Both entries carry true digests and different contents, so if the names were taken for one
  // file, one of the two reads below would show the wrong text.
  const auto resource = package_bytes(
      {{".\\k.txt", compressed("small k"), md5_hex("small k")}, {kelvin, compressed("Kelvin"), md5_hex("Kelvin")}},
      ".\\MeadowlarkBridge.exe");
  const ProcessResult result = run(launcher(resource), L"x");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(dir() / L"k.txt"), "small k");
  EXPECT_EQ(read_text(dir() / L"\u212A.txt"), "Kelvin");
}

// A resource of no bytes is accepted, whereas one cut after 4 bytes is refused as invalid.
TEST_F(BadInputRunTest, EmptyResourceMeansNone) {
  const ProcessResult result = run(launcher(std::vector<std::uint8_t>{}), L"x");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error, "");
}

TEST_F(BadInputRunTest, OddPayloadsAndDigests) {
  const std::string content = "content of the file";
  std::string upper_digest = md5_hex(content);
  // The cast to unsigned char is required because toupper is undefined for negative values.
  for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Except for the last two entries each digest is that of the decoded content. Those two hold
  // upper-case letters and characters that are not hexadecimal, and both still have to unpack on
  // the first start.
  const auto resource =
      package_bytes({{".\\trailing.bin", compressed(content) + "trailing bytes", md5_hex(content)},
                     {".\\deep\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\deep file \xC3\xA9 \xF0\x9F\x98\x80.txt",
                      compressed(content), md5_hex(content)},
                     {".\\empty.txt", compressed(""), md5_hex("")},
                     {".\\upper.txt", compressed(content), upper_digest},
                     {".\\nonhex.txt", compressed(content), std::string(32, 'z')}},
                    ".\\MeadowlarkBridge.exe");
  const ProcessResult first = run(launcher(resource), L"x");
  EXPECT_EQ(first.exit_code, 0u);
  EXPECT_EQ(first.standard_error, "");
  for (const char* name : {"trailing.bin", "upper.txt", "nonhex.txt"})
    EXPECT_EQ(read_text(dir() / name), content) << name;
  EXPECT_EQ(read_text(dir() / L"deep/a/b/c/d/e/f/g/h/i/j/deep file \u00e9 \U0001F600.txt"), content);
  EXPECT_TRUE(fs::exists(dir() / L"empty.txt"));

  // Digests that are not lower-case hexadecimal never match: rewritten on
  // every start, with the lines that say so.
  const ProcessResult second = run(launcher(), L"x");
  // The digest covers the decoded content, so the bytes after the compressed data do not cause a
  // rewrite.
  EXPECT_NE(second.standard_output.find("skip .\\trailing.bin\n"), std::string::npos) << second.standard_output;
  EXPECT_NE(second.standard_output.find("skip .\\empty.txt\n"), std::string::npos) << second.standard_output;
  // The line under the path gives the package's digest, then that of the file on disk; here they
  // differ in letter case alone, which is enough for a rewrite.
  EXPECT_NE(second.standard_output.find("writing " + target(".\\upper.txt") + "\n" + upper_digest + " -> " +
                                        md5_hex(content) + "\n"),
            std::string::npos)
      << second.standard_output;
  EXPECT_NE(second.standard_output.find("writing " + target(".\\nonhex.txt") + "\n"), std::string::npos);
  EXPECT_EQ(second.standard_error, "");
}

TEST_F(BadInputRunTest, TenThousandTinyEntries) {
  std::vector<FixtureEntry> entries;
  const std::string payload = compressed("x");
  // All entries share one payload and one digest, so only the number of names and files weighs
  // here.
  for (int i = 0; i < 10000; ++i) entries.push_back({".\\many\\" + std::to_string(i) + ".txt", payload, md5_hex("x")});
  constexpr DWORD kPatience = 600000;
  const ProcessResult first = run(launcher(package_bytes(entries, ".\\MeadowlarkBridge.exe")), L"x", {}, kPatience);
  EXPECT_EQ(first.exit_code, 0u);
  EXPECT_EQ(first.standard_error, "");
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir() / L"many")) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 10000u);
  const ProcessResult second = run(launcher(), L"x", {}, kPatience);
  std::size_t skips = 0;
  // Counts the occurrences of "skip ", searching again from one character past the last find.
  for (std::size_t at = second.standard_output.find("skip "); at != std::string::npos;
       at = second.standard_output.find("skip ", at + 1)) {
    ++skips;
  }
  // Every entry must be skipped on the second start; the demo application's own files add their
  // lines to the 10000.
  EXPECT_EQ(skips, 10000u + kDemoNames.size());
}

TEST_F(BadInputRunTest, HugeEntryCostsAboutItsOwnSize) {
  constexpr std::size_t kSize = 300u << 20;
  // A block of 64 KiB goes into 300 MiB exactly 4800 times, so the content ends at kSize precisely
  // and the file size can be compared for equality. The fixed seed makes each run use the same
  // bytes.
  std::string block(64 << 10, '\0');
  std::mt19937 random(7);
  for (char& c : block) c = static_cast<char>(random());
  std::string content;
  content.reserve(kSize);
  while (content.size() < kSize) content += block;
  const std::string digest = md5_hex(content);
  const std::string payload = compressed(content);
  content.clear();
  // clear() keeps the capacity, so the test asks for the 300 MiB to be given back before it builds
  // the package.
  content.shrink_to_fit();
  const auto resource = package_bytes({{".\\huge.bin", payload, digest}}, ".\\MeadowlarkBridge.exe");

  // The first start writes the file, the second finds it intact, and the third finds one byte
  // changed.
  for (const char* start : {"first", "second", "repair"}) {
    if (std::string(start) == "repair") {
      // One changed byte: the whole file is decoded again, piece by piece
      // into a file beside it, never whole in memory.
      std::fstream file(dir() / L"huge.bin", std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(kSize / 2);
      const char byte = static_cast<char>(file.get());
      // Reading moved the position on by one, and a stream must be repositioned between a read and
      // a write; this does both. The inverted byte written next always differs from the old one.
      file.seekp(kSize / 2);
      file.put(static_cast<char>(~byte));
    }
    const ProcessResult result = run(launcher(resource), L"x");
    EXPECT_EQ(result.exit_code, 0u) << start;
    EXPECT_EQ(result.standard_error, "") << start;
    EXPECT_EQ(fs::file_size(dir() / L"huge.bin"), kSize) << start;
    std::printf("%s start with a 300 MiB entry: peak commit %.1f MiB\n", start,
                static_cast<double>(result.peak_private_bytes) / (1 << 20));
    // The limit is 300 + 75 = 375 MiB, which a second whole copy in memory would exceed; the
    // repair below must stay under 37.5 MiB.
    EXPECT_LT(result.peak_private_bytes, kSize + kSize / 4) << start << ": about one entry's size, not two";
    if (std::string(start) == "repair") {
      EXPECT_LT(result.peak_private_bytes, kSize / 8) << "a repair decodes piece by piece, not the whole entry";
    }
  }
  EXPECT_EQ(md5_hex(read_text(dir() / L"huge.bin")), digest);
  // The names looked for are those of pieces written beside the target, which must be gone after
  // the repair too.
  for (const auto& entry : fs::directory_iterator(dir())) {
    EXPECT_FALSE(entry.path().filename().wstring().starts_with(L"~tw")) << "left behind: " << entry.path().string();
  }
}

TEST_F(BadInputRunTest, StampFilesOfGarbage) {
  run(launcher(), L"x");
  // The stamp as the launcher writes it; the later cases put extra text after it, and each start
  // must bring the file back to exactly this.
  const std::string stamp_line = read_text(dir() / L"meta.toml");
  // The last field tells whether the directory still counts as up to date. Bad UTF-8 spoils a
  // stamp whose first line is right, while 10 MB of valid text after that line does not. The
  // explicit length keeps the text after the zero character.
  const struct {
    const char* label;
    std::string meta;
    bool current;
  } cases[] = {
      {"garbage", std::string("\x01\x02garbage\0\n= = =\nfile = \nfile = ..\n", 33), false},
      {"invalid UTF-8", stamp_line + "\xC0\xC1\xFF\n", false},
      {"10 MB", stamp_line + std::string(10 << 20, 'x') + "\n", true},
  };
  for (const auto& c : cases) {
    write_text(dir() / L"meta.toml", c.meta);
    // The package does not hold this file, so it survives only when the directory is kept and
    // disappears when the directory is cleared.
    write_text(dir() / L"marker.txt", "left by the test");
    const ProcessResult result = run(launcher(), L"x");
    EXPECT_EQ(result.exit_code, 0u) << c.label;
    EXPECT_EQ(result.standard_error, "") << c.label;
    EXPECT_EQ(fs::exists(dir() / L"marker.txt"), c.current) << c.label;
    EXPECT_EQ(read_text(dir() / L"meta.toml"), stamp_line) << c.label;
  }
}

TEST_F(BadInputRunTest, LockedAndReadOnlyTargets) {
  run(launcher(), L"x");
  const fs::path greeting = dir() / L"data" / L"greeting.txt";
  const std::string original = read_text(greeting);

  // Held without sharing, as a running program holds its files: the read
  // fails, and then the write (nothing was written, so no size is compared).
  write_text(greeting, "short");
  {
    // A share mode of 0 makes every other open fail with error 32, a sharing violation, for as
    // long as this handle is open.
    const HANDLE held = ::CreateFileW(greeting.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ProcessResult result = run(launcher(), L"x");
    ::CloseHandle(held);
    // A file that stays unwritten is reported on standard error but does not fail the start.
    EXPECT_EQ(result.exit_code, 0u);
    const std::string& error = result.standard_error;
    // Takes the first line with its newline; without any newline npos + 1 is 0, and the empty text
    // fails the checks below.
    const std::string not_read = error.substr(0, error.find('\n') + 1);
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the text.
    EXPECT_EQ(not_read.rfind(
                  "failed to read .\\data\\greeting.txt: CreateFileW " + target(".\\data\\greeting.txt") + ": ", 0),
              0u)
        << not_read;
    EXPECT_TRUE(not_read.ends_with(" (os error 32)\n")) << not_read;
    // Then the entry that stayed unwritten, with the call, the path and the
    // system's reason.
    const std::string not_written = error.substr(error.find('\n') + 1);
    EXPECT_EQ(not_written.rfind(
                  "failed to write .\\data\\greeting.txt: CreateFileW " + target(".\\data\\greeting.txt") + ": ", 0),
              0u)
        << not_written;
    EXPECT_TRUE(not_written.ends_with(" (os error 32)\n")) << not_written;
  }
  EXPECT_EQ(read_text(greeting), "short") << "the old file stays";
  run(launcher(), L"x");
  EXPECT_EQ(read_text(greeting), original) << "restored once it is free";

  // A read-only file is made writable and restored, without an error line.
  write_text(greeting, std::string(original.size(), '?'));
  // The replacement is as long as the original, so only the content tells the two apart, and the
  // attribute then stands in the way of writing it.
  ASSERT_TRUE(::SetFileAttributesW(greeting.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  const ProcessResult result = run(launcher(), L"x");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(greeting), original);
}

TEST_F(BadInputRunTest, ExtractionDirectoryReplacedByAFile) {
  run(launcher(), L"x");
  // Kept in a variable because the same path is used after the directory is gone, first for the
  // file and then for the checks.
  const fs::path directory = dir();
  fs::remove_all(directory);
  write_text(directory, "a file where the directory was");
  const ProcessResult result = run(launcher(), L"x");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_error, "");
  ASSERT_TRUE(fs::is_directory(directory));
  for (const char* relative : {"MeadowlarkBridge.exe", "meadowlark_core.dll", "data/greeting.txt"}) {
    EXPECT_EQ(read_text(directory / relative), read_text(demo_app_folder() / relative)) << relative;
  }
}

TEST_F(BadInputRunTest, KilledMidwayTheNextStartRestoresEverything) {
  std::vector<RealEntry> entries;
  std::mt19937 random(11);
  // 120 files of 256 KiB make 30 MiB, enough work to leave time for stopping the launcher. With
  // only seven byte values the content packs well, and the fixed seed makes it repeatable.
  for (int i = 0; i < 120; ++i) {
    std::string content(256 << 10, '\0');
    for (char& c : content) c = static_cast<char>(random() % 7);
    entries.push_back({{".\\bulk\\" + std::to_string(i) + ".bin", std::move(content)}});
  }
  const fs::path copy = launcher(real_package(entries, ".\\MeadowlarkBridge.exe"));
  run(copy, L"x");  // a complete directory first
  // Without its stamp the directory counts as out of date, so the next start has to write again
  // instead of finding everything done.
  for (const auto& entry : fs::directory_iterator(local_)) fs::remove(entry.path() / L"meta.toml");  // stale

  // Start it, and kill it once it is writing.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may change the command line in place, so it needs a writable string; the quotes
  // keep the blanks in the path from splitting the program name.
  std::wstring command_line = L"\"" + copy.wstring() + L"\" x";
  ASSERT_TRUE(::CreateProcessW(copy.wstring().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
  bool killed = false;
  for (int waited = 0; waited < 2000 && !killed; ++waited) {
    std::error_code ignored;
    std::size_t written = 0;
    // The folder can be absent or vanish while it is being read; the error code ends the count for
    // this pass instead of throwing.
    for (auto it = fs::directory_iterator(dir() / L"bulk", ignored); !ignored && it != fs::directory_iterator();
         it.increment(ignored)) {
      ++written;
    }
    // TerminateProcess fails for a process that has already ended, so killed stays false and the
    // check after the loop reports it.
    if (written >= 10) killed = ::TerminateProcess(process.hProcess, 9) != 0;
    ::Sleep(1);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_TRUE(killed) << "the launcher finished before it could be stopped";

  const ProcessResult result = run(copy, L"x");
  EXPECT_EQ(result.exit_code, 0u);
  for (const RealEntry& entry : entries) {
    // Keeps what follows the last backslash: ".\bulk\17.bin" becomes "17.bin".
    const std::string name = entry.file.name.substr(entry.file.name.rfind('\\') + 1);
    // Digests are compared instead of contents so that a failure does not print 256 KiB of bytes.
    ASSERT_EQ(md5_hex(read_text(dir() / L"bulk" / name)), md5_hex(entry.file.content)) << name;
  }
}

}  // namespace
}  // namespace portable::testing
