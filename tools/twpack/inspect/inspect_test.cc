#include "inspect/inspect.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "pe_edit/little_endian.h"
#include "pe_edit/pe_image.h"
#include "pe_edit/test_image.h"
#include "testing/package_fixture.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using pe_edit::testing::build_test_image;
using pe_edit::testing::TestImage;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A launcher-like image whose ".twpkg" section is `section` and whose TWPKG
// resource, when given, is `resource`.
std::vector<std::uint8_t> image_with(std::vector<std::uint8_t> section, std::optional<std::string_view> resource) {
  TestImage fixture;
  fixture.sections.push_back({".twpkg", std::move(section)});
  // The resource's type is given by number and its name as a string; load_carried must find it
  // under just this pair, or the image counts as a launcher without a resource.
  if (resource) fixture.resources.push_back({{{pe_edit::kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(*resource)});
  return build_test_image(fixture);
}

// The content of a ".twpkg" section: the package's length as a 32-bit number, 32 bits of zero,
// then the package itself. For "tarnwicktarnwick.\Demo.exe" the length is 16 + 10 = 26, so the
// package starts at byte 8 of a section of 34 bytes.
std::vector<std::uint8_t> section_of(std::string_view package) {
  std::vector<std::uint8_t> section;
  pe_edit::put_u32(section, static_cast<std::uint32_t>(package.size()));
  pe_edit::put_u32(section, 0);
  section.insert(section.end(), package.begin(), package.end());
  return section;
}

// Checks which bytes load_carried takes as compiled-in package and which as resource, and that it
// refuses a program whose section is damaged.
TEST(InspectTest, FindsWhatAFileCarries) {
  // The process id in the name keeps test runs at the same time from writing over each other's
  // file.
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-test-" + std::to_string(::getpid()));
  // The two differ in their program path, so that a mix-up of the compiled-in package and the
  // resource shows.
  const std::string compiled = "tarnwicktarnwick.\\Demo.exe", resource = "tarnwicktarnwick.\\App.exe";
  // A package file is its own compiled-in package, whole, with an empty resource. The first
  // damaged section claims 0xFFFF = 65535 bytes but holds one after its eight leading bytes; the
  // second, of three bytes, ends before its length does. The expected spans and is_launcher of a
  // case with an error are not looked at.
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
      {"a compiled-in length past the section", image_with({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 't'}, std::nullopt), true, "",
       "", "is a program, but its compiled-in package section is damaged"},
      {"a section too short for its length", image_with({1, 2, 3}, std::nullopt), true, "", "",
       "is a program, but its compiled-in package section is damaged"},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load_carried opens the file. Opening it truncates what the case before left there, so a
    // shorter case keeps no tail of a longer one.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    if (*c.error) {
      ASSERT_FALSE(carried) << c.label;
      // Searched for and not compared whole, since the message starts with the path, which changes
      // with the process id.
      EXPECT_NE(carried.failure().text().find(c.error), std::string::npos)
          << c.label << ": " << carried.failure().text();
      continue;
    }
    // Stops the test here on a failure, because the lines below reach into the result.
    ASSERT_TRUE(carried) << c.label << ": " << carried.failure().text();
    EXPECT_EQ(carried->is_launcher, c.is_launcher) << c.label;
    // The spans point into the bytes that `carried` owns, so it has to live until they are copied
    // into strings here.
    EXPECT_EQ(std::string(carried->compiled.begin(), carried->compiled.end()), c.compiled) << c.label;
    EXPECT_EQ(std::string(carried->resource.begin(), carried->resource.end()), c.resource) << c.label;
  }
  fs::remove(file);
}

