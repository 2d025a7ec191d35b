#include "package/load_package.h"

#include <gtest/gtest.h>

#include "testing/package_fixture.h"

namespace portable::package {
namespace {

using testing::bytes_of;
using testing::FixtureEntry;
using testing::package_bytes;

std::vector<std::string> names_of(const Package& package) {
  std::vector<std::string> names;
  for (const PackageEntry& entry : package.entries) names.push_back(entry.name);
  return names;
}

std::string payload_of(const PackageEntry& entry) { return {entry.payload.begin(), entry.payload.end()}; }

class LoadPackageTest : public ::testing::Test {
 protected:
  // The payloads are plain text, not Brotli: reading and merging pass on views and decode nothing.
  const std::vector<std::uint8_t> compiled_ =
      package_bytes({{".\\MeadowlarkBridge.exe", "program"}, {".\\core.dll", "core"}, {".\\data\\x.bin", "data"}},
                    ".\\MeadowlarkBridge.exe");

  // The merged package holds views into the resource bytes, so they are kept
  // for the whole test.
  MergedPackage load(std::vector<std::uint8_t> resource) {
    // A second call in one test replaces these bytes, which leaves the views of the earlier result
    // dangling.
    resource_ = std::move(resource);
    auto result = load_package_from(resource_, compiled_);
    if (!result) {
      ADD_FAILURE() << result.failure().text();
      return {};
    }
    return std::move(result).value();
  }

  std::string failure_of(const std::vector<std::uint8_t>& resource, const std::vector<std::uint8_t>& compiled) {
    auto result = load_package_from(resource, compiled);
    return result ? "<loaded>" : result.failure().text();
  }

