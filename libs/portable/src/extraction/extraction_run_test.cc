// The extraction directory under a real system: the launcher's copies run on
// packages of real files.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "testing/launcher_test.h"
#include "testing/real_package.h"

namespace portable::testing {
namespace {

namespace fs = std::filesystem;

// Starts copies of the launcher as real processes and judges them by exit code, by both output
// streams and by the files and write times they leave behind. A test usually makes one start to
// create the extraction directory and its meta.toml, then changes files there or the package
// resource inside the launcher, and starts again to compare. The launcher's file name decides the
// directory's name, so ExtractionRunTest keeps one copy for the starts of a test, while tests that
// need separate directories make copies under other names. Helpers that read the stamp or search
// for a directory need a start to have come first.
std::string skip_lines(const std::vector<std::string>& names) {
  std::string lines;
  // The order of `names` counts: the result is compared as one text with what the launcher
  // printed, so the names must stand in the order in which it checks the files.
  for (const std::string& name : names) lines += "skip " + name + "\n";
  return lines;
}

// Each start of a test meets the directory that the start before it left, because they share one
// launcher name. What changes between starts is the resource in the launcher file or the files on
// disk.
class ExtractionRunTest : public LauncherTest {
 protected:
  // The launcher copy every test runs: its launcher name is "extract_test_é".
  fs::path launcher(const std::optional<std::vector<std::uint8_t>>& resource = std::nullopt) {
    // The first call makes the copy; later calls find the file and at most exchange its resource.
    // Calling without an argument leaves the last resource in place, so a plain start() after
    // launcher(resource) still carries that package.
    fs::path path = folder_.path() / kLauncherName;
    if (!fs::exists(path)) {
      return copy_launcher(kLauncherName, resource);
    }
    if (resource) {
      // A failed exchange is reported without ending the function: a fatal ASSERT needs a void
      // function, and this one has to return the path.
      EXPECT_TRUE(set_package_resource(path, *resource));
    }
    return path;
  }

  // The qualifier is needed: this parameterless function hides the base's function of the same
  // name, so an unqualified call with a prefix would not compile.
  fs::path extraction_dir() { return LauncherTest::extraction_dir(kPrefix); }

  // The target path text the launcher prints for `name`.
  std::string target_text(const std::string& name) { return utf8(extraction_dir()) + "\\" + name; }

  // The build stamp, as the first start recorded it.
  std::uint64_t build_stamp() {
    // Skips the 12 characters of "timestamp = " without looking at them; stoull then stops at the
    // first character that is no digit, so "file = " lines after the stamp do no harm. A start
    // must have written meta.toml before: on a text shorter than 12 characters substr throws.
    const std::string text = read_text(extraction_dir() / L"meta.toml");
    return std::stoull(text.substr(std::string("timestamp = ").size()));
  }

  ProcessResult start(const std::wstring& arguments = L"") { return run(launcher(), arguments); }

