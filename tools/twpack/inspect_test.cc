#include "inspect.h"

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
  if (resource) fixture.resources.push_back({{{kRcdataType, {}}, {0, u"TWPKG"}, 0}, bytes_of(*resource)});
  return build_test_image(fixture);
}

std::vector<std::uint8_t> section_of(std::string_view package) {
  std::vector<std::uint8_t> section;
  put_u32(section, static_cast<std::uint32_t>(package.size()));
  put_u32(section, 0);
  section.insert(section.end(), package.begin(), package.end());
  return section;
}

TEST(InspectTest, FindsWhatAFileCarries) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-test-" + std::to_string(::getpid()));
  const std::string compiled = "tarnwicktarnwick.\\Demo.exe", resource = "tarnwicktarnwick.\\App.exe";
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
       "", "", "is a program, but its compiled-in package section is damaged"},
      {"a section too short for its length", image_with({1, 2, 3}, std::nullopt), true, "", "",
       "is a program, but its compiled-in package section is damaged"},
  };
  for (const auto& c : cases) {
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
    EXPECT_EQ(std::string(carried->compiled.begin(), carried->compiled.end()), c.compiled) << c.label;
    EXPECT_EQ(std::string(carried->resource.begin(), carried->resource.end()), c.resource) << c.label;
  }
  fs::remove(file);
}

TEST(InspectTest, NotesNamesOneFolderCannotHoldTogether) {
  const auto named = [](const char* source, const std::vector<portable::testing::FixtureEntry>& entries,
                        std::vector<std::vector<std::uint8_t>>& keep) {
    keep.push_back(portable::testing::package_bytes(entries, ".\\App.exe"));
    auto package = portable::package::read_package(keep.back().data(), keep.back().size());
    EXPECT_TRUE(package) << source;
    return NamedPackage{source, package.value_or(portable::package::Package{})};
  };
  CarriedPackages carried;
  carried.file = "app.exe";
  std::vector<std::vector<std::uint8_t>> keep;
  keep.reserve(8);  // the packages' views point into these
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

TEST(InspectTest, ListAndVerifyNameALaunchersSubsystem) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-subsystem-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> console = image_with(section_of("tarnwicktarnwick.\\Tool.exe"), std::nullopt);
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
    EXPECT_EQ(subsystem_line(*carried), c.line) << c.label;
    EXPECT_EQ(list_packages(*packages, false, carried->subsystem).rfind(c.line, 0), 0u) << c.label;
    EXPECT_EQ(list_packages(*packages, true, carried->subsystem).rfind(c.json, 0), 0u) << c.label;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace twpack