  std::vector<std::uint8_t> resource_;
};

TEST_F(LoadPackageTest, WithoutResourceTheCompiledPackageStandsAlone) {
  const MergedPackage merged = load({});
  EXPECT_EQ(names_of(merged.package),
            (std::vector<std::string>{".\\MeadowlarkBridge.exe", ".\\core.dll", ".\\data\\x.bin"}));
  EXPECT_EQ(merged.package.executable, ".\\MeadowlarkBridge.exe");
  EXPECT_TRUE(merged.resource_names.empty());
}

TEST_F(LoadPackageTest, ResourceNamingAnotherExecutableRenamesTheCompiledProgram) {
  // The resource has a program path and no entries. Its key app.exe differs from
  // meadowlarkbridge.exe, so entry 0 takes the new name and keeps the compiled-in payload.
  const MergedPackage merged = load(package_bytes({}, ".\\App.exe"));
  EXPECT_EQ(names_of(merged.package), (std::vector<std::string>{".\\App.exe", ".\\core.dll", ".\\data\\x.bin"}));
  EXPECT_EQ(payload_of(merged.package.entries[0]), "program");
  EXPECT_EQ(merged.package.executable, ".\\App.exe");
}

TEST_F(LoadPackageTest, ExecutableDifferingOnlyInCaseAndSlashesRenamesNothing) {
  // Both paths have the key meadowlarkbridge.exe, so the entry keeps its spelling while the
  // executable takes the resource's.
  const MergedPackage merged = load(package_bytes({}, "./meadowlarkbridge.EXE"));
  EXPECT_EQ(merged.package.entries[0].name, ".\\MeadowlarkBridge.exe");
  EXPECT_EQ(merged.package.executable, "./meadowlarkbridge.EXE");
}

TEST_F(LoadPackageTest, ExecutableKeepsItsBlanks) {
  // The leading blanks keep "./" from being stripped, so the key is not app.exe. It still differs
  // from the compiled-in one, and the rename copies the path with its blanks.
  const MergedPackage merged = load(package_bytes({}, "  .\\App.exe "));
  EXPECT_EQ(merged.package.executable, "  .\\App.exe ");
  EXPECT_EQ(merged.package.entries[0].name, "  .\\App.exe ");
}

TEST_F(LoadPackageTest, ResourceEntriesReplaceByKeyAndComeLast) {
  // "./DATA/x.bin" and ".\data\x.bin" share the key data/x.bin: the compiled-in entry is dropped
  // and its replacement comes after core.dll, at index 2.
  const MergedPackage merged =
      load(package_bytes({{"./DATA/x.bin", "new data"}, {".\\extra.txt", "extra"}}, ".\\MeadowlarkBridge.exe"));
  EXPECT_EQ(names_of(merged.package),
            (std::vector<std::string>{".\\MeadowlarkBridge.exe", ".\\core.dll", "./DATA/x.bin", ".\\extra.txt"}));
  EXPECT_EQ(payload_of(merged.package.entries[2]), "new data");
  EXPECT_EQ(merged.resource_names, (std::vector<std::string>{"./DATA/x.bin", ".\\extra.txt"}));
}

TEST_F(LoadPackageTest, ResourceProgramUnderTheNewNameReplacesTheRenamedOne) {
  // The compiled-in program first becomes ".\App.exe", whose key app.exe the resource also
  // carries, so it is dropped. Dropping before renaming would leave two programs under one key.
  const MergedPackage merged = load(package_bytes({{".\\app.EXE", "own program"}}, ".\\App.exe"));
  EXPECT_EQ(names_of(merged.package), (std::vector<std::string>{".\\core.dll", ".\\data\\x.bin", ".\\app.EXE"}));
  EXPECT_EQ(payload_of(merged.package.entries[2]), "own program");
  EXPECT_EQ(merged.package.executable, ".\\App.exe");
}

TEST_F(LoadPackageTest, EmptyCompiledExecutableRenamesNothing) {
  const auto resource = package_bytes({}, ".\\App.exe");
  // Without a compiled-in program path there is no key to match, so ".\a.exe" keeps its name
  // although the resource names a program.
  const auto compiled = package_bytes({{".\\a.exe", "x"}}, "");
  auto result = load_package_from(resource, compiled);
  ASSERT_TRUE(result);
  const auto& merged = *result;
  EXPECT_EQ(merged.package.entries[0].name, ".\\a.exe");
  EXPECT_EQ(merged.package.executable, ".\\App.exe");
}

TEST_F(LoadPackageTest, FailsWithTheRunsTexts) {
  const auto garbage = bytes_of("not a package at all");
  const struct {
    const char* label;
    std::vector<std::uint8_t> resource;
    std::vector<std::uint8_t> compiled;
    std::string_view failure;
  } cases[] = {
      {"markers only", bytes_of("tarnwicktarnwick"), compiled_, kResourceHasNoExecutable},
      {"white-space executable", bytes_of("tarnwicktarnwick \t\xE3\x80\x80"), compiled_, kResourceHasNoExecutable},
      {"garbage resource", garbage, compiled_, kResourceInvalid},
      {"resource name leaving the directory", package_bytes({{"..\\evil.dll", "x"}}, ".\\a.exe"), compiled_,
       "TWPKG resource is invalid: ..\\evil.dll leaves the folder it is unpacked to"},
      // Names one folder cannot hold together are written in order.
      {"resource case twins", package_bytes({{".\\a.txt", "x"}, {".\\A.TXT", "y"}}, ".\\a.exe"), compiled_, "<loaded>"},
      {"resource file where a built-in name needs a folder", package_bytes({{".\\Data", "x"}}, ".\\a.exe"), compiled_,
       "<loaded>"},
      {"resource name below a built-in file", package_bytes({{".\\core.dll\\x", "x"}}, ".\\a.exe"), compiled_,
       "<loaded>"},
      {"resource short name of the stamp file", package_bytes({{".\\META~1.TOM", "x"}}, ".\\a.exe"), compiled_,
       "TWPKG resource is invalid: .\\META~1.TOM is the launcher's own stamp file"},
      {"damaged compiled-in package", {}, garbage, kCompiledPackageInvalid},
      {"resource failure comes first", garbage, garbage, kResourceInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.resource, c.compiled), c.failure) << c.label;
}

TEST_F(LoadPackageTest, EmptyCompiledExecutableIsNoFailure) {
  // Two markers alone are a valid package with no files and no path; telling it apart is left to
  // carries_no_application.
  EXPECT_EQ(failure_of({}, bytes_of("tarnwicktarnwick")), "<loaded>");
}

// A resource whose name the launcher refuses says which name and why.
TEST_F(LoadPackageTest, ARefusedNameIsNamedWithWhy) {
  const std::string long_name = ".\\" + std::string(256, 'a');
  const struct {
    std::vector<std::uint8_t> resource;
    std::string text;
  } cases[] = {
      {package_bytes({{".\\aux.txt", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\aux.txt is a device name Windows reserves"},
      {package_bytes({{".\\a:b.txt", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\a:b.txt holds ':', which Windows reads as a drive or a stream"},
      {package_bytes({{".\\x.", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\x. ends in a dot or a blank, which Windows drops"},
      {package_bytes({{"..\\evil.dll", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: ..\\evil.dll leaves the folder it is unpacked to"},
      {package_bytes({{".\\ok.txt", "x"}, {".\\a\x1b[2J", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\a\\x1b[2J holds a control character"},
      {package_bytes({{".\\a|b", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\a|b holds a character Windows refuses in names (<>:\"|?*)"},
      {package_bytes({{".\\Meta.toml", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: .\\Meta.toml is the launcher's own stamp file"},
      {package_bytes({{long_name, "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: " + long_name + " has a part longer than the 255 characters Windows allows"},
      {package_bytes({}, "  ..\\..\\App.exe "),
       "TWPKG resource is invalid: its program path ..\\..\\App.exe leaves the folder it is unpacked to"},
      {package_bytes({}, ".\\App.exe\\"), "TWPKG resource is invalid: its program path .\\App.exe\\ names no file"},
      {package_bytes({{"C:\\x.dll", "x"}}, ".\\App.exe"),
       "TWPKG resource is invalid: C:\\x.dll leaves the folder it is unpacked to"},
      // Not a name: the line stays as it was.
      {bytes_of("garbage"), "TWPKG resource is invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.resource, compiled_), c.text) << c.text;
}

}  // namespace
}  // namespace portable::package
