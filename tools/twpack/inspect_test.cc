/*
 * Checks that the packages a file carries are found, parsed, listed and verified as expected, for
 * bare package files and for launcher images. Data takes the same path as in the list and verify
 * commands: load_carried splits a file into compiled-in and resource bytes, read_carried parses
 * them, and name_notes, verify_packages, subsystem_line and list_packages turn the result into
 * text. Tests of the first step write images to a temporary file; the others fill CarriedPackages
 * or NamedPackage by hand and start further along. Each test runs a table of cases whose label
 * appears in the failure message.
 */
#include "inspect.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "little_endian.h"
#include "testing/package_fixture.h"
#include "test_image.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using testing::build_test_image;
using testing::TestImage;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A launcher-like image whose ".twpkg" section is `section` and whose TWPKG
// resource, when given, is `resource`.
std::vector<std::uint8_t> image_with(std::vector<std::uint8_t> section, std::optional<std::string_view> resource) {
  TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  // The resource has a numeric type but a string name. Passing nullopt adds no resource at all,
  // whereas an empty view would still add an empty one.
  if (resource) fixture.resources.push_back({{{kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(*resource)});
  return build_test_image(fixture);
}

std::vector<std::uint8_t> section_of(std::string_view package) {
  std::vector<std::uint8_t> section;
  // The section starts with an eight-byte header: the package length, then a zero word. The 26
  // bytes of "tarnwicktarnwick.\Demo.exe" thus make a 34-byte section beginning 1A 00 00 00.
  put_u32(section, static_cast<std::uint32_t>(package.size()));
  put_u32(section, 0);
  section.insert(section.end(), package.begin(), package.end());
  return section;
}

TEST(InspectTest, FindsWhatAFileCarries) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-test-" + std::to_string(::getpid()));
  const std::string compiled = "tarnwicktarnwick.\\Demo.exe", resource = "tarnwicktarnwick.\\App.exe";
  // The last two rows break the section header in different ways. FF FF 00 00 claims 65535 bytes
  // where a single 't' follows the header, so the section counts as damaged; three bytes cannot
  // even hold the four-byte length, so the launcher counts as having no compiled-in package.
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    bool is_launcher;
    std::string compiled, resource;
    const char* error;  // empty when it loads
  } cases[] = {
      {"a package file", bytes_of(compiled), false, compiled, "", ""},
      {"a launcher with a resource", image_with(section_of(compiled), resource), true, compiled, resource, ""},
      {"a launcher without one", image_with(section_of(compiled), std::nullopt), true, compiled, "", ""},
      {"a compiled-in length past the section", image_with({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 't'}, std::nullopt), true,
       "", "", "damaged compiled-in package section"},
      {"a section too short for its length", image_with({1, 2, 3}, std::nullopt), true, "", "",
       "without a compiled-in package"},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load_carried opens the file. Opening it also truncates, so a short case keeps no tail of a
    // longer one before it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                               static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    if (*c.error) {
      ASSERT_FALSE(carried) << c.label;
      EXPECT_NE(carried.failure().text().find(c.error), std::string::npos) << c.label << ": " << carried.failure().text();
      continue;
    }
    ASSERT_TRUE(carried) << c.label << ": " << carried.failure().text();
    EXPECT_EQ(carried->is_launcher, c.is_launcher) << c.label;
    // Whole contents are compared, so the eight header bytes of the section must not show up in
    // the package.
    EXPECT_EQ(std::string(carried->compiled.begin(), carried->compiled.end()), c.compiled) << c.label;
    EXPECT_EQ(std::string(carried->resource.begin(), carried->resource.end()), c.resource) << c.label;
  }
  fs::remove(file);
}

