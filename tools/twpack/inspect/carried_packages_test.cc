/*
 * Tests load_carried on files written to the temporary folder, and name_notes on packages built in
 * memory. Both tests run a table of labelled cases, and the label is printed with a failure to
 * tell which row it was. The launcher images come from the image_with and section_of helpers, the
 * packages for the notes from the package fixture.
 */
#include "inspect/carried_packages.h"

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
using inspect_testing::image_with;
using inspect_testing::section_of;

TEST(InspectTest, FindsWhatAFileCarries) {
  const fs::path file = fs::temp_directory_path() / ("twpack-inspect-test-" + std::to_string(::getpid()));
  // The two packages differ in their program's name, so a compiled-in package and a resource taken
  // for each other would show.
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
      {"a compiled-in length past the section", image_with({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 't'}, std::nullopt), true, "",
       "", "is a program, but its compiled-in package section is damaged"},
      {"a section too short for its length", image_with({1, 2, 3}, std::nullopt), true, "", "",
       "is a program, but its compiled-in package section is damaged"},
  };
  for (const auto& c : cases) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before load_carried opens it. Opening it also truncates what the case before left.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    const auto carried = load_carried(file);
    if (*c.error) {
      ASSERT_FALSE(carried) << c.label;
      // Only a part of the message is looked for, since it starts with the path, which changes
      // with the process id.
      EXPECT_NE(carried.failure().text().find(c.error), std::string::npos)
          << c.label << ": " << carried.failure().text();
      continue;
    }
    ASSERT_TRUE(carried) << c.label << ": " << carried.failure().text();
    EXPECT_EQ(carried->is_launcher, c.is_launcher) << c.label;
    // The spans are copied into strings to be compared by content; an empty span gives "", the
    // value expected where there is no resource.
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
    // EXPECT_TRUE does not stop the test, so a package that could not be read becomes an empty one
    // here instead of being dereferenced.
    return NamedPackage{source, package.value_or(portable::package::Package{})};
  };
  CarriedPackages carried;
  // The file's name is all that name_notes reads from `carried`; the packages are passed beside
  // it.
  carried.file = "app.exe";
  std::vector<std::vector<std::uint8_t>> keep;
  keep.reserve(8);  // the packages' views point into these
  // In the last case each package is free of conflicts alone, so the note can only come from the
  // merged pass. There `.\DATA` and the folder of `.\data\x.txt` differ in case, which shows that
  // folders too are compared without regard to it.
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
  // Compared whole, so the order of the conflicts and the closing newline count too.
  for (const auto& c : cases) EXPECT_EQ(name_notes(carried, c.packages), c.notes) << c.label;
}

}  // namespace
}  // namespace twpack
