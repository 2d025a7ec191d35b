/*
 * Runs extract_packages once on a package built in memory that mixes sound entries with two that
 * must be refused, then checks both the reported problems and what is on disk.
 */
#include "inspect/extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "inspect/inspect_testing.h"
#include "platform/digest.h"
#include "testing/package_fixture.h"
#include "text/hex.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using inspect_testing::stream_of;
using portable::testing::FixtureEntry;

// The digest in hex, as the entries carry it; empty when the platform gives none.
std::string md5_of(const std::string& content) {
  const auto digest = portable::platform::md5({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  return digest ? portable::text::bytes_to_hex(*digest) : std::string();
}

// A file that cannot be opened reads as "", which fails the comparisons below.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// extract writes each sound file below the folder, later entries of a name
// winning, and goes on past an entry that does not unpack to its digest or
// a link in the way, naming each.
TEST(ExtractTest, WritesSoundFilesAndNamesWhatItCannot) {
  const fs::path root = fs::temp_directory_path() / ("twpack-extract-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "out");
  // The link leads to the parent of the output folder, so an entry written through it would land
  // at root/x.txt, which is checked at the end.
  fs::create_directory_symlink(root, root / "out" / "linked");
  // The payload of `.\bad.txt` unpacks well but carries the digest of other content, so only the
  // digest comparison can refuse it.
  const std::vector<FixtureEntry> entries = {
      {".\\App.exe", stream_of("program"), md5_of("program")},
      {".\\data\\a.txt", stream_of("first"), md5_of("first")},
      {".\\data\\a.txt", stream_of("second"), md5_of("second")},
      {".\\bad.txt", stream_of("bytes"), md5_of("other bytes")},
      {".\\linked\\x.txt", stream_of("x"), md5_of("x")},
  };
  const auto bytes = portable::testing::package_bytes(entries, ".\\App.exe");
  CarriedPackages carried;
  carried.file = "app.twpkg";
  carried.bytes = bytes;
  // Taken from `carried.bytes` after it is filled, as load_carried does. `is_launcher` stays
  // false, so this is the only package read.
  carried.compiled = carried.bytes;

  const Status extracted = extract_packages(carried, root / "out");
  // One refused entry fails the whole call, though the sound files are written all the same, as
  // the checks below show.
  ASSERT_FALSE(extracted);
  const std::string& problems = extracted.failure().text();
  EXPECT_NE(problems.find(".\\bad.txt: "), std::string::npos) << problems;
  EXPECT_NE(problems.find("; not written\n"), std::string::npos) << problems;
  EXPECT_NE(problems.find(" is a link: extract follows no link inside "), std::string::npos) << problems;
  EXPECT_EQ(read_text(root / "out" / "App.exe"), "program");
  // Both entries of this name are sound; the later one has to be what remains.
  EXPECT_EQ(read_text(root / "out" / "data" / "a.txt"), "second");
  EXPECT_FALSE(fs::exists(root / "out" / "bad.txt"));
  EXPECT_FALSE(fs::exists(root / "x.txt")) << "written through the link";
  fs::remove_all(root);
}

}  // namespace
}  // namespace twpack