// Checks the notes on names that one folder cannot hold together, in one package and across the
// two that a launcher merges.
TEST(InspectTest, NotesNamesOneFolderCannotHoldTogether) {
  // Builds a package and reads it back. Its bytes go into `keep` because the package only views
  // them. A package that cannot be read is reported and replaced by an empty one, so that the
  // table can still be built.
  const auto named = [](const char* source, const std::vector<portable::testing::FixtureEntry>& entries,
                        std::vector<std::vector<std::uint8_t>>& keep) {
    keep.push_back(portable::testing::package_bytes(entries, ".\\App.exe"));
    auto package = portable::package::read_package(keep.back().data(), keep.back().size());
    EXPECT_TRUE(package) << source;
    return NamedPackage{source, package.value_or(portable::package::Package{})};
  };
  // Only the file's name is set: name_notes takes the rest from the packages.
  CarriedPackages carried;
  carried.file = "app.exe";
  std::vector<std::vector<std::uint8_t>> keep;
  keep.reserve(8);  // the packages' views point into these
  // In the last case neither package has a conflict of its own: one holds .\data\x.txt, the other
  // .\DATA. name_notes merges the two only when neither gave a note, and the note then names both
  // sources. The payloads are mere letters, since name_notes decodes none.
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
  const auto compiled = pe_edit::testing::package_of_empty_files({".\\data\\x.txt"}, "");
  // The resource is laid over the built-in .\data\x.txt, so a conflict can come from the merge
  // alone. The expected lines name the file but no package, as they concern the merged one. In the
  // last case verify_packages returns at the program path and does not get to the names.
  const struct {
    const char* label;
    std::vector<std::uint8_t> resource;
    std::string problems;
  } cases[] = {
      {"a sound resource", pe_edit::testing::package_of_empty_files({".\\Tool.exe"}, ".\\Tool.exe"), ""},
      // The launcher runs it, but cannot write the built-in file.
      {"a file where the built-in files need a folder",
       pe_edit::testing::package_of_empty_files({".\\DATA", ".\\App.exe"}, ".\\App.exe"),
       "Out.exe: its files cannot stand together in one folder: .\\DATA is a file where .\\data\\x.txt needs a folder "
       "(the launcher cannot write it)\n"},
      {"a program path naming no file", pe_edit::testing::package_of_empty_files({".\\Tool.exe"}, ".\\Other.exe"),
       "Out.exe: program path .\\Other.exe names no file of the package\n"},
  };
  for (const auto& c : cases) {
    // Filled by hand, without an image: `extent` stays unset, so verify_packages looks for no data
    // after an image.
    CarriedPackages carried;
    carried.file = "Out.exe";
    // Decides the roles of the two spans: for a package file verify_packages would take `compiled`
    // as the resource, over an empty package.
    carried.is_launcher = true;
    carried.compiled = compiled;
    carried.resource = c.resource;
    const auto packages = read_carried(carried);
    ASSERT_TRUE(packages) << c.label;
    EXPECT_EQ(verify_packages(carried, *packages), c.problems) << c.label;
  }
}

