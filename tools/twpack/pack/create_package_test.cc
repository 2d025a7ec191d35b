/*
 * Runs the create command on small application folders made on disk and judges each run by its
 * failure text, its notes and the files it leaves. The fixture gives every test a fresh folder of
 * four files and removes it afterwards. Outputs and caches lie beside that folder, since an output
 * inside it is refused. Successful packages are read back, or compared byte for byte with one made
 * another way, to show that thread count and cache do not affect the result.
 */
#include "pack/create_package.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "package/package.h"
#include "pe_edit/pe_image.h"
#include "platform/digest.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, the same as an empty file, so tests assert
// that the run succeeded before they compare two outputs.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, so a test can name a nested file directly. The stream is a
// temporary, closed at the end of the statement, so the content is on disk before the next step
// reads it.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Decodes one payload in a single call. `size` goes in as the room in `out` and comes back as the
// bytes decoded; content over 1 MiB does not fit and gives the marker text, as a damaged payload
// does, which then fails the caller's comparison.
std::string decode(std::span<const std::uint8_t> payload) {
  std::string out(1 << 20, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(payload.size(), payload.data(), &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return "<corrupt>";
  }
  out.resize(size);
  return out;
}

class CreatePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests running at the same time out of each other's
    // folders. Anything left under the same name by an earlier run is removed first, or its files
    // would be packed too.
    root_ = fs::temp_directory_path() / ("twpack-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    app_ = root_ / "app";
    write_text(app_ / "App.exe", "MZ program bytes");
    // One repeated letter compresses to very little, so this file hardly counts against the room
    // for payloads in the launcher size tests.
    write_text(app_ / "core.dll", std::string(100000, 'x'));
    write_text(app_ / "data" / "sub" / "asset.txt", "asset");
    write_text(app_ / "\xC3\xA9t\xC3\xA9.txt", "unicode name");
  }
  void TearDown() override { fs::remove_all(root_); }

  // create_package's failure message; empty on success.
  std::string create(const CreateOptions& options) {
    // Only the outcome is kept, so a run that merely warned also gives an empty string; tests of
    // the notes call create_package themselves.
    const auto created = create_package(options).outcome;
    return created ? std::string() : created.failure().text();
  }

  fs::path root_, app_;
};