TEST(InspectTest, NotesNamesOneFolderCannotHoldTogether) {
  const auto named = [](const char* source, const std::vector<portable::testing::FixtureEntry>& entries,
                        std::vector<std::vector<std::uint8_t>>& keep) {
    // The parsed package refers to the bytes held here, so keep has to outlive every NamedPackage
    // made from it, and its vectors must not be modified meanwhile.
    keep.push_back(portable::testing::package_bytes(entries, ".\\App.exe"));
    auto package = portable::package::read_package(keep.back().data(), keep.back().size());
    // A fatal ASSERT can't be used in a lambda that returns a value, so a failed parse is recorded
    // here and an empty package stands in for it below.
    EXPECT_TRUE(package) << source;
    return NamedPackage{source, package.value_or(portable::package::Package{})};
  };
  CarriedPackages carried;
  carried.file = "app.exe";
  std::vector<std::vector<std::uint8_t>> keep;
  keep.reserve(8);  // the packages' views point into these
  // A clash within one package is reported under that package's source, with several clashes
  // joined on one line. In the last row neither package clashes by itself: .\DATA meets
  // .\data\x.txt only once the two are merged and case is ignored, so the note names both sources.
  const struct {
    const char* label;
    std::vector<NamedPackage> packages;
    std::string notes;
  } cases[] = {
      {"names that stand together", {named("package", {{".\\a.txt", "x"}, {".\\b\\c.txt", "y"}}, keep)}, ""},
      {"case twins and a file where a folder goes",
       {named("package", {{".\\a.txt", "x"}, {".\\A.TXT", "y"}, {".\\d", "z"}, {".\\d\\e", "w"}}, keep)},
       "twpack: note: app.exe: package: .\\a.txt and .\\A.TXT are one name to Windows (the launcher writes only "
       "the last); .\\d is a file where .\\d\\e needs a folder (the launcher cannot write it)\n"},
      {"what only the merge brings about",
       {named("compiled-in", {{".\\data\\x.txt", "x"}}, keep), named("TWPKG resource", {{".\\DATA", "y"}}, keep)},
       "twpack: note: app.exe: compiled-in and TWPKG resource: .\\DATA is a file where .\\data\\x.txt needs a "
       "folder (the launcher cannot write it)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_notes(carried, c.packages), c.notes) << c.label;
}

// verify says, naming the file, what the launcher would refuse of its
// resource over its compiled-in package.
TEST(InspectTest, VerifyNamesWhatTheLauncherWouldRefuse) {
  // The bare launcher's way: no program of its own.
  const auto compiled = testing::package_of_empty_files({".\\data\\x.txt"}, "");
  // Only the last row is a problem: its program path is .\Other.exe while the package holds just
  // .\Tool.exe. The .\DATA row has the kind of clash that name_notes reports, and verify_packages
  // must stay silent about it.
  const struct {
    const char* label;
    std::vector<std::uint8_t> resource;
    std::string problems;
  } cases[] = {
      {"a sound resource", testing::package_of_empty_files({".\\Tool.exe"}, ".\\Tool.exe"), ""},
      // The launcher runs it (writing what it can); list and verify note it.
      {"a file where the built-in files need a folder", testing::package_of_empty_files({".\\DATA", ".\\App.exe"}, ".\\App.exe"),
       ""},
      {"a program path naming no file", testing::package_of_empty_files({".\\Tool.exe"}, ".\\Other.exe"),
       "Out.exe: program path .\\Other.exe names no file of the package\n"},
  };
  for (const auto& c : cases) {
    // Filled by hand, so compiled and resource hold bare package bytes without the section header,
    // and no image has to be built.
    CarriedPackages carried;
    carried.file = "Out.exe";
    carried.is_launcher = true;
    carried.compiled = compiled;
    carried.resource = c.resource;
    const auto packages = read_carried(carried);
    ASSERT_TRUE(packages) << c.label;
    // The empty string matters: run_verify exits with failure as soon as this text is not empty.
    EXPECT_EQ(verify_packages(carried, *packages), c.problems) << c.label;
  }
}

TEST(InspectTest, ListAndVerifyNameALaunchersSubsystem) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-subsystem-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> console = image_with(section_of("tarnwicktarnwick.\\Tool.exe"), std::nullopt);
  // Patches the Subsystem field of the PE header. The headers start at 0x40 in the test image, the
  // signature and file header take 24 bytes, and the field lies 68 bytes into the optional header,
  // giving offset 156. The value 3 means console; the unpatched image is reported as windows.
  set_u16(console, 0x40 + 24 + 68, 3);
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* line;
    const char* json;
  } cases[] = {
      {"a console launcher", console, "subsystem: console\n", "{\"subsystem\": \"console\", \"packages\": ["},
      {"a windowed launcher", image_with(section_of("tarnwicktarnwick.\\App.exe"), std::nullopt),
       "subsystem: windows\n", "{\"subsystem\": \"windows\", \"packages\": ["},
      {"a package file", bytes_of("tarnwicktarnwick.\\App.exe"), "", "{\"packages\": ["},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                               static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    ASSERT_TRUE(carried) << c.label;
    const auto packages = read_carried(*carried);
    ASSERT_TRUE(packages) << c.label;
    // This exact comparison is what shows that a package file gets no subsystem line; the prefix
    // check on the listing below passes for any text when the expected line is empty.
    EXPECT_EQ(subsystem_line(*carried), c.line) << c.label;
    // After the header line naming the file.
    const std::string listing = list_packages(*carried, *packages, false);
    EXPECT_EQ(listing.substr(listing.find('\n') + 1).rfind(c.line, 0), 0u) << c.label;
    // rfind with position 0 can match only at the start, so this is a prefix test. For a package
    // file it shows that "packages" comes first, with no subsystem key before it.
    EXPECT_EQ(list_packages(*carried, *packages, true).rfind(c.json, 0), 0u) << c.label;
  }
  fs::remove(file);
}

// The Brotli stream of `content`.
std::string stream_of(const std::string& content) {
  std::string stream(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  // Holds the buffer's capacity on the way in and the number of bytes written on the way out,
  // which the resize below uses to cut off the unused tail.
  std::size_t size = stream.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(stream.data())));
  stream.resize(size);
  return stream;
}

