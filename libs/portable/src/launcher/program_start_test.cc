/*
 * Checks the program start slot from both sides: what is written reads back equal, and altered
 * slots, bad arguments and oversized starts are refused with their exact messages. The bounds are
 * tried at the last value that fits and the first that does not. The expansion tests then cover
 * how the placeholder and doubled braces combine. Slots are built through the layout's prefix and
 * length, but the room is also written out as a number in one expected message.
 */
#include "launcher/program_start.h"

#include <gtest/gtest.h>

#include "package/compiled_layout.h"
#include "text/utf.h"

namespace portable::launcher {
namespace {

using package::kProgramStartSlot;

// The slot as the assembly links it: the settings a launcher has always had.
std::string linked_slot() {
  // Spelled by hand rather than with program_start_slot, so that the comparison with the writer's
  // output means something. "cr00" is the caller's folder, name rules on, no arguments.
  std::string slot = std::string(kProgramStartSlot.prefix) + "cr00";
  slot.resize(kProgramStartSlot.length, '\0');
  return slot;
}

TEST(ProgramStartTest, TheLinkedSlotAsksForWhatALauncherHasAlwaysDone) {
  const auto start = read_program_start(linked_slot());
  ASSERT_TRUE(start) << start.failure().text();
  EXPECT_EQ(*start, ProgramStart{});
  EXPECT_EQ(program_start_slot(ProgramStart{}), linked_slot());
}

TEST(ProgramStartTest, SlotsReadBackWhatWasWritten) {
  const ProgramStart cases[] = {
      {{"{folder}\\app\\main.js"}, WorkingFolder::kCaller, true},
      {{"-jar", "{folder}\\lib\\app.jar", "", "a b", "\"quoted\"", "{{literal}}"}, WorkingFolder::kProgram, false},
      {std::vector<std::string>(kMostProgramArguments, "x"), WorkingFolder::kCaller, true},
      // Arguments filling the room exactly.
      {{std::string(program_arguments_room() - 1, 'a')}, WorkingFolder::kCaller, true},
      {{"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"}, WorkingFolder::kProgram, true},
  };
  for (const ProgramStart& start : cases) {
    const std::string label = start.arguments.empty() ? "" : start.arguments.front().substr(0, 20);
    // The writer relies on this check: an oversized start would be cut to the slot's length and
    // fail later, in a less telling way.
    ASSERT_TRUE(check_program_start(start)) << label;
    const std::string slot = program_start_slot(start);
    EXPECT_EQ(slot.size(), kProgramStartSlot.length) << label;
    const auto read = read_program_start(slot);
    ASSERT_TRUE(read) << label << ": " << read.failure().text();
    EXPECT_EQ(*read, start) << label;
  }
}

TEST(ProgramStartTest, ADamagedSlotIsRefused) {
  // After the prefix this holds "cr02", then "a", a NUL, "b" and NULs to the end. The offsets
  // given to `changed` count from there: 0 and 1 are the settings, 2 the count, 4 the first
  // argument's only byte.
  const std::string good = program_start_slot({{"a", "b"}, WorkingFolder::kCaller, true});
  const auto changed = [&](std::size_t at, std::string_view bytes) {
    std::string slot = good;
    // Replaces as many bytes as it puts in, so the slot keeps its length and the refusal comes
    // from the changed bytes, not from the size check.
    slot.replace(kProgramStartSlot.prefix.size() + at, bytes.size(), bytes);
    return slot;
  };
  const struct {
    const char* label;
    std::string slot;
  } cases[] = {
      {"too short", good.substr(0, good.size() - 1)},
      {"too long", good + '\0'},
      {"another prefix", "program_start = " + good.substr(kProgramStartSlot.prefix.size())},
      {"unknown working folder", changed(0, "x")},
      {"unknown name rules", changed(1, "R")},
      {"count not digits", changed(2, " 2")},
      {"count past the most", changed(2, "65")},
      {"fewer counted than there are", changed(2, "01")},
      {"an argument's bad brace", changed(4, "{")},
      {"not UTF-8", changed(4, "\xFF")},
      {"no NUL before the end",
       [] {
         // One argument is counted and 'a' fills the rest of the slot, so the search for its
         // ending NUL finds none.
         std::string slot = std::string(kProgramStartSlot.prefix) + "cr01";
         slot.resize(kProgramStartSlot.length, 'a');
         return slot;
       }()},
  };
  for (const auto& c : cases) {
    const auto read = read_program_start(c.slot);
    ASSERT_FALSE(read) << c.label;
    // The reader gives the same text for every kind of damage, so the label is what tells a
    // failing case apart.
    EXPECT_EQ(read.failure().text(), "its program start slot is damaged") << c.label;
  }
}

TEST(ProgramStartTest, ArgumentsAndStartsOutOfBoundsAreRefusedWithWhy) {
  const struct {
    const char* argument;
    const char* why;  // empty: accepted
  } arguments[] = {
      {"{folder}\\app\\main.js", ""},
      {"{{folder}}", ""},
      {"}}{{", ""},
      {"{folder", "it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"{Folder}", "it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"a}b", "it has a \"}\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"{{{", "it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
      {"\xC3", "it is not UTF-8 text"},
  };
  for (const auto& c : arguments) {
    // In the table, "{{folder}}" passes as two doubled braces around plain text, and "{Folder}"
    // fails because the placeholder is matched by exact case.
    const Status checked = check_program_argument(c.argument);
    EXPECT_EQ(checked ? "" : checked.failure().text(), c.why) << c.argument;
  }
  // Kept out of the table, whose plain C strings would end at the NUL; the length of 3 carries it
  // into the view.
  EXPECT_EQ(check_program_argument(std::string_view("a\0b", 3)).failure().text(), "it holds a NUL character");

  const struct {
    const char* label;
    ProgramStart start;
    const char* why;
  } starts[] = {
      {"one too many",
       {std::vector<std::string>(kMostProgramArguments + 1, "x")},
       "there are 65 program arguments; at most 64 fit"},
      {"a byte too long",
       {{std::string(program_arguments_room(), 'a')}},
       "the program arguments take 4077 bytes (with one each to end it); at most 4076 fit"},
      {"the second bad",
       {{"ok", "{x}"}},
       "program argument 2: it has a \"{\" that is not part of {folder}; write a literal brace twice ({{ or }})"},
  };
  // The 4077 in the second message is 4076 bytes of text plus one NUL. Both numbers follow from
  // the slot's length and prefix, so a change to the layout has to change this text too.
  for (const auto& c : starts) {
    const Status checked = check_program_start(c.start);
    ASSERT_FALSE(checked) << c.label;
    EXPECT_EQ(checked.failure().text(), c.why) << c.label;
  }
}

// Sequences are taken from the left. "{{folder}}" is "{{", the word, "}}" and gives "{folder}"
// without any replacement, while "{{{folder}}}" is "{{", "{folder}", "}}" and gives the folder in
// single braces.
TEST(ProgramStartTest, ThePlaceholderBecomesTheFolderAndDoubledBracesSingle) {
  // The accented letter and the space show that the folder reaches the result unchanged, next to
  // argument text that is converted from UTF-8.
  const std::u16string folder = u"C:\\Users\\\u00e9 x\\AppData\\Local\\tool_1a2b";
  const struct {
    const char* argument;
    std::u16string expanded;
  } cases[] = {
      {"{folder}\\app\\main.js", folder + u"\\app\\main.js"},
      {"--root={folder}", u"--root=" + folder},
      {"{folder};{folder}", folder + u";" + folder},
      {"{{folder}}", u"{folder}"},
      {"{{{folder}}}", u"{" + folder + u"}"},
      {"plain \xC3\xA9", u"plain \u00e9"},
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_program_argument(c.argument, folder), c.expanded) << c.argument;
  }
}

}  // namespace
}  // namespace portable::launcher