TEST_F(CreatePackageTest, RoundTripsEveryFileWithItsDigest) {
  const fs::path output = root_ / "app.twpkg";
  ASSERT_EQ(create({app_, "App.exe", output}), "");
  const auto bytes = read_bytes(output);
  const auto package = portable::package::read_package(bytes.data(), bytes.size());
  ASSERT_TRUE(package);
  EXPECT_EQ(package->executable, ".\\App.exe");
  std::vector<std::string> names;
  for (const auto& entry : package->entries) {
    names.push_back(entry.name);
    const std::string content = decode(entry.payload);
    // Turns the entry name back into a path below the folder: ".\data\sub\asset.txt" loses its
    // first two characters and becomes "data/sub/asset.txt".
    std::string relative = entry.name.substr(2);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const auto original = read_bytes(app_ / relative);
    EXPECT_EQ(content, std::string(original.begin(), original.end())) << entry.name;
    // Hashed here from the source file, so the stored digest is checked against the original
    // content and not against the decoded payload.
    const auto digest = portable::platform::md5(original);
    EXPECT_EQ(entry.digest, portable::platform::to_lower_hex(*digest)) << entry.name;
  }
  // Entries are sorted by the bytes of their names: capital 'A' comes before the lower-case
  // letters, and the UTF-8 name, whose first byte after the prefix is 0xC3, comes last.
  EXPECT_EQ(names, (std::vector<std::string>{".\\App.exe", ".\\core.dll", ".\\data\\sub\\asset.txt",
                                             ".\\\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(CreatePackageTest, SameInputGivesTheSameBytes) {
  // The last value is the thread count. Four threads for four files may finish in any order, yet
  // the bytes must match those of one thread; "./App.exe" also has to give the same program name
  // as "App.exe".
  ASSERT_EQ(create({app_, "App.exe", root_ / "one.twpkg", 11, 24, 1}), "");
  ASSERT_EQ(create({app_, "./App.exe", root_ / "two.twpkg", 11, 24, 4}), "");
  EXPECT_EQ(read_bytes(root_ / "one.twpkg"), read_bytes(root_ / "two.twpkg"));
}

// Each case stops create_package at a check made before the package is written. Quality 12 and
// window 9 lie one step outside their ranges of 0 to 11 and 10 to 24.
TEST_F(CreatePackageTest, FailuresLeaveNothingAtTheOutput) {
  const fs::path output = root_ / "out.twpkg";
  const struct {
    const char* label;
    CreateOptions options;
    std::string error_start;
  } cases[] = {
      {"missing folder", {root_ / "absent", "App.exe", output}, "not a folder"},
      {"missing executable", {app_, "Other.exe", output}, "executable not found"},
      {"executable outside", {app_, "../App.exe", output}, "--exe must be a path inside"},
      {"quality", {app_, "App.exe", output, 12}, "--quality"},
      {"window", {app_, "App.exe", output, 11, 9}, "--window"},
      {"output folder missing",
       {app_, "App.exe", root_ / "no" / "out.twpkg"},
       (root_ / "no").string() + "/: no such folder"},
  };
  for (const auto& c : cases) {
    const std::string error = create(c.options);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.label << ": " << error;
    EXPECT_FALSE(fs::exists(c.options.output)) << c.label;
    // += adds to the file name without a separator, giving "out.twpkg.twpack-partial" beside the
    // output.
    EXPECT_FALSE(fs::exists(fs::path(c.options.output) += ".twpack-partial")) << c.label;
  }
}

// --exe finds the program as Windows would, in any letter case, and the
// package names it as the folder does: one project file builds the same on
// both hosts.
TEST_F(CreatePackageTest, FindsTheProgramInAnyLetterCase) {
  const struct {
    const char* label;
    std::string given, executable;
  } cases[] = {
      {"as the folder has it", "App.exe", ".\\App.exe"},
      {"in capitals", "APP.EXE", ".\\App.exe"},
      {"below a folder", "DATA/SUB/ASSET.TXT", ".\\data\\sub\\asset.txt"},
      {"in lower case", "app.exe", ".\\App.exe"},
  };
  for (const auto& c : cases) {
    // Every case writes the same path, so each run after the first also replaces an existing
    // package.
    const fs::path output = root_ / "app.twpkg";
    ASSERT_EQ(create({app_, c.given, output}), "") << c.label;
    const auto bytes = read_bytes(output);
    const auto package = portable::package::read_package(bytes.data(), bytes.size());
    ASSERT_TRUE(package) << c.label;
    EXPECT_EQ(package->executable, c.executable) << c.label;
  }
}

TEST_F(CreatePackageTest, AProgramNotFoundGetsACandidate) {
  // Joining an empty name adds the trailing separator, so the file name given can follow directly.
  const std::string missing = "executable not found in the folder: " + (app_ / "").string();
  const struct {
    const char* label;
    std::string given;
    std::string error;
  } cases[] = {
      {"the only program", "Tool.exe", missing + "Tool.exe; the folder's only program is App.exe: --exe App.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(create({app_, c.given, root_ / "out.twpkg"}), c.error) << c.label;
  // Several programs: the list, and the nearest when one is near.
  write_text(app_ / "tools" / "Helper.exe", "MZ another program");
  const std::string programs = "; the folder's programs are App.exe, tools/Helper.exe";
  EXPECT_EQ(create({app_, "Tool.exe", root_ / "out.twpkg"}), missing + "Tool.exe" + programs) << "none near";
  // The suggestion has to bridge both a missing letter and a different case: "helpr" for "Helper".
  EXPECT_EQ(create({app_, "tools/helpr.exe", root_ / "out.twpkg"}),
            missing + "tools/helpr.exe; did you mean --exe tools/Helper.exe?" + programs);
  // Eight more programs make ten. The message names the first eight, up to z5.exe, and counts
  // z6.exe and z7.exe as "2 more".
  for (int i = 0; i < 8; ++i) write_text(app_ / std::string("z").append(std::to_string(i)).append(".exe"), "MZ");
  EXPECT_EQ(create({app_, "Tool.exe", root_ / "out.twpkg"}),
            missing +
                "Tool.exe; the folder's programs are App.exe, tools/Helper.exe, z0.exe, z1.exe, z2.exe, z3.exe, "
                "z4.exe, z5.exe and 2 more");
}

// A package carries files: folders that hold nothing are named in one note,
// and a folder holding only an empty folder is named by that one.
TEST_F(CreatePackageTest, EmptyFoldersAreNamedInOneNote) {
  const fs::path output = root_ / "app.twpkg";
  Noted<PackageTotals> created = create_package({app_, "App.exe", output});
  ASSERT_TRUE(created.outcome) << created.outcome.failure().text();
  EXPECT_EQ(created.notes, "") << "no empty folder";

  fs::create_directories(app_ / "logs");
  fs::create_directories(app_ / "cache" / "tmp");
  created = create_package({app_, "App.exe", output});
  ASSERT_TRUE(created.outcome);
  EXPECT_EQ(created.notes,
            "twpack: note: 2 empty folders are left out, since a package carries files (the program must make them, "
            "or put a file in each): cache/tmp, logs\n");
  // Empty folders change the notes only; the count is still the fixture's four files.
  EXPECT_EQ(created.outcome->files, 4u);

  // Five more make seven empty folders. The first five in sorted order are named, cache/tmp and e0
  // to e3, which leaves e4 and logs as "2 more".
  for (int i = 0; i < 5; ++i) fs::create_directories(app_ / std::string("e").append(std::to_string(i)));
  // Called directly, because the folder already has several empty folders and the singular wording
  // needs exactly one.
  EXPECT_EQ(empty_folders_note({"a"}),
            "twpack: note: 1 empty folder is left out, since a package carries files (the program must make it, or "
            "put a file in it): a\n");
  EXPECT_EQ(create_package({app_, "App.exe", output}).notes,
            "twpack: note: 7 empty folders are left out, since a package carries files (the program must make them, "
            "or put a file in each): cache/tmp, e0, e1, e2, e3 and 2 more\n");
}

TEST_F(CreatePackageTest, UnreadableFileIsAnErrorAndKeepsTheOldOutput) {
  const fs::path output = root_ / "out.twpkg";
  write_text(output, "previous package");
  // A regular file whose every read fails (EIO), whoever reads it; the link
  // points outside the folder, which only --follow-links takes.
  fs::create_symlink("/proc/self/mem", app_ / "broken.bin");
  CreateOptions options{app_, "App.exe", output};
  options.walk.follow_links = true;
  // Listing succeeds here and the failure comes from reading while packing. The output is replaced
  // only after all files are packed, so the earlier package must still be there unchanged.
  EXPECT_EQ(create(options).rfind("cannot read", 0), 0u);
  EXPECT_EQ(read_bytes(output), std::vector<std::uint8_t>(
                                    {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'}));
}

// One message has to name every offending file, not just the first. The folder needs a file system
// that tells letter case apart, or README.md and Readme.md would be one file.
TEST_F(CreatePackageTest, RefusesNamesWindowsCannotHoldInOneLine) {
  const fs::path output = root_ / "out.twpkg";
  write_text(app_ / "README.md", "one");
  write_text(app_ / "Readme.md", "two");
  write_text(app_ / "CON", "a device on Windows");
  write_text(app_ / "back\\slash.txt", "one file on Linux, a folder and a file on Windows");
  write_text(app_ / "DATA", "a file beside the folder data");
  EXPECT_EQ(create({app_, "App.exe", output}),
            "names Windows cannot hold: .\\CON, .\\README.md and .\\Readme.md (same name to Windows), "
            "back\\slash.txt (backslash in a file name), .\\DATA (a file and a folder)");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(fs::path(output) += ".twpack-partial"));
}

// The launcher writes empty files like any other: they are carried as they
// are.
TEST_F(CreatePackageTest, CarriesEmptyFiles) {
  write_text(app_ / "empty.cfg", "");
  ASSERT_EQ(create({app_, "App.exe", root_ / "out.twpkg"}), "");
  const std::vector<std::uint8_t> bytes = read_bytes(root_ / "out.twpkg");
  const auto package = portable::package::read_package(bytes.data(), bytes.size());
  ASSERT_TRUE(package);
  const auto empty = std::find_if(package->entries.begin(), package->entries.end(),
                                  [](const auto& entry) { return entry.name == ".\\empty.cfg"; });
  // Checked before the iterator is used: an empty file left out of the package must fail here.
  ASSERT_NE(empty, package->entries.end());
  EXPECT_EQ(empty->digest, "d41d8cd98f00b204e9800998ecf8427e");
}

// A rebuild takes unchanged files from the cache and gives the bytes of a
// build without it; entries damaged in any way change nothing.
TEST_F(CreatePackageTest, TheCacheChangesNoByte) {
  write_text(app_ / "big.bin", std::string(300000, 'b') + "end");
  const fs::path cache = root_ / "cache";
  CreateOptions plain{app_, "App.exe", root_ / "plain.twpkg", 9, 22};
  ASSERT_EQ(create(plain), "");
  // Quality and window are part of the cache key, so every cached run copies them from `plain`;
  // otherwise neither the entries nor the bytes would correspond.
  CreateOptions cached = plain;
  cached.cache = cache;
  cached.output = root_ / "first.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
  std::vector<fs::path> entries;
  for (const auto& file : fs::recursive_directory_iterator(cache)) {
    if (file.is_regular_file() && file.path().extension() == ".twc") entries.push_back(file.path());
  }
  // The fixture's four files and big.bin.
  ASSERT_EQ(entries.size(), 5u);  // one per file

  cached.output = root_ / "hits.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));

  // Every entry damaged: one truncated, the others with a byte changed.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0) {
      fs::resize_file(entries[i], fs::file_size(entries[i]) - 1);
      continue;
    }
    // Opened for reading as well as writing, since opening for output alone would empty the entry.
    std::fstream file(entries[i], std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-1, std::ios::end);
    const char last = static_cast<char>(file.get());
    // Reading the byte moved the position past it, so the stream seeks back to overwrite that byte
    // instead of appending one. Flipping a bit with 0x40 gives a different value whatever the byte
    // was.
    file.seekp(-1, std::ios::end);
    file.put(static_cast<char>(last ^ 0x40));
  }
  cached.output = root_ / "damaged.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
  // ... and replaced by sound ones.
  cached.output = root_ / "repaired.twpkg";
  // The damaged run missed on these entries, compressed the files again and committed new entries
  // under the same keys, which this run now looks up.
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));

  // A changed file is compressed again; the others come from the cache.
  write_text(app_ / "data" / "sub" / "asset.txt", "asset, changed");
  // The key is made from the content's SHA-256, so the new text has a new key and misses, while
  // the other four files keep theirs. The plain build is repeated because the expected bytes
  // change too.
  cached.output = root_ / "changed.twpkg";
  plain.output = root_ / "plain-changed.twpkg";
  ASSERT_EQ(create(cached), "");
  ASSERT_EQ(create(plain), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
}

// A regular file stands where the cache folder should be. Opening the cache fails, pack_files
// turns that into a warning and packs without one, and the output must equal that of a plain run.
TEST_F(CreatePackageTest, ACacheThatCannotBeUsedIsNoFailure) {
  write_text(root_ / "cache-file", "in the cache folder's way");
  CreateOptions options{app_, "App.exe", root_ / "out.twpkg"};
  options.cache = root_ / "cache-file";
  ASSERT_EQ(create(options), "");
  CreateOptions plain{app_, "App.exe", root_ / "plain.twpkg"};
  ASSERT_EQ(create(plain), "");
  EXPECT_EQ(read_bytes(options.output), read_bytes(plain.output));
}

// A package too large for the launcher it goes into is refused before it
// is written.
TEST_F(CreatePackageTest, RefusesAPackageTheLauncherCannotCarry) {
  CreateOptions options{app_, "App.exe", root_ / "out.twpkg"};
  options.launcher_output = root_ / "MyApp.exe";
  // Leaves 100 bytes below the limit, less than the package's frame and four entry records take
  // even with one-byte payloads.
  options.stub_size = pe_edit::kLargestLoadableImage - 100;
  EXPECT_EQ(create(options).rfind((root_ / "MyApp.exe").string() + " would take more than 2147483648 bytes (2 GiB)", 0),
            0u);
  EXPECT_FALSE(fs::exists(options.output));
}

// Too large at any ratio: refused before anything is compressed. Too large
// once compressed: packing stops as soon as the payloads pass the room.
TEST_F(CreatePackageTest, SaysAsSoonAsItCanThatALauncherWouldBeTooLargeAndWhatToDo) {
  const std::string start = (root_ / "MyApp.exe").string() +
                            " would take more than 2147483648 bytes (2 GiB), the most Windows loads as a program: ";
  const std::string hint =
      "; ship large files beside the launcher instead of inside it (the program finds them there), or pack fewer";
  CreateOptions options{app_, "App.exe", root_ / "out.twpkg"};
  options.launcher_output = root_ / "MyApp.exe";
  options.stub_size = pe_edit::kLargestLoadableImage - 100;
  const std::string early = create(options);
  EXPECT_TRUE(early.starts_with(start + "its 4 files need at least ")) << early;
  EXPECT_TRUE(early.ends_with(" bytes, however well they compress" + hint)) << early;

  // Room for the names and a few hundred bytes of payload, not for 5000
  // bytes that do not compress.
  std::string noise(5000, '\0');
  // A fixed seed gives the same bytes on every run. The arithmetic wraps at 32 bits, and the top
  // byte is taken because the low bits of such a generator repeat after short cycles. The first
  // step gives 3429651764, whose top byte is 0xCC.
  std::uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  write_text(app_ / "noise.bin", noise);
  // With 1000 bytes left, the check before packing passes, and the payloads get 999 bytes less
  // what the frame and records take. The noise alone overruns that, so spool_more fails during
  // packing.
  options.stub_size = pe_edit::kLargestLoadableImage - 1000;
  const std::string stopped = create(options);
  // The byte count depends on which payloads were spooled before the limit was passed, which
  // varies with the threads, so only the text around it is compared.
  EXPECT_TRUE(stopped.starts_with(start + "the files packed so far already take ")) << stopped;
  EXPECT_TRUE(stopped.ends_with(" bytes compressed" + hint)) << stopped;
  EXPECT_FALSE(fs::exists(options.output));
}

}  // namespace
}  // namespace twpack
