#include "inspect/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "inspect/inspect_testing.h"
#include "pe_edit/little_endian.h"
#include "pe_edit/pe_image.h"
#include "pe_edit/test_image.h"
#include "testing/package_fixture.h"

namespace twpack {
namespace {

namespace fs = std::filesystem;
using inspect_testing::bytes_of;
using inspect_testing::section_of;
using pe_edit::testing::build_test_image;
using pe_edit::testing::TestImage;

// verify says, naming the file, what the launcher would refuse of its
// resource over its compiled-in package.
TEST(InspectTest, VerifyNamesWhatTheLauncherWouldRefuse) {
  // The bare launcher's way: no program of its own.
  const auto compiled = pe_edit::testing::package_of_empty_files({".\\data\\x.txt"}, "");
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
    CarriedPackages carried;
    carried.file = "Out.exe";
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

}  // namespace
}  // namespace twpack