// verify passes only a file that can start: the whole image, an
// application whose program path names one of its files, nothing after the
// image but a signature.
TEST(InspectTest, VerifyProvesTheFileCanStart) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-start-" + std::to_string(::getpid()));
  const auto text_of = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string app = text_of(pe_edit::testing::package_of_empty_files({".\\App.exe"}, ".\\App.exe"));
  const auto launcher = [&](std::string_view compiled, std::optional<std::string_view> resource,
                            std::vector<std::uint8_t> trailing = {}, bool is_signature = false) {
    TestImage fixture;
    fixture.sections.push_back({".twpkg", section_of(compiled)});
    if (resource) fixture.resources.push_back({{{pe_edit::kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(*resource)});
    fixture.trailing = std::move(trailing);
    fixture.trailing_is_signature = is_signature;
    return build_test_image(fixture);
  };
  // Each fixture changed after build_test_image gets its checksum again, so
  // that it shows one fault alone.
  const auto resealed = [](std::vector<std::uint8_t> bytes) {
    const std::size_t field = *pe_edit::checksum_offset(bytes);
    pe_edit::set_u32(bytes, field, pe_edit::pe_checksum(bytes, field));
    return bytes;
  };
  const std::vector<std::uint8_t> certificate(16, 0x30);
  std::vector<std::uint8_t> after_signature = launcher("tarnwicktarnwick", app, certificate, true);
  after_signature.insert(after_signature.end(), 8, 'x');
  std::vector<std::uint8_t> garbage = launcher("tarnwicktarnwick", app);
  garbage.insert(garbage.end(), {'j', 'u', 'n', 'k'});
  std::vector<std::uint8_t> cut = launcher("tarnwicktarnwick", app);
  cut.resize(cut.size() - 0x100);
  const std::vector<std::uint8_t> signed_cut(after_signature.begin(), after_signature.end() - 8 - 10);
  // A COFF symbol table after the sections (no symbols, then the strings'
  // size: 4 bytes, itself), as images with debug information keep it.
  std::vector<std::uint8_t> with_symbols = launcher("tarnwicktarnwick", app);
  pe_edit::set_u32(with_symbols, 0x40 + 4 + 8, static_cast<std::uint32_t>(with_symbols.size()));
  with_symbols.insert(with_symbols.end(), {4, 0, 0, 0});
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::string output;      // verify's lines; empty with `error`
    const char* error = "";  // load_carried's failure
  } cases[] = {
      {"a launcher with an application", launcher("tarnwicktarnwick", app), "signed: no\n"},
      {"the bare launcher", launcher("tarnwicktarnwick", std::nullopt),
       "signed: no\nF: the launcher would refuse it (\"TWPKG resource is missing\"): it carries no application, "
       "neither files nor a program path\n"},
      {"a program path naming no file", launcher("tarnwicktarnwick.\\App.exe", std::nullopt),
       "signed: no\nF: program path .\\App.exe names no file of the package\n"},
      {"files but no program path", launcher(app.substr(0, app.size() - 9), std::nullopt),
       "signed: no\nF: its program path is empty: it names no program to start\n"},
      {"a signed launcher", launcher("tarnwicktarnwick", app, certificate, true),
       "signed: yes (the signature is not checked)\n"},
      {"a symbol table after the sections", resealed(with_symbols), "signed: no\n"},
      {"data after the image", resealed(garbage),
       "signed: no\nF has 4 bytes after its image that are not a signature\n"},
      {"data after the signature", resealed(after_signature),
       "signed: yes (the signature is not checked)\nF has 8 bytes after its signature\n"},
      {"a launcher cut short", cut, "", " is cut short: its image takes "},
      {"a signature cut short", signed_cut, "", " is cut short: its signature ends at byte "},
      {"a package file", bytes_of(app), ""},
      {"a package file without entries", bytes_of("tarnwicktarnwick.\\App.exe"),
       "F: program path .\\App.exe names no file of the package\n"},
      {"a package file without a program path", bytes_of(app.substr(0, app.size() - 9)),
       "F: the launcher would refuse it (\"TWPKG resource has no executable\")\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    auto carried = load_carried(file);
    if (*c.error) {
      ASSERT_FALSE(carried) << c.label;
      const std::string text = carried.failure().text();
      EXPECT_EQ(text.rfind(file.string() + c.error, 0), 0u) << c.label << ": " << text;
      continue;
    }
    ASSERT_TRUE(carried) << c.label << ": " << carried.failure().text();
    carried->file = "F";
    const auto packages = read_carried(*carried);
    ASSERT_TRUE(packages) << c.label << ": " << packages.failure().text();
    EXPECT_EQ(signature_line(*carried) + verify_packages(*carried, *packages), c.output) << c.label;
  }
  fs::remove(file);
}

// verify compares a launcher's image checksum with its bytes, and says
// where the damage lies when its packages tell.
TEST(InspectTest, VerifyChecksTheImageChecksum) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-checksum-" + std::to_string(::getpid()));
  const auto text_of = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string app = text_of(pe_edit::testing::package_of_empty_files({".\\App.exe"}, ".\\App.exe"));
  const std::string damaged = text_of(portable::testing::package_bytes({{"App.exe", "QQQQ"}}, ".\\App.exe"));
  const auto launcher = [&](std::string_view compiled) {
    TestImage fixture;
    fixture.sections.push_back({".twpkg", section_of(compiled)});
    fixture.resources.push_back({{{pe_edit::kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(app)});
    return build_test_image(fixture);
  };
  // `bytes` with the first byte of `run` in it changed.
  const auto flipped = [](std::vector<std::uint8_t> bytes, std::string_view run) {
    const auto at = std::search(bytes.begin(), bytes.end(), run.begin(), run.end(), [](std::uint8_t byte, char wanted) {
      return byte == static_cast<std::uint8_t>(wanted);
    });
    EXPECT_NE(at, bytes.end()) << run;
    if (at != bytes.end()) *at ^= 0x01;
    return bytes;
  };
  const std::string code(0x30, '\xC3');
  std::vector<std::uint8_t> no_checksum = flipped(launcher("tarnwicktarnwick"), code);
  pe_edit::set_u32(no_checksum, *pe_edit::checksum_offset(no_checksum), 0);
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    std::vector<const char*> lines;  // what verify's lines hold, in order; none when sound
  } cases[] = {
      {"a sound launcher", launcher("tarnwicktarnwick"), {}},
      {"a flipped code byte",
       flipped(launcher("tarnwicktarnwick"), code),
       {"F: its image checksum is 0x",
        ": the file changed after it was written (its packages are sound, so the "
        "damage is in the launcher's code, headers or resources); download or build "
        "it again\n"}},
      {"a flipped payload byte",
       flipped(launcher(damaged), "QQQQ"),
       {"F: its image checksum is 0x", "(in the files named here)", "\nF: compiled-in: App.exe: "}},
      {"a damaged entry, the checksum kept", launcher(damaged), {"F: compiled-in: App.exe: "}},
      {"no checksum recorded", no_checksum, {}},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    auto carried = load_carried(file);
    ASSERT_TRUE(carried) << c.label << ": " << carried.failure().text();
    carried->file = "F";
    const auto packages = read_carried(*carried);
    ASSERT_TRUE(packages) << c.label << ": " << packages.failure().text();
    const std::string problems = verify_packages(*carried, *packages);
    if (c.lines.empty()) {
      EXPECT_EQ(problems, "") << c.label;
    }
    std::size_t position = 0;
    for (const char* line : c.lines) {
      position = problems.find(line, position);
      EXPECT_NE(position, std::string::npos) << c.label << ": " << line << " in " << problems;
      if (position == std::string::npos) break;
    }
    if (!c.lines.empty()) {
      EXPECT_EQ(problems.rfind("F: ", 0), 0u) << c.label << ": " << problems;
    }
  }
  fs::remove(file);
}

// Checks that the subsystem read from the image's header reaches the text line, the listing and
// the JSON.
TEST(InspectTest, ListAndVerifyNameALaunchersSubsystem) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-subsystem-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> console = image_with(section_of("tarnwicktarnwick.\\Tool.exe"), std::nullopt);
  // Sets the Subsystem field to 3, a console program. It lies 68 bytes into the optional header,
  // which comes after the four-byte signature and the 20-byte COFF header: 0x40 + 24 + 68. The
  // windowed case keeps the value that the fixture gives.
  pe_edit::set_u16(console, 0x40 + 24 + 68, 3);
  // The images carry no build stamp and no extract folder, so in the JSON "packages" follows right
  // after the subsystem, or comes first for a package file.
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
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    ASSERT_TRUE(carried) << c.label;
    const auto packages = read_carried(*carried);
    ASSERT_TRUE(packages) << c.label;
    EXPECT_EQ(subsystem_line(*carried), c.line) << c.label;
    // After the header line naming the file.
    const std::string listing = list_packages(*carried, *packages, false);
    // Cuts off the header line, which holds the changing path; the subsystem must then come first.
    EXPECT_EQ(listing.substr(listing.find('\n') + 1).rfind(c.line, 0), 0u) << c.label;
    EXPECT_EQ(list_packages(*carried, *packages, true).rfind(c.json, 0), 0u) << c.label;
  }
  fs::remove(file);
}

