#include "inspect/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "inspect/inspect_testing.h"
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
      {"a symbol table after the sections", with_symbols, "signed: no\n"},
      {"data after the image", garbage, "signed: no\nF has 4 bytes after its image that are not a signature\n"},
      {"data after the signature", after_signature,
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

}  // namespace
}  // namespace twpack