// list names the file and what it is, leaves out a launcher's empty
// compiled-in package, and ends with the totals; the JSON keeps every
// package and adds the file, its kind and the totals.
TEST(InspectTest, ListNamesTheFileAndTotalsWhatItCarries) {
  // The run of 100000 equal characters packs so small that the share of 100002 raw bytes rounds to
  // 0%. Packed sizes are taken from the streams themselves, so the expected text doesn't depend on
  // how well the Brotli library in use compresses.
  const std::string app = stream_of(std::string(100000, 'x')), text = stream_of("hi");
  const std::string digest(32, 'a');
  // Builds one listing row: name, raw size, packed size and digest, separated by tabs. The digest
  // is the one the fixture stores, not a hash of the content, so list has to print it as recorded.
  const auto sizes = [](std::string_view name, std::size_t raw, const std::string& stream) {
    return std::string(name) + "\t" + std::to_string(raw) + "\t" + std::to_string(stream.size()) + "\taaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
  };
  const std::string packed = std::to_string(app.size() + text.size());
  const auto filled = portable::testing::package_bytes({{".\\App.exe", app}, {".\\a.txt", text}}, ".\\App.exe");
  const auto empty = portable::testing::package_bytes({}, "");
  // The payload is stored as given, so it is 7 bytes that are no Brotli stream. Its raw size can't
  // be found by decoding, which makes both the row and the total unknown: "?" in the text, null in
  // the JSON.
  const auto undecodable = portable::testing::package_bytes({{".\\App.exe", "garbage"}}, ".\\App.exe");
  // Totals add up over all packages, so the same two files carried twice count as 4 files and
  // 200004 bytes. With nothing carried, the total line leaves out the percentage, as there is no
  // raw size to divide by.
  const struct {
    const char* label;
    bool is_launcher;
    std::vector<std::uint8_t> compiled, resource;
    std::string text;
    std::string json_start, json_end;
  } cases[] = {
      {"a package file", false, filled, {},
       "app.twpkg: package file\npackage: package\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "total: 2 files, 100.0 kB packed to " + packed + " bytes (0%)\n",
       "{\"packages\": [{\"source\": \"package\", ",
       "], \"file\": \"app.twpkg\", \"kind\": \"package file\", \"totals\": {\"files\": 2, \"raw_size\": 100002, "
       "\"compressed_size\": " + packed + "}}\n"},
      {"a launcher with nothing built in", true, empty, filled,
       "app.twpkg: launcher\npackage: TWPKG resource\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "total: 2 files, 100.0 kB packed to " + packed + " bytes (0%)\n",
       "{\"packages\": [{\"source\": \"compiled-in\", \"executable\": \"\", \"entries\": []}, ",
       "\"kind\": \"launcher\", \"totals\": {\"files\": 2, \"raw_size\": 100002, \"compressed_size\": " + packed + "}}\n"},
      {"a launcher with both", true, filled, filled,
       "app.twpkg: launcher\npackage: compiled-in\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "package: TWPKG resource\nexecutable: .\\App.exe\n" +
           sizes(".\\App.exe", 100000, app) + sizes(".\\a.txt", 2, text) + "total: 4 files, 200.0 kB packed to " +
           std::to_string(2 * (app.size() + text.size())) + " bytes (0%)\n",
       "{\"packages\": [{\"source\": \"compiled-in\", \"executable\": \".\\\\App.exe\", ", "\"raw_size\": 200004, "},
      {"a launcher with nothing at all", true, empty, {}, "app.twpkg: launcher\ntotal: 0 files, 0 bytes packed to 0 bytes\n",
       "{\"packages\": [{\"source\": \"compiled-in\"",
       "\"totals\": {\"files\": 0, \"raw_size\": 0, \"compressed_size\": 0}}\n"},
      {"a payload that does not decode", false, undecodable, {},
       "app.twpkg: package file\npackage: package\nexecutable: .\\App.exe\n.\\App.exe\t?\t7\t" + digest +
           "\ntotal: 1 file, ? packed to 7 bytes (1 payload does not decode)\n",
       "{\"packages\": [{\"source\": \"package\", ",
       "\"totals\": {\"files\": 1, \"raw_size\": null, \"compressed_size\": 7}}\n"},
  };
  for (const auto& c : cases) {
    // No subsystem is set here, which is why the launcher rows expect none in the text.
    CarriedPackages carried;
    carried.file = "app.twpkg";
    carried.is_launcher = c.is_launcher;
    carried.compiled = c.compiled;
    carried.resource = c.resource;
    const auto packages = read_carried(carried);
    ASSERT_TRUE(packages) << c.label;
    EXPECT_EQ(list_packages(carried, *packages, false), c.text) << c.label;
    const std::string json = list_packages(carried, *packages, true);
    EXPECT_EQ(json.rfind(c.json_start, 0), 0u) << c.label << ": " << json;
    // Some expected fragments stop in the middle of the totals, such as the one ending after
    // 200004, so they are searched for anywhere and the closing braces are checked separately.
    EXPECT_NE(json.find(c.json_end), std::string::npos) << c.label << ": " << json;
    EXPECT_TRUE(json.ends_with("}}\n")) << c.label << ": " << json;
  }
}

}  // namespace
}  // namespace twpack