// The Brotli stream of `content`.
std::string stream_of(const std::string& content) {
  // `size` goes in as the room there is and comes back as the length written, to which the string
  // is then cut.
  std::string stream(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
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
  // 100000 equal letters pack to so little that the total stays in bytes and the ratio rounds to
  // 0%. The expected sizes are taken from the streams themselves, so they hold whatever length the
  // encoder reaches.
  const std::string app = stream_of(std::string(100000, 'x')), text = stream_of("hi");
  // No real digest of the contents: list_packages prints the one that an entry carries and does
  // not compare it.
  const std::string digest(32, 'a');
  // The line expected for one entry: name, raw size, compressed size and digest, with tabs between
  // them.
  const auto sizes = [](std::string_view name, std::size_t raw, const std::string& stream) {
    return std::string(name) + "\t" + std::to_string(raw) + "\t" + std::to_string(stream.size()) +
           "\taaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
  };
  const std::string packed = std::to_string(app.size() + text.size());
  const auto filled = portable::testing::package_bytes({{".\\App.exe", app}, {".\\a.txt", text}}, ".\\App.exe");
  const auto empty = portable::testing::package_bytes({}, "");
  // The payload is stored as given, seven bytes that are no Brotli stream, so the raw size is
  // unknown and the compressed size is still 7.
  const auto undecodable = portable::testing::package_bytes({{".\\App.exe", "garbage"}}, ".\\App.exe");
  // The raw sizes add up to 100000 + 2 = 100002, and to 200004 when both packages hold the files,
  // as the totals count a name once per package and not as merged. An empty compiled-in package is
  // left out of the text but kept in the JSON. With no raw bytes at all the total gives no ratio.
  const struct {
    const char* label;
    bool is_launcher;
    std::vector<std::uint8_t> compiled, resource;
    std::string text;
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
    // No subsystem, stamp or folder is set, so the JSON begins with "packages". The spans view the
    // case's own vectors, which outlive `carried`.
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
    // Looked for anywhere, since one case gives only a piece from the middle of the totals; the
    // next check covers how the object closes.
    EXPECT_NE(json.find(c.json_end), std::string::npos) << c.label << ": " << json;
    EXPECT_TRUE(json.ends_with("}}\n")) << c.label << ": " << json;
  }
}

}  // namespace
}  // namespace twpack
