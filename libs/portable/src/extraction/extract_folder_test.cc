/*
 * Checks the rules for an extract folder name, its split into components, and the fixed-length
 * slot that carries the name. The first test feeds names straight to the check; the second writes
 * names into slots, reads them back and then damages the slot bytes. Both compare whole failure
 * texts, so rewording a message breaks them.
 */
#include "extraction/extract_folder.h"

#include <gtest/gtest.h>

namespace portable::extraction {
namespace {

// check_extract_folder's reason; empty when the name is fine.
std::string problem_of(std::string_view name) {
  const Status checked = check_extract_folder(name);
  return checked ? std::string() : checked.failure().text();
}

// The order of the checks shows in the reasons: "/Quill" would also split into an empty first
// component, yet it has to be reported as a full path. Likewise "C:\Apps" counts as a full path,
// while the colon in "Quill/a:b" is a fault of that component alone.
TEST(ExtractFolderTest, TakesRelativeFolderNamesWindowsKeeps) {
  const struct {
    // An owning string lets rows build names by length: 200 letters pass and 201 fail, one on each
    // side of the limit.
    std::string name;
    // Empty for a name that passes. A refused component is quoted with its control characters
    // escaped, so the newline in "a\nb" reads \x0a in the message.
    std::string problem;
  } cases[] = {
      {"Quill Software/QuillPad", ""},
      {"Quill Software\\QuillPad", ""},
      {"QuillPad", ""},
      {"Caf\xC3\xA9 Soft/\xE6\x97\xA5\xE6\x9C\xAC", ""},
      {std::string(200, 'a'), ""},
      {"", "it is empty"},
      {std::string(201, 'a'), "it is longer than 200 bytes"},
      {"Quill\xFF", "it is not UTF-8 text"},
      {"/Quill",
       "it is a full path; give a folder below the local application-data folder, such as \"Company/Product\""},
      {"\\\\server\\share",
       "it is a full path; give a folder below the local application-data folder, such as "
       "\"Company/Product\""},
      {"C:\\Apps",
       "it is a full path; give a folder below the local application-data folder, such as "
       "\"Company/Product\""},
      {"Quill//Pad", "it has an empty component (a separator doubled or at its end)"},
      {"Quill/", "it has an empty component (a separator doubled or at its end)"},
      {"Quill/../Other", "\"..\" cannot be one of its components"},
      {"./Quill", "\".\" cannot be one of its components"},
      {"Quill/CON",
       "\"CON\" is not a folder name Windows keeps (no control characters or <>:\"|?*, no device name "
       "such as CON, no . or blank at its end)"},
      {"Quill./Pad",
       "\"Quill.\" is not a folder name Windows keeps (no control characters or <>:\"|?*, no device "
       "name such as CON, no . or blank at its end)"},
      {"Quill/a:b",
       "\"a:b\" is not a folder name Windows keeps (no control characters or <>:\"|?*, no device name "
       "such as CON, no . or blank at its end)"},
      {"Quill/a\nb",
       "\"a\\x0ab\" is not a folder name Windows keeps (no control characters or <>:\"|?*, no device "
       "name such as CON, no . or blank at its end)"},
  };
  for (const auto& c : cases) EXPECT_EQ(problem_of(c.name), c.problem) << c.name;
  // Both separators split, even mixed in one name, and the blank inside "Quill Software" stays.
  EXPECT_EQ(extract_folder_components("Quill Software\\Quill/Pad"),
            (std::vector<std::string>{"Quill Software", "Quill", "Pad"}));
}

TEST(ExtractFolderTest, TheSlotGivesBackWhatWasWrittenAndRefusesDamage) {
  const std::string slot = extract_folder_slot("Quill Software/QuillPad");
  // Stops the test on a wrong length, because the damage below edits the first and last byte and
  // cuts at 100.
  ASSERT_EQ(slot.size(), kExtractFolderSlotLength);
  EXPECT_EQ(extract_folder_in_slot(slot).value(), "Quill Software/QuillPad");
  // An empty name is a valid slot content and reads back as success, although check_extract_folder
  // refuses "" as a name.
  EXPECT_EQ(extract_folder_in_slot(extract_folder_slot("")).value(), "");

  std::string trailing = slot;
  // The name is 23 bytes long and ends well before the slot does, so this byte lies outside it and
  // must still be noticed.
  trailing.back() = 'x';
  std::string no_prefix = slot;
  no_prefix[0] = 'E';
  const struct {
    const char* label;
    std::string slot;
    // The last row's slot is well formed: extract_folder_slot writes "../Elsewhere" as given, and
    // it is the reader that applies the name check and adds its reason.
    std::string failure;
  } damaged[] = {
      {"a byte after the name", trailing, "its extract folder slot is damaged"},
      {"no prefix", no_prefix, "its extract folder slot is damaged"},
      {"cut short", slot.substr(0, 100), "its extract folder slot is damaged"},
      {"a name leaving the folder", extract_folder_slot("../Elsewhere"),
       "its extract folder ../Elsewhere cannot be used: \"..\" cannot be one of its components"},
  };
  for (const auto& c : damaged) {
    const auto read = extract_folder_in_slot(c.slot);
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.failure().text(), c.failure) << c.label;
  }
}

}  // namespace
}  // namespace portable::extraction