  static constexpr const wchar_t* kLauncherName = L"Extract Test \u00e9.exe";
  // Must agree with kLauncherName: "Extract Test é.exe" loses its extension, becomes lower case
  // and has its spaces turned into underscores. The build stamp in hexadecimal follows the last
  // underscore.
  static constexpr const wchar_t* kPrefix = L"meadowlarkbridge_extract_test_\u00e9_";
};

// With nothing on disk to compare, the files are written without a line for each. "skip" stands
// for a file found unchanged, and "writing" for a target path that is already taken by something
// else than the packaged content.
TEST_F(ExtractionRunTest, FirstStartWritesThePackageAndTheStamp) {
  const ProcessResult result = start(L"x");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.standard_output.find("skip"), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_output.find("writing"), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");

  const fs::path dir = extraction_dir();
  for (const char* relative : {"MeadowlarkBridge.exe", "meadowlark_core.dll", "data/greeting.txt"}) {
    EXPECT_EQ(read_text(dir / relative), read_text(demo_app_folder() / relative)) << relative;
  }
  const std::uint64_t stamp = build_stamp();
  // build_stamp() read the number from this same file, so the comparison checks the form: plain
  // decimal, one line, nothing after it. The built-in files are not listed; "file = " lines come
  // from resource entries.
  EXPECT_EQ(read_text(dir / L"meta.toml"), "timestamp = " + std::to_string(stamp) + "\n");
  // The directory name carries the stamp in lower-case hexadecimal without padding, the file in
  // decimal: a stamp of 255 would give a name ending in "_ff" and the line "timestamp = 255".
  std::wostringstream hex;
  hex << std::hex << stamp;
  EXPECT_EQ(dir.filename().wstring(), std::wstring(kPrefix) + hex.str());
}

TEST_F(ExtractionRunTest, SecondStartOnlyVerifies) {
  start(L"x");
  const FolderSnapshot before = snapshot_folder(extraction_dir());
  ::Sleep(20);  // a rewrite would show in the write times
  const ProcessResult result = start(L"x");
  // The lines about files come before "executing", so the output is cut there. If that word were
  // missing, find would give npos and the whole output would be compared.
  EXPECT_EQ(result.standard_output.substr(0, result.standard_output.find("executing")), skip_lines(kDemoNames));
  EXPECT_EQ(result.standard_error, "");
  FolderSnapshot after = snapshot_folder(extraction_dir());
  // The stamp file is written on every start; the package's files are not.
  const std::wstring meta = (extraction_dir() / L"meta.toml").wstring();
  FolderSnapshot before_files = before;
  // The entry has to leave both snapshots, since its write time differs after every start.
  // `before` is const, hence the copy.
  before_files.erase(meta);
  after.erase(meta);
  EXPECT_EQ(after, before_files);
}

// A start killed while it wrote a file beside its target leaves that part:
// a later start removes it once its process is gone, and only then.
TEST_F(ExtractionRunTest, FilesOfKilledStartsAreRemovedAndThoseOfRunningOnesKept) {
  start(L"x");
  const fs::path dir = extraction_dir();
  const std::wstring running = L"~tw" + std::to_wstring(::GetCurrentProcessId()) + L"-1.tmp";
  // A killed repair leaves its target as it was: the next start works in
  // its folder, and in the folders on the way to it.
  const std::string greeting = read_text(dir / L"data" / L"greeting.txt");
  write_text(dir / L"data" / L"greeting.txt", "as a killed repair left it");
  // Process ids are multiples of 4: 4294967293 names none.
  write_text(dir / L"~tw4294967293-7.tmp", "a part a killed start left");
  write_text(dir / L"data" / L"~tw4294967293-8.tmp", "another");
  write_text(dir / running, "a part a running start writes");
  write_text(dir / L"~tw4294967293-9.txt", "no part of the launcher's");
  write_text(dir / L"x64" / L"~tw4294967293-10.tmp", "in a folder the start does not work in");

  const ProcessResult result = start(L"x");
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(dir / L"data" / L"greeting.txt"), greeting);
  EXPECT_FALSE(fs::exists(dir / L"~tw4294967293-7.tmp"));
  EXPECT_FALSE(fs::exists(dir / L"data" / L"~tw4294967293-8.tmp"));
  EXPECT_EQ(read_text(dir / running), "a part a running start writes");
  EXPECT_EQ(read_text(dir / L"~tw4294967293-9.txt"), "no part of the launcher's");
  EXPECT_TRUE(fs::exists(dir / L"x64" / L"~tw4294967293-10.tmp"));
}

// A second name, in the folder, of a read-only file elsewhere: that file's
// attributes and content are not the launcher's to change. Where the system
// cannot replace a read-only name by rename (Wine 8), the entry says so;
// either way the file elsewhere stays read-only and unchanged.
TEST_F(ExtractionRunTest, AHardLinkOfAReadOnlyFileElsewhereLeavesThatFileAlone) {
  start(L"x");
  const fs::path greeting = extraction_dir() / L"data" / L"greeting.txt";
  const fs::path elsewhere = folder_.path() / L"elsewhere.txt";
  write_text(elsewhere, "theirs");
  ASSERT_TRUE(::SetFileAttributesW(elsewhere.c_str(), FILE_ATTRIBUTE_READONLY));
  fs::remove(greeting);
  ASSERT_TRUE(::CreateHardLinkW(greeting.c_str(), elsewhere.c_str(), nullptr));

  const ProcessResult result = start(L"x");
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_NE(::GetFileAttributesW(elsewhere.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "its read-only bit went";
  EXPECT_EQ(read_text(elsewhere), "theirs");
  if (read_text(greeting) == "theirs") {
    EXPECT_NE(result.standard_error.find("failed to write .\\data\\greeting.txt: "), std::string::npos)
        << result.standard_error;
  }
  ASSERT_TRUE(::SetFileAttributesW(elsewhere.c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(ExtractionRunTest, EditedFileIsRestoredAndMissingFileWrittenSilently) {
  start(L"x");
  const fs::path dir = extraction_dir();
  write_text(dir / L"data" / L"greeting.txt", "edited by the user");
  // One file is edited and another is missing, because the launcher reports the two differently: a
  // replaced file gets a "writing" line with digests, a missing one comes back without a word.
  fs::remove(dir / L"meadowlark_core.dll");
  const ProcessResult result = start(L"x");
  // The digest line reads wanted -> found: first the digest of the packaged content, then that of
  // the user's edit. The removed DLL has neither a "skip" nor a "writing" line here, and the exact
  // comparison would show one.
  const std::string expected =
      "skip .\\MeadowlarkBridge.exe\n"
      "writing " +
      target_text(".\\data\\greeting.txt") + "\n" + md5_hex(read_text(demo_app_folder() / "data/greeting.txt")) +
      " -> " + md5_hex("edited by the user") + "\n";
  EXPECT_EQ(result.standard_output.substr(0, result.standard_output.find("executing")), expected);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(dir / "data/greeting.txt"), read_text(demo_app_folder() / "data/greeting.txt"));
  EXPECT_EQ(read_text(dir / "meadowlark_core.dll"), read_text(demo_app_folder() / "meadowlark_core.dll"));
}

TEST_F(ExtractionRunTest, StampFileDecidesCurrentOrStale) {
  start(L"x");
  // Read once, before the cases overwrite the file it comes from.
  const std::string stamp = std::to_string(build_stamp());
  // The number is read leniently: trailing blanks, a CR, a plus sign, leading zeros and an earlier
  // line without a number are accepted. The key is not: it must be "timestamp = " to the letter at
  // the start of a line. A different number, text that is not UTF-8 and an empty file make the
  // directory stale.
  const struct {
    std::string meta;
    bool current;
  } cases[] = {
      {"timestamp = " + stamp + "\n", true},
      {"timestamp = " + stamp + "\r\n", true},
      {"timestamp = " + stamp + "   \n", true},
      {"timestamp = +" + stamp + "\n", true},
      {"timestamp = 000" + stamp + "\n", true},
      {"timestamp = soon\ntimestamp = " + stamp + "\n", true},
      {"timestamp=" + stamp + "\n", false},
      {"TIMESTAMP = " + stamp + "\n", false},
      {" timestamp = " + stamp + "\n", false},
      {"timestamp = 1\n", false},
      {"timestamp = " + stamp + "\n\xFF", false},  // not UTF-8
      {"", false},
  };
  for (const auto& c : cases) {
    const fs::path dir = extraction_dir();
    write_text(dir / L"meta.toml", c.meta);
    // The package does not know marker.txt, so its fate shows the decision: a current directory is
    // kept with the marker in it, a stale one is emptied first.
    write_text(dir / L"marker.txt", "left by the test");
    start(L"x");
    EXPECT_EQ(fs::exists(extraction_dir() / L"marker.txt"), c.current) << c.meta;
    // Whichever spelling was found, the start writes the stamp back in its plain form, so each
    // case begins from the same state.
    EXPECT_EQ(read_text(extraction_dir() / L"meta.toml"), "timestamp = " + stamp + "\n") << c.meta;
  }
  // No stamp file at all: stale too.
  write_text(extraction_dir() / L"marker.txt", "left by the test");
  fs::remove(extraction_dir() / L"meta.toml");
  start(L"x");
  EXPECT_FALSE(fs::exists(extraction_dir() / L"marker.txt"));
}

TEST_F(ExtractionRunTest, SilentInstallRecordsZeroAndTheNextStartRebuilds) {
  start(L"x");
  // The stamp has to be read before the silent install replaces it with 0; the last check needs
  // the real number.
  const std::string stamp = std::to_string(build_stamp());
  write_text(extraction_dir() / L"marker.txt", "left by the test");
  // The directory is current at this point, and yet this argument rebuilds it. The recorded 0
  // differs from the build's stamp, so the next ordinary start takes the directory for stale.
  start(L"--silent-install");
  EXPECT_FALSE(fs::exists(extraction_dir() / L"marker.txt")) << "the directory is rebuilt";
  EXPECT_EQ(read_text(extraction_dir() / L"meta.toml"), "timestamp = 0\n");

  // A new marker, because the silent install has removed the first one.
  write_text(extraction_dir() / L"marker.txt", "left by the test");
  start(L"x");
  EXPECT_FALSE(fs::exists(extraction_dir() / L"marker.txt")) << "stamp 0 is stale";
  EXPECT_EQ(read_text(extraction_dir() / L"meta.toml"), "timestamp = " + stamp + "\n");
}

TEST_F(ExtractionRunTest, OtherBuildsDirectoriesAreRemoved) {
  const std::wstring prefix = kPrefix;
  fs::create_directories(local_ / (prefix + L"1") / L"sub");
  write_text(local_ / (prefix + L"1") / L"sub" / L"file.txt", "old build");
  // The launcher's mark: the stamp file of the stamp the name gives (a
  // silent run records 0).
  write_text(local_ / (prefix + L"1") / L"meta.toml", "timestamp = 1\n");
  fs::create_directories(local_ / (prefix + L"2_x"));
  write_text(local_ / (prefix + L"1a253bf8858") / L"meta.toml", "timestamp = 0\n");
  // A name like another build's, without the mark: the user's.
  write_text(local_ / (prefix + L"cafe") / L"notes.txt", "the user's");
  write_text(local_ / (prefix + L"2024") / L"meta.toml", "timestamp = 2024\n");
  write_text(local_ / (prefix + L"plain-file"), "a file, not a directory");
  fs::create_directories(local_ / L"meadowlarkbridge_extract_test_\u00e9");  // no trailing underscore
  fs::create_directories(local_ / L"meadowlarkbridge_other_1");
  const fs::path target = folder_.path() / L"link target";
  write_text(target / L"keep.txt", "must survive");
  // Only where the system has directory links (Wine 8 reports success but
  // makes none).
  const fs::path link = local_ / (prefix + L"link");
  ::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD link_attributes = ::GetFileAttributesW(link.wstring().c_str());
  const bool linked = link_attributes != INVALID_FILE_ATTRIBUTES && (link_attributes & FILE_ATTRIBUTE_REPARSE_POINT);

  start(L"x");

  EXPECT_FALSE(fs::exists(local_ / (prefix + L"1")));
  EXPECT_TRUE(fs::exists(local_ / (prefix + L"2_x"))) << "another launcher name's, not a stamp";
  EXPECT_FALSE(fs::exists(local_ / (prefix + L"1a253bf8858")));
  EXPECT_EQ(read_text(local_ / (prefix + L"cafe") / L"notes.txt"), "the user's") << "no mark of the launcher's";
  EXPECT_TRUE(fs::exists(local_ / (prefix + L"2024") / L"meta.toml")) << "the stamp of another name";
  EXPECT_TRUE(fs::exists(local_ / (prefix + L"plain-file")));
  EXPECT_TRUE(fs::exists(local_ / L"meadowlarkbridge_extract_test_\u00e9"));
  EXPECT_TRUE(fs::exists(local_ / L"meadowlarkbridge_other_1"));
  if (linked) {
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(target / L"keep.txt"), "must survive");
  }
}

TEST_F(ExtractionRunTest, DroppedFilesAreRemovedOrKept) {
  // Of these three, the second package below keeps a.dll under another spelling and drops b.dll
  // and locked.dll, the latter while it is in use.
  const std::vector<RealEntry> first = {
      {{".\\plugins\\a.dll", "a"}}, {{".\\plugins\\b.dll", "b"}}, {{".\\plugins\\locked.dll", "locked"}}};
  start(L"x");  // the stamp and directory exist before the resource arrives
  run(launcher(real_package(first, ".\\MeadowlarkBridge.exe")), L"x");
  const fs::path dir = extraction_dir();
  const std::string stamp = std::to_string(build_stamp());
  // Resource entries are recorded in package order below the stamp. The next start compares this
  // list with its own package to learn which files were dropped.
  EXPECT_EQ(read_text(dir / L"meta.toml"), "timestamp = " + stamp +
                                               "\nfile = .\\plugins\\a.dll\nfile = .\\plugins\\b.dll\n"
                                               "file = .\\plugins\\locked.dll\n");

  // Names that leave the directory are never touched, nor recorded again.
  write_text(folder_.path() / L"outside.txt", "outside");
  // Four ways for a recorded name to point elsewhere: up through "..", a full path, a path from
  // the drive's root, and a name with a drive letter. None of them is in the next package, so each
  // would count as dropped if the name alone decided.
  std::string meta = read_text(dir / L"meta.toml");
  meta += "file = ..\\..\\outside.txt\nfile = " + utf8(folder_.path() / "outside.txt") +
          "\nfile = \\outside.txt\nfile = a:b.dll\n";
  write_text(dir / L"meta.toml", meta);

  // The locked file is held open without delete sharing, as a running
  // program holds its DLLs.
  const HANDLE held = ::CreateFileW((dir / L"plugins" / L"locked.dll").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  // Without this handle the removal of locked.dll would succeed and the failure checks below would
  // have nothing to find, so the test ends here.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Windows takes ".\PLUGINS\A.dll" and the recorded ".\plugins\a.dll" for one file. A comparison
  // that minded case would treat the old spelling as dropped and delete the file that the package
  // still holds.
  const ProcessResult result =
      run(launcher(real_package({{{".\\PLUGINS\\A.dll", "a"}}}, ".\\MeadowlarkBridge.exe")), L"x");
  ::CloseHandle(held);

  EXPECT_NE(
      result.standard_output.find("removing dropped .\\plugins\\b.dll\nremoving dropped .\\plugins\\locked.dll\n"),
      std::string::npos)
      << result.standard_output;
  const std::string failure_start = "failed to remove dropped .\\plugins\\locked.dll: ";
  // Searching backwards from position 0 can match only at 0, so this asks whether the text begins
  // with the failure. The system's own message in the middle is not compared.
  EXPECT_EQ(result.standard_error.rfind(failure_start, 0), 0u) << result.standard_error;
  EXPECT_NE(result.standard_error.find(" (os error "), std::string::npos) << result.standard_error;
  EXPECT_FALSE(fs::exists(dir / L"plugins" / L"b.dll"));
  EXPECT_TRUE(fs::exists(dir / L"plugins" / L"a.dll"));
  EXPECT_EQ(read_text(folder_.path() / L"outside.txt"), "outside");
  // a.dll is now recorded as the new package spells it. locked.dll stays on the list although the
  // package no longer has it, so a later start still knows of it; b.dll is gone and the outside
  // names are not carried over.
  EXPECT_EQ(read_text(dir / L"meta.toml"),
            "timestamp = " + stamp + "\nfile = .\\PLUGINS\\A.dll\nfile = .\\plugins\\locked.dll\n");
}

TEST_F(ExtractionRunTest, BrokenPayloadsWriteNothingAndStartNothingAndEmptyFilesAreWritten) {
  start(L"x");
  const fs::path dir = extraction_dir();
  // Two of the broken entries get an older file at their target and the others have none, so both
  // outcomes show: an old file must keep its content, and a new one must not appear.
  write_text(dir / L"bad.bin", "old bad");
  write_text(dir / L"cut.bin", "old cut");
  const std::string stream = compressed(std::string(20000, 'q') + "tail");
  // Content that does not compress: its stream gives many bytes before the
  // cut is found, so a new file is half written when the payload fails.
  std::string noise(3 << 20, '\0');
  // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps at 32 bits by
  // definition, and the top byte is used because the low bits of such a generator repeat after
  // short periods.
  std::uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  const std::string noise_stream = compressed(noise);
  // The second member of an entry, where given, is the payload to store in place of the properly
  // compressed content. Five entries fail: no stream at all, one cut to half, one short by its
  // last byte, one cut at three quarters, and a whole one of the wrong content. The empty file has
  // to come through among them.
  const std::vector<RealEntry> entries = {
      {{".\\bad.bin", "new"}, std::string("not a brotli stream")},
      {{".\\cut.bin", std::string(20000, 'q') + "tail"}, stream.substr(0, stream.size() / 2)},
      {{".\\fresh-cut.bin", std::string(20000, 'q') + "tail"}, stream.substr(0, stream.size() - 1)},
      {{".\\fresh-half.bin", noise}, noise_stream.substr(0, noise_stream.size() * 3 / 4)},
      // A whole stream of other content than the digest names.
      {{".\\forged.bin", "what the digest names"}, compressed("something else")},
      {{".\\empty.txt", ""}},
  };
  const ProcessResult result = run(launcher(real_package(entries, ".\\MeadowlarkBridge.exe")), L"x");
  // Extraction goes on after a bad entry, so all five are named in package order before the
  // closing error. That error names the first and counts the rest: .\bad.bin and 4 more.
  EXPECT_EQ(result.standard_error,
            "Corrupt compressed payload for " + target_text(".\\bad.bin") + "\n" + "Corrupt compressed payload for " +
                target_text(".\\cut.bin") + "\n" + "Corrupt compressed payload for " + target_text(".\\fresh-cut.bin") +
                "\n" + "Corrupt compressed payload for " + target_text(".\\fresh-half.bin") + "\n" +
                "Corrupt compressed payload for " + target_text(".\\forged.bin") + "\n" + "Error: \"" +
                utf8(kLauncherName) +
                " is damaged: download it again (.\\bad.bin and 4 more files cannot be unpacked)\"\n");
  // The program is not started from a folder the package could not fill.
  EXPECT_EQ(result.exit_code, 6u);
  EXPECT_EQ(result.standard_output.find("executing"), std::string::npos) << result.standard_output;
  // The line announcing the replacement appears even though the payload then fails, so "writing"
  // on its own does not prove that the file was changed.
  EXPECT_NE(result.standard_output.find("writing " + target_text(".\\bad.bin") + "\n" + md5_hex("new") + " -> " +
                                        md5_hex("old bad") + "\n"),
            std::string::npos)
      << result.standard_output;
  // A failed payload must not cost the user the old file, nor leave part of a new one, even when
  // much of the stream unpacks before the cut is met.
  EXPECT_EQ(read_text(dir / L"bad.bin"), "old bad");
  EXPECT_EQ(read_text(dir / L"cut.bin"), "old cut");
  EXPECT_FALSE(fs::exists(dir / L"fresh-cut.bin"));
  EXPECT_FALSE(fs::exists(dir / L"fresh-half.bin"));
  EXPECT_FALSE(fs::exists(dir / L"forged.bin"));
  ASSERT_TRUE(fs::exists(dir / L"empty.txt"));
  EXPECT_EQ(fs::file_size(dir / L"empty.txt"), 0u);

  // The copy still carries the broken package, so this start reads the same entries. An empty file
  // already on disk must be recognised as unchanged and not be taken for a missing one.
  const ProcessResult again = run(launcher(), L"x");
  EXPECT_NE(again.standard_output.find("skip .\\empty.txt\n"), std::string::npos) << again.standard_output;
}

// One expected line on standard error: its beginning and its end (the
// system's message between them differs from system to system).
struct ErrorLine {
  std::string start;
  std::string end;
};

// True when `text` is exactly the lines `expected`, in order.
bool lines_match(const std::string& text, const std::vector<ErrorLine>& expected) {
  std::vector<std::string> lines;
  // Text after the last newline counts as a line, and a closing newline adds no empty one: "a\nb"
  // gives two lines, "a\n" gives one. When no newline is left, `end - at` is a huge count that
  // substr cuts to the rest of the text, and `at` moves to the end to stop the loop.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  if (lines.size() != expected.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The length check keeps start and end from sharing characters: with start "abc: " and end ":
    // x", the line "abc: x" passes both other tests but has 6 characters where 8 are needed, so it
    // is refused.
    if (!lines[i].starts_with(expected[i].start) || !lines[i].ends_with(expected[i].end) ||
        lines[i].size() < expected[i].start.size() + expected[i].end.size()) {
      return false;
    }
  }
  return true;
}

TEST_F(ExtractionRunTest, RepairedInPlaceReadFailuresAndNamesWindowsHoldsAsOne) {
  // Each case: a launcher of its own whose resource carries `entries`; a
  // first start fills its folder, `prepare` then changes it (and may hold a
  // file open during the next start), and that start must print `output`
  // (each piece somewhere on standard output, and no digest of nothing) and
  // exactly `errors`, and leave `files`; a later start prints exactly
  // `later_errors` and writes nothing, unless it `heals` what the held file
  // kept from being written.
  const struct {
    const char* label;
    std::vector<RealEntry> entries;
    // Returns the handle to keep open during the next start, or INVALID_HANDLE_VALUE when there is
    // none; the loop closes it.
    std::function<HANDLE(const fs::path& dir)> prepare;
    // Functions of the directory's text, because messages contain full paths and the directory's
    // name ends in the stamp, which is known only after the first start.
    std::function<std::vector<std::string>(const std::string& dir)> output;
    std::function<std::vector<ErrorLine>(const std::string& dir)> errors;
    std::vector<std::pair<const char*, std::string>> files;
    std::function<std::vector<ErrorLine>(const std::string& dir)> later_errors;
    bool heals = false;
  } cases[] = {
      {"a file where a folder is needed",
       {{{".\\sub\\blob.bin", "blob"}}, {{".\\sub\\deeper\\b.txt", "b"}}},
       [](const fs::path& dir) {
         // Both files under "sub" vanish with the folder, so they count as missing and are written
         // without a line. The file in the way is removed in silence too.
         fs::remove_all(dir / L"sub");
         write_text(dir / L"sub", "a file in the way");
         return INVALID_HANDLE_VALUE;
       },
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"sub/blob.bin", "blob"}, {"sub/deeper/b.txt", "b"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"a file where a folder two levels up is needed",
       {{{".\\one\\two\\c.txt", "c"}}},
       [](const fs::path& dir) {
         // Here the obstacle is not the direct parent of the file but the folder above that, so
         // looking at the parent alone would not find it.
         fs::remove_all(dir / L"one");
         write_text(dir / L"one", "a file in the way");
         return INVALID_HANDLE_VALUE;
       },
       [](const std::string&) { return std::vector<std::string>{}; },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"one/two/c.txt", "c"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"an empty folder where a file goes",
       {{{".\\blocked.txt", "twelve bytes"}}},
       [](const fs::path& dir) {
         fs::remove(dir / L"blocked.txt");
         // The path is taken, so "writing" is expected. A folder has no content to digest, though,
         // and the loop checks that no digest of empty text is printed for it.
         fs::create_directories(dir / L"blocked.txt");
         return INVALID_HANDLE_VALUE;
       },
       [](const std::string& dir) { return std::vector<std::string>{"writing " + dir + "\\.\\blocked.txt\n"}; },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"blocked.txt", "twelve bytes"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"a folder of files the package does not list where a file goes",
       {{{".\\data.bin", "data"}}},
       [](const fs::path& dir) {
         fs::remove(dir / L"data.bin");
         // write_text makes the folders above the file, which turns data.bin into a folder that is
         // not empty. Since the package lists nothing below it, it may be cleared with all it
         // holds.
         write_text(dir / L"data.bin" / L"stray" / L"x.txt", "not the package's");
         return INVALID_HANDLE_VALUE;
       },
       [](const std::string& dir) { return std::vector<std::string>{"writing " + dir + "\\.\\data.bin\n"}; },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"data.bin", "data"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"a file held open without sharing",
       {{{".\\held.txt", "new content"}}},
       [](const fs::path& dir) {
         write_text(dir / L"held.txt", "old");
         // Share mode 0 refuses every other opening, for reading as well as writing. The start
         // therefore fails twice on this file, once comparing it and once replacing it, both times
         // with a sharing violation (32).
         return ::CreateFileW((dir / L"held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
       },
       [](const std::string& dir) { return std::vector<std::string>{"writing " + dir + "\\.\\held.txt\n"}; },
       [](const std::string& dir) {
         const std::string target = dir + "\\.\\held.txt";
         return std::vector<ErrorLine>{{"failed to read .\\held.txt: CreateFileW " + target + ": ", " (os error 32)"},
                                       {"failed to write .\\held.txt: CreateFileW " + target + ": ", " (os error 32)"}};
       },
       {{"held.txt", "old"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       true},
      {"a repeated name",
       {{{".\\dup.txt", "first"}}, {{".\\dup.txt", "second"}}},
       [](const fs::path&) { return INVALID_HANDLE_VALUE; },
       [](const std::string&) {
         // The newline in front and "executing " at the end leave no room for a second dup.txt
         // line: the two entries act as one, and the later content wins.
         return std::vector<std::string>{"\nskip .\\meadowlark_core.dll\nskip .\\dup.txt\nexecuting "};
       },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"dup.txt", "second"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"names Windows holds as one",
       {{{".\\Twin\\a.txt", "lower"}}, {{".\\TWIN\\A.TXT", "upper"}}},
       [](const fs::path&) { return INVALID_HANDLE_VALUE; },
       [](const std::string&) {
         // As with the repeated name, the later entry wins, and its spelling is the one printed.
         return std::vector<std::string>{"\nskip .\\meadowlark_core.dll\nskip .\\TWIN\\A.TXT\nexecuting "};
       },
       [](const std::string&) { return std::vector<ErrorLine>{}; },
       {{"twin/a.txt", "upper"}},
       [](const std::string&) { return std::vector<ErrorLine>{}; }},
      {"a file where another entry needs a folder",
       {{{".\\x", "a file"}}, {{".\\x\\y.txt", "inner"}}},
       [](const fs::path&) { return INVALID_HANDLE_VALUE; },
       [](const std::string& dir) {
         // The package asks for x both as a file and as a folder. The folder holds a file the
         // package lists, so unlike data.bin above it is not cleared; .\x fails with access denied
         // (5), and fails again on every later start, while .\x\y.txt stays whole.
         return std::vector<std::string>{"writing " + dir + "\\.\\x\n", "\nskip .\\x\\y.txt\n"};
       },
       [](const std::string& dir) {
         return std::vector<ErrorLine>{{"failed to write .\\x: CreateFileW " + dir + "\\.\\x: ", " (os error 5)"}};
       },
       {{"x/y.txt", "inner"}},
       [](const std::string& dir) {
         return std::vector<ErrorLine>{{"failed to write .\\x: CreateFileW " + dir + "\\.\\x: ", " (os error 5)"}};
       }},
      {"a resource file where a built-in file needs a folder",
       {{{".\\DATA", "a file"}}},
       [](const fs::path&) { return INVALID_HANDLE_VALUE; },
       [](const std::string&) { return std::vector<std::string>{"skip .\\data\\greeting.txt\n"}; },
       [](const std::string& dir) {
         return std::vector<ErrorLine>{
             {"failed to write .\\DATA: CreateFileW " + dir + "\\.\\DATA: ", " (os error 5)"}};
       },
       {{"data/greeting.txt", read_text(demo_app_folder() / "data/greeting.txt")}},
       [](const std::string& dir) {
         return std::vector<ErrorLine>{
             {"failed to write .\\DATA: CreateFileW " + dir + "\\.\\DATA: ", " (os error 5)"}};
       }},
  };
  int number = 0;
  for (const auto& c : cases) {
    // A launcher name for each case gives it a directory of its own, so no case meets files left
    // by another: "Repair 1.exe" fills the folder that begins with "meadowlarkbridge_repair_1_".
    const std::wstring name = L"Repair " + std::to_wstring(++number);
    const fs::path program = copy_launcher(name + L".exe", real_package(c.entries, ".\\MeadowlarkBridge.exe"));
    const ProcessResult first = run(program, L"x");
    EXPECT_EQ(first.exit_code, 0u) << c.label << ": first start\n" << first.standard_error;
    const fs::path dir = LauncherTest::extraction_dir(L"meadowlarkbridge_repair_" + std::to_wstring(number) + L"_");
    const std::string dir_text = utf8(dir);

    const HANDLE held = c.prepare(dir);
    const ProcessResult result = run(program, L"x");
    // Closed right after the start: the checks below read the held file, and the later start must
    // find it free to be replaced.
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    EXPECT_EQ(result.exit_code, 0u) << c.label;
    for (const std::string& piece : c.output(dir_text)) {
      EXPECT_NE(result.standard_output.find(piece), std::string::npos) << c.label << ": " << piece << "\n"
                                                                       << result.standard_output;
    }
    EXPECT_EQ(result.standard_output.find(" -> " + md5_hex("")), std::string::npos)
        << c.label << ": a digest of nothing";
    EXPECT_TRUE(lines_match(result.standard_error, c.errors(dir_text))) << c.label << "\n" << result.standard_error;
    for (const auto& [relative, content] : c.files) {
      EXPECT_EQ(read_text(dir / fs::path(relative)), content) << c.label << ": " << relative;
    }

    // Taken after the repair, so the comparison below asks whether the directory has settled: a
    // start that wrote a file again, even with equal content, would show.
    const FolderSnapshot before = snapshot_folder(dir);
    ::Sleep(20);  // a rewrite would show in the write times
    const ProcessResult later = run(program, L"x");
    EXPECT_EQ(later.exit_code, 0u) << c.label;
    EXPECT_TRUE(lines_match(later.standard_error, c.later_errors(dir_text))) << c.label << ": later start\n"
                                                                             << later.standard_error;
    // Here the later start has to write, since the file is free now, so the contents are checked
    // and the comparison of snapshots is left out.
    if (c.heals) {
      for (const RealEntry& entry : c.entries) {
        // substr(2) takes the leading ".\" off the entry's name: ".\held.txt" becomes "held.txt".
        EXPECT_EQ(read_text(dir / fs::path(entry.file.name.substr(2))), entry.file.content) << c.label << ": healed";
      }
      continue;
    }
    FolderSnapshot after = snapshot_folder(dir);
    const std::wstring meta = (dir / L"meta.toml").wstring();
    FolderSnapshot before_files = before;
    before_files.erase(meta);
    after.erase(meta);
    EXPECT_EQ(after, before_files) << c.label << ": a later start wrote again";
  }
}

TEST_F(ExtractionRunTest, EveryEntryThatCannotBeWrittenIsNamedAndTheRunGoesOn) {
  start(L"x");
  const fs::path dir = extraction_dir();
  // 135 folders of 250 characters: past the system's limit of 32,767
  // characters even in the extended-length form.
  std::string deep = ".";
  // Each level adds a backslash, 249 letters and a digit, 251 characters in all, and 135 levels
  // make 33,885. A single folder name stays at 250, below the usual limit of 255 for one name, so
  // it is the length of the whole path that fails.
  for (int level = 0; level < 135; ++level) deep += "\\" + std::string(249, 'd') + std::to_string(level % 10);
  deep += "\\deep.txt";
  const struct {
    const char* label;
    std::string name;
    std::function<HANDLE()> prepare;  // a handle to hold during the start, or none
    // Names the call that gives up, which depends on the obstacle: a file in a folder's place has
    // to be deleted first, so DeleteFileW is reported there, while the other cases stop at
    // creating the file or the folder.
    std::string failure;              // what follows "failed to write {name}: "
  } cases[] = {
      // Both are removed unless in use.
      {"a folder where the file should be", ".\\folder.txt",
       [&] {
         write_text(dir / L"folder.txt" / L"in use.txt", "in use");
         // Sharing is for reading only, so the file inside cannot be deleted. The folder around it
         // then cannot be cleared, and opening the target as a file fails.
         return ::CreateFileW((dir / L"folder.txt" / L"in use.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
       },
       "CreateFileW " + target_text(".\\folder.txt") + ": "},
      {"a file where a folder should be", ".\\file\\inner.txt",
       [&] {
         write_text(dir / L"file", "a file");
         return ::CreateFileW((dir / L"file").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
       },
       "DeleteFileW " + target_text(".\\file") + ": "},
      {"a file held open without sharing", ".\\held.txt",
       [&] {
         write_text(dir / L"held.txt", "old");
         return ::CreateFileW((dir / L"held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
       },
       "CreateFileW " + target_text(".\\held.txt") + ": "},
      {"a path past the system's limit", deep, [] { return INVALID_HANDLE_VALUE; }, "CreateDirectoryW "},
  };
  for (const auto& c : cases) {
    const HANDLE held = c.prepare();
    // The cases run one after another on the same launcher and directory; only the resource is
    // exchanged.
    const ProcessResult result = run(launcher(real_package({{{c.name, "content"}}}, ".\\MeadowlarkBridge.exe")), L"x");
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    EXPECT_EQ(result.exit_code, 0u) << c.label;
    EXPECT_NE(result.standard_output.find("executing "), std::string::npos) << c.label << ": the run went on";
    const std::string line = "failed to write " + c.name + ": " + c.failure;
    const std::size_t at = result.standard_error.find(line);
    // The message is cut to 2000 characters because the path in the last case alone is longer than
    // 33,000.
    EXPECT_NE(at, std::string::npos) << c.label << "\n" << result.standard_error.substr(0, 2000);
    // Searches on from just behind the first match. If there was none, `at + 1` wraps to 0 and the
    // search finds nothing again, so a missing line is reported once, by the check above.
    EXPECT_EQ(result.standard_error.find(line, at + 1), std::string::npos) << c.label << ": named once";
  }
}

TEST_F(ExtractionRunTest, EntriesBeyondThePlainPathLimitAreWrittenCheckedAndRemoved) {
  // This launcher fails every file-system call on a plain path of 260
  // characters or more, as Windows does, and says so on standard error.
  const fs::path program = copy_launcher(L"Long Paths.exe", std::nullopt, L"portable_path_checked.exe");
  run(program, L"x");  // the stamp and directory exist before the resource arrives
  const fs::path dir = LauncherTest::extraction_dir(L"meadowlarkbridge_long_paths_");
  // The folder's real path is part of the count, which is why the first start has to come before
  // the name is built.
  std::string name = ".\\node_modules";
  while (utf8(dir).size() + name.size() < 390) name += "\\a_folder_name_of_forty_characters_long_";
  name += "\\index.js";
  const fs::path file = dir / fs::path(name.substr(2));
  // The loop counted bytes of UTF-8, of which there can be more than the UTF-16 units that Windows
  // counts. This makes sure the path is long enough in those units as well.
  ASSERT_GE(file.wstring().size(), 390u);
  const std::string target = utf8(dir) + "\\" + name;

  ASSERT_TRUE(set_package_resource(program, real_package({{{name, "deep"}}}, ".\\MeadowlarkBridge.exe")));
  ProcessResult result = run(program, L"x");
  // The empty standard error is the real check in each step of this test: a call on a plain long
  // path would be reported there. The steps cover writing, comparing, replacing and removing.
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(file), "deep");

  result = run(program, L"x");
  EXPECT_NE(result.standard_output.find("skip " + name + "\n"), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");

  write_text(file, "edited");
  result = run(program, L"x");
  EXPECT_NE(result.standard_output.find("writing " + target + "\n"), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(read_text(file), "deep");

  // The new package no longer has the long name, so the start must find it in the recorded list
  // and delete it by its long path.
  ASSERT_TRUE(set_package_resource(program, real_package({{{".\\other.txt", "other"}}}, ".\\MeadowlarkBridge.exe")));
  result = run(program, L"x");
  EXPECT_NE(result.standard_output.find("removing dropped " + name + "\n"), std::string::npos)
      << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(read_text(dir / L"meta.toml").ends_with("\nfile = .\\other.txt\n")) << read_text(dir / L"meta.toml");
}

TEST_F(ExtractionRunTest, WithoutTheLocalFolderNothingHappens) {
  // Set up before the start, so that the launcher's process looks for its local folder at a path
  // that does not exist.
  LocalAppDataRedirect missing(folder_.path() / L"no such folder");
  const ProcessResult result = start(L"x");
  // A code other than the 6 that a damaged package gives, so a caller can tell the two failures
  // apart.
  EXPECT_EQ(result.exit_code, 5u) << "a failure, not a success";
  EXPECT_EQ(result.standard_output, "");
  EXPECT_TRUE(result.standard_error.starts_with("not found data local dir: SHGetKnownFolderPath: "))
      << result.standard_error;
  EXPECT_TRUE(result.standard_error.ends_with(")\n")) << result.standard_error;
  // Together with the checks of beginning and end, a single newline means that the error is
  // exactly one line, whatever the system's message says.
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 1) << result.standard_error;
  // The launcher must not create the local folder itself when it is missing.
  EXPECT_FALSE(fs::exists(folder_.path() / L"no such folder"));
}

// Launchers whose names begin alike: "meadowlarkbridge_tool_" begins the
// folder of "Tool (2).exe" too, and "meadowlarkbridge_app_" that of
// "App_Customer.exe".
class LaunchersNamedAlikeRunTest : public LauncherTest {
 protected:
  // The folder of the launcher name `name`: its version prefix and a stamp.
  fs::path folder_of(const std::wstring& name) {
    const std::wstring prefix = L"meadowlarkbridge_" + name + L"_";
    for (const auto& entry : fs::directory_iterator(local_)) {
      const std::wstring folder = entry.path().filename().wstring();
      // The prefix alone does not settle it: "meadowlarkbridge_app_" also begins
      // "meadowlarkbridge_app_customer_1a". The rest must be hexadecimal digits and at least one
      // of them; "customer_1a" fails at its 'u'.
      if (folder.size() > prefix.size() && folder.starts_with(prefix) &&
          folder.find_first_not_of(L"0123456789abcdef", prefix.size()) == std::wstring::npos) {
        return entry.path();
      }
    }
    ADD_FAILURE() << "no folder of the launcher name " << fs::path(name).string();
    // A path that should not exist, so the caller can go on after the recorded failure without
    // working on the local folder itself.
    return local_ / L"missing";
  }
};

TEST_F(LaunchersNamedAlikeRunTest, NeitherTouchesTheOthersFolder) {
  // The second name of each pair begins with the first name and an underscore. In "Tool (2)" the
  // space and both brackets become underscores, which gives "tool__2_".
  const struct {
    const wchar_t* first_file;
    const wchar_t* first_name;
    const wchar_t* second_file;
    const wchar_t* second_name;
  } pairs[] = {
      {L"Tool.exe", L"tool", L"Tool (2).exe", L"tool__2_"},
      {L"App.exe", L"app", L"App_Customer.exe", L"app_customer"},
  };
  for (const auto& pair : pairs) {
    const std::string label = fs::path(pair.first_file).string() + " / " + fs::path(pair.second_file).string();
    const fs::path first = copy_launcher(pair.first_file);
    const fs::path second = copy_launcher(pair.second_file);

    // One after the other, each way round.
    EXPECT_EQ(run(first, L"x").exit_code, 0u) << label;
    EXPECT_EQ(run(second, L"x").exit_code, 0u) << label;
    // Both launchers must have run by now, as folder_of can find only a folder that exists.
    const fs::path first_folder = folder_of(pair.first_name);
    const fs::path second_folder = folder_of(pair.second_name);
    const FolderSnapshot second_before = snapshot_folder(second_folder);
    EXPECT_EQ(run(first, L"x").exit_code, 0u) << label;
    EXPECT_EQ(snapshot_folder(second_folder), second_before) << label << ": the first touched the second's folder";
    // Taken after the first launcher's latest start, which rewrites its own meta.toml; an earlier
    // snapshot would differ for that reason alone.
    const FolderSnapshot first_before = snapshot_folder(first_folder);
    EXPECT_EQ(run(second, L"x").exit_code, 0u) << label;
    EXPECT_EQ(snapshot_folder(first_folder), first_before) << label << ": the second touched the first's folder";

    // While the other's application runs from its folder.
    const struct {
      // References to the paths declared above, which outlive the rounds. `starts` is launched
      // while the application of `holds` runs from `held_folder`.
      const fs::path& starts;
      const fs::path& holds;
      const fs::path& held_folder;
    } rounds[] = {{first, second, second_folder}, {second, first, first_folder}};
    for (const auto& round : rounds) {
      const HWND window = start_and_keep_running(round.holds);
      const FolderSnapshot before = snapshot_folder(round.held_folder);
      // Guards the comparison that follows: two snapshots of an empty or incomplete folder would
      // be equal as well.
      EXPECT_EQ(before.size(), 5u) << label << ": the program, the DLL, the data folder and its file, meta.toml";
      EXPECT_EQ(run(round.starts, L"x").exit_code, 0u) << label;
      EXPECT_EQ(snapshot_folder(round.held_folder), before)
          << label << ": " << round.starts.filename().string() << " touched the running application's folder";
      EXPECT_TRUE(::IsWindow(window)) << label << ": the other application still runs";
      // Closed within the round, so that the next round begins without this application and has
      // only its own `holds` running.
      close_application(window);
    }
  }
}

}  // namespace
}  // namespace portable::testing
