#include "copy/manifest_identity.h"

#include <gtest/gtest.h>

#include "copy/branding.h"
#include "pe_edit/resource_tree.h"

namespace twpack {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ManifestNameTest, KeepsLettersDigitsAndDashesWithDotsBetween) {
  const struct {
    const char* product;
    std::string name;
  } cases[] = {
      {"QuillPad", "QuillPad"},
      {"My App 2", "My.App.2"},
      {"  Quill -- Pad! ", "Quill.--.Pad"},
      {"Probe \xC3\xA9", "Probe"},
      {"\xE4\xB8\xAD\xE6\x96\x87", ""},
      {"a.b_c", "a.b.c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_name(c.product), c.name) << c.product;
  EXPECT_EQ(manifest_name(std::string(150, 'x')), std::string(kLongestManifestName, 'x'));
  EXPECT_EQ(manifest_name(std::string(99, 'x') + " y"), std::string(99, 'x')) << "no dot at the end";
}

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <assemblyIdentity type=\"win32\" name=\"Tarnwick.Portable.Launcher\" version=\"1.0.0.0\"/>\n"
    "  <dependency><dependentAssembly>\n"
    "    <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"/>\n"
    "  </dependentAssembly></dependency>\n</assembly>\n";

TEST(ManifestNameTest, NamesTheFirstAssemblyIdentityOnly) {
  const auto named = with_manifest_name(bytes_of(kManifest), "My.App");
  ASSERT_TRUE(named);
  std::string expected(kManifest);
  expected.replace(expected.find("Tarnwick.Portable.Launcher"), 26, "My.App");
  EXPECT_EQ(text_of(*named), expected);

  const std::string_view none[] = {
      "<assembly/>",
      "<assembly><assemblyIdentity type=\"win32\" version=\"1.0.0.0\"/></assembly>",
      "<assembly><assemblyIdentity type=\"win32\" xname=\"a\"/></assembly>",
      "<assembly><assemblyIdentity name=\"cut short",
  };
  for (const std::string_view manifest : none) {
    EXPECT_EQ(with_manifest_name(bytes_of(manifest), "My.App"), std::nullopt) << manifest;
  }
}

// The product's name reaches every manifest of a copy; without it, or with
// a name of which nothing can serve, the launcher's stays.
TEST(ManifestNameTest, TheProductNameNamesTheCopysManifest) {
  const struct {
    const char* product;
    std::string expected;
  } cases[] = {
      {"Vendor App", "name=\"Vendor.App\""},
      {"", "name=\"Tarnwick.Portable.Launcher\""},
      {"\xE4\xB8\xAD", "name=\"Tarnwick.Portable.Launcher\""},
  };
  for (const auto& c : cases) {
    std::vector<pe_edit::Resource> resources = {
        {{{pe_edit::kManifestType, {}}, {1, {}}, pe_edit::kUsEnglish}, bytes_of(kManifest)}};
    Branding branding;
    branding.product_name = c.product;
    ASSERT_TRUE(apply_branding(branding, "App.exe", resources)) << c.product;
    EXPECT_NE(text_of(resources[0].bytes).find(c.expected), std::string::npos) << c.product;
    EXPECT_NE(text_of(resources[0].bytes).find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  }
}

}  // namespace
}  // namespace twpack
