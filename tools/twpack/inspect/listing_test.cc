/*
 * Checks the listing from list_packages, as text and as JSON, on two routes. The first test writes
 * images and a package file to disk and takes them through load_carried and read_carried, so the
 * subsystem comes from real header bytes. The second fills a CarriedPackages by hand and starts at
 * read_carried, which leaves the optional header facts unset and lets whole listings be compared.
 * Both are tables of cases whose label is printed with a failure.
 */
#include "inspect/listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "inspect/inspect_testing.h"
#include "inspect/verify.h"
#include "pe_edit/test_image.h"
#include "testing/package_fixture.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using inspect_testing::bytes_of;
using inspect_testing::image_with;
using inspect_testing::section_of;
using inspect_testing::stream_of;

TEST(InspectTest, ListAndVerifyNameALaunchersSubsystem) {
  // The process id in the name keeps test processes running at the same time from writing over
  // each other's file.
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-subsystem-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> console = image_with(section_of("tarnwicktarnwick.\\Tool.exe"), std::nullopt);
  // Offset 156: the PE header at 0x40, then 24 bytes of signature and file header, then 68 into
  // the optional header, where the subsystem field lies. 3 is the console subsystem; the windowed
  // case leaves the field as image_with built it.
  pe_edit::set_u16(console, 0x40 + 24 + 68, 3);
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_carried reads it. Opening it again truncates what the previous case wrote.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    // Must be an ASSERT, as the next line dereferences the result.
    ASSERT_TRUE(carried) << c.label;
    const auto packages = read_carried(*carried);
    ASSERT_TRUE(packages) << c.label;
    EXPECT_EQ(subsystem_line(*carried), c.line) << c.label;
    // After the header line naming the file.
    const std::string listing = list_packages(*carried, *packages, false);
    // rfind at position 0 is a prefix test. The header line is skipped because it names the file,
    // whose name changes with the process id.
    EXPECT_EQ(listing.substr(listing.find('\n') + 1).rfind(c.line, 0), 0u) << c.label;
    // The prefix runs on into "packages", so it also shows that no build stamp or extract folder
    // was listed in between.
    EXPECT_EQ(list_packages(*carried, *packages, true).rfind(c.json, 0), 0u) << c.label;
  }
  fs::remove(file);
}

// list names the file and what it is, leaves out a launcher's empty
// compiled-in package, and ends with the totals; the JSON keeps every
// package and adds the file, its kind and the totals.
TEST(InspectTest, ListNamesTheFileAndTotalsWhatItCarries) {
  // The long run of one byte packs to a tiny stream, hence the 0% in the expected totals; the raw
  // sizes add up to 100000 + 2 = 100002.
  const std::string app = stream_of(std::string(100000, 'x')), text = stream_of("hi");
  // Not the digest of either content: listing decodes a payload only to count its size and prints
  // the recorded digest unchecked.
  const std::string digest(32, 'a');
  const auto sizes = [](std::string_view name, std::size_t raw, const std::string& stream) {
    return std::string(name) + "\t" + std::to_string(raw) + "\t" + std::to_string(stream.size()) +
           "\taaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
  };
  // Taken from the streams themselves, so the expected text does not depend on how tightly the
  // Brotli library packs.
  const std::string packed = std::to_string(app.size() + text.size());
  const auto filled = portable::testing::package_bytes({{".\\App.exe", app}, {".\\a.txt", text}}, ".\\App.exe");
  const auto empty = portable::testing::package_bytes({}, "");
  const auto undecodable = portable::testing::package_bytes({{".\\App.exe", "garbage"}}, ".\\App.exe");
  const struct {
    const char* label;
    bool is_launcher;
    // A package file's bytes go in compiled too, with resource left empty.
    std::vector<std::uint8_t> compiled, resource;
    std::string text;
    // json_end is searched for anywhere, since the case with both packages gives only a piece from
    // the middle of the totals: 2 * 100002 = 200004.
    std::string json_start, json_end;
  } cases[] = {
      {"a package file",
       false,
       filled,
       {},
       "app.twpkg: package file\npackage: package\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "total: 2 files, 100.0 kB packed to " + packed +
           " bytes (the payloads alone: 0%)\n",
       "{\"packages\": [{\"source\": \"package\", ",
       "], \"file\": \"app.twpkg\", \"kind\": \"package file\", \"totals\": {\"files\": 2, \"raw_size\": 100002, "
       "\"compressed_size\": " +
           packed + "}}\n"},
      {"a launcher with nothing built in", true, empty, filled,
       "app.twpkg: launcher\npackage: TWPKG resource\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "total: 2 files, 100.0 kB packed to " + packed +
           " bytes (the payloads alone: 0%)\n",
       "{\"packages\": [{\"source\": \"compiled-in\", \"executable\": \"\", \"entries\": []}, ",
       "\"kind\": \"launcher\", \"totals\": {\"files\": 2, \"raw_size\": 100002, \"compressed_size\": " + packed +
           "}}\n"},
      {"a launcher with both", true, filled, filled,
       "app.twpkg: launcher\npackage: compiled-in\nexecutable: .\\App.exe\n" + sizes(".\\App.exe", 100000, app) +
           sizes(".\\a.txt", 2, text) + "package: TWPKG resource\nexecutable: .\\App.exe\n" +
           sizes(".\\App.exe", 100000, app) + sizes(".\\a.txt", 2, text) + "total: 4 files, 200.0 kB packed to " +
           std::to_string(2 * (app.size() + text.size())) + " bytes (the payloads alone: 0%)\n",
       "{\"packages\": [{\"source\": \"compiled-in\", \"executable\": \".\\\\App.exe\", ", "\"raw_size\": 200004, "},
      {"a launcher with nothing at all",
       true,
       empty,
       {},
       "app.twpkg: launcher\ntotal: 0 files, 0 bytes packed to 0 bytes\n",
       "{\"packages\": [{\"source\": \"compiled-in\"",
       "\"totals\": {\"files\": 0, \"raw_size\": 0, \"compressed_size\": 0}}\n"},
      {"a payload that does not decode",
       false,
       undecodable,
       {},
       "app.twpkg: package file\npackage: package\nexecutable: .\\App.exe\n.\\App.exe\t?\t7\t" + digest +
           "\ntotal: 1 file, ? packed to 7 bytes (1 payload does not decode)\n",
       "{\"packages\": [{\"source\": \"package\", ",
       "\"totals\": {\"files\": 1, \"raw_size\": null, \"compressed_size\": 7}}\n"},
  };
  for (const auto& c : cases) {
    CarriedPackages carried;
    carried.file = "app.twpkg";
    // The kind in the listing follows this flag alone; the launcher cases keep the name
    // "app.twpkg" and still expect "launcher".
    carried.is_launcher = c.is_launcher;
    carried.compiled = c.compiled;
    carried.resource = c.resource;
    const auto packages = read_carried(carried);
    ASSERT_TRUE(packages) << c.label;
    EXPECT_EQ(list_packages(carried, *packages, false), c.text) << c.label;
    const std::string json = list_packages(carried, *packages, true);
    EXPECT_EQ(json.rfind(c.json_start, 0), 0u) << c.label << ": " << json;
    EXPECT_NE(json.find(c.json_end), std::string::npos) << c.label << ": " << json;
    // The two braces close the totals and the whole object, so nothing may follow the totals but
    // the newline.
    EXPECT_TRUE(json.ends_with("}}\n")) << c.label << ": " << json;
  }
}

}  // namespace
}  // namespace twpack
