#include "pack/create_package.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pack/create_package_testing.h"
#include "package/package.h"
#include "pe_edit/pe_image.h"
#include "platform/digest.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using create_testing::CreatePackageTest;
using create_testing::decode;
using create_testing::read_bytes;
using create_testing::write_text;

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
    std::string relative = entry.name.substr(2);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const auto original = read_bytes(app_ / relative);
    EXPECT_EQ(content, std::string(original.begin(), original.end())) << entry.name;
    const auto digest = portable::platform::md5(original);
    EXPECT_EQ(entry.digest, portable::text::bytes_to_hex(*digest)) << entry.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{".\\App.exe", ".\\core.dll", ".\\data\\sub\\asset.txt",
                                             ".\\\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(CreatePackageTest, SameInputGivesTheSameBytes) {
  ASSERT_EQ(create({app_, "App.exe", root_ / "one.twpkg", 11, 24, 1}), "");
  ASSERT_EQ(create({app_, "./App.exe", root_ / "two.twpkg", 11, 24, 4}), "");
  EXPECT_EQ(read_bytes(root_ / "one.twpkg"), read_bytes(root_ / "two.twpkg"));
}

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
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.label << ": " << error;
    EXPECT_FALSE(fs::exists(c.options.output)) << c.label;
    EXPECT_FALSE(fs::exists(fs::path(c.options.output) += ".twpack-partial")) << c.label;
  }
}

TEST_F(CreatePackageTest, UnreadableFileIsAnErrorAndKeepsTheOldOutput) {
  const fs::path output = root_ / "out.twpkg";
  write_text(output, "previous package");
  // A regular file whose every read fails (EIO), whoever reads it; the link
  // points outside the folder, which only --follow-links takes.
  fs::create_symlink("/proc/self/mem", app_ / "broken.bin");
  CreateOptions options{app_, "App.exe", output};
  options.walk.follow_links = true;
  EXPECT_EQ(create(options).rfind("cannot read", 0), 0u);
  EXPECT_EQ(read_bytes(output), std::vector<std::uint8_t>(
                                    {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'p', 'a', 'c', 'k', 'a', 'g', 'e'}));
}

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
  CreateOptions cached = plain;
  cached.cache = cache;
  cached.output = root_ / "first.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
  std::vector<fs::path> entries;
  for (const auto& file : fs::recursive_directory_iterator(cache)) {
    if (file.is_regular_file() && file.path().extension() == ".twc") entries.push_back(file.path());
  }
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
    std::fstream file(entries[i], std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-1, std::ios::end);
    const char last = static_cast<char>(file.get());
    file.seekp(-1, std::ios::end);
    file.put(static_cast<char>(last ^ 0x40));
  }
  cached.output = root_ / "damaged.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
  // ... and replaced by sound ones.
  cached.output = root_ / "repaired.twpkg";
  ASSERT_EQ(create(cached), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));

  // A changed file is compressed again; the others come from the cache.
  write_text(app_ / "data" / "sub" / "asset.txt", "asset, changed");
  cached.output = root_ / "changed.twpkg";
  plain.output = root_ / "plain-changed.twpkg";
  ASSERT_EQ(create(cached), "");
  ASSERT_EQ(create(plain), "");
  EXPECT_EQ(read_bytes(cached.output), read_bytes(plain.output));
}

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
  std::uint32_t state = 7;
  for (char& c : noise) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  write_text(app_ / "noise.bin", noise);
  options.stub_size = pe_edit::kLargestLoadableImage - 1000;
  const std::string stopped = create(options);
  EXPECT_TRUE(stopped.starts_with(start + "the files packed so far already take ")) << stopped;
  EXPECT_TRUE(stopped.ends_with(" bytes compressed" + hint)) << stopped;
  EXPECT_FALSE(fs::exists(options.output));
}

}  // namespace
}  // namespace twpack
