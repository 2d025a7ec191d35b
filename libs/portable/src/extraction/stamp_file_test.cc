/*
 * Pins the text format of the stamp file in both directions, and how a stamp becomes part of a
 * directory name. The reading tests feed literal text to the finders and to parse_stamp, mostly at
 * the edges of the line rules. The rendering and naming tests compare whole strings, so a change
 * to a prefix, the order of lines or a separator shows up here.
 */
#include "extraction/stamp_file.h"

#include <gtest/gtest.h>

#include "extraction/extraction_dir.h"

namespace portable::extraction {
namespace {

TEST(StampFileTest, StampLineRule) {
  const std::optional<std::uint64_t> none;
  const std::uint64_t build = 1796701390937;
  // In the row with Unicode blanks the literal is split before "12" because a hex escape takes
  // every hex digit that follows it.
  const struct {
    const char* text;
    std::optional<std::uint64_t> stamp;
  } cases[] = {
      {"timestamp = 1796701390937\n", build},
      {"timestamp = 1796701390937\r\n", build},
      {"timestamp = 1796701390937", build},
      {"timestamp = 1796701390937  \t", build},
      {"timestamp = +1796701390937", build},
      {"timestamp = 0001796701390937", build},
      {"timestamp = 1796701390937\r", build},
      {"timestamp = \xC2\xA0"
       "12\xE3\x80\x80",
       12},                              // Unicode blanks trimmed
      {"timestamp = timestamp = 7", 7},  // every prefix removed
      {"timestamp = 18446744073709551615", 18446744073709551615ull},
      {"timestamp=1796701390937", none},
      {"TIMESTAMP = 1796701390937", none},
      {" timestamp = 1796701390937", none},
      {"timestamp = -5", none},
      {"timestamp = 18446744073709551616", none},  // overflow
      {"timestamp = 1 2", none},
      {"timestamp = ", none},
      {"timestamp = +", none},
      {"timestamp = \xEF\xBC\x91", none},                     // FULLWIDTH DIGIT ONE
      {"timestamp = soon\ntimestamp = 5\ntimestamp = 6", 5},  // first that parses
      {"file = a\ntimestamp = 9", 9},
      {"", none},
  };
  for (const auto& c : cases) EXPECT_EQ(find_stamp(c.text), c.stamp) << c.text;
}

TEST(StampFileTest, FileLinesAreTrimmedAndOrdered) {
  // The blank inside ".\b c.dll" stays while those around it go; "xfile = c" and "file=d" miss the
  // exact prefix, and the last line counts without an LF.
  EXPECT_EQ(find_file_names("timestamp = 1\nfile = a.dll\nfile =  .\\b c.dll \r\nxfile = c\nfile=d\nfile = e"),
            (std::vector<std::string>{"a.dll", ".\\b c.dll", "e"}));
}

TEST(StampFileTest, CompiledStampText) {
  EXPECT_EQ(parse_stamp("timestamp = 1796701390937\r\n"), 1796701390937u);
  // The first line alone would parse, but one bad byte anywhere rejects the whole text.
  EXPECT_EQ(parse_stamp("timestamp = 1796701390937\r\n\xFF"), 0u) << "not UTF-8";
  EXPECT_EQ(parse_stamp("nothing"), 0u);
}

TEST(StampFileTest, RendersStampThenResourceThenKeptNames) {
  EXPECT_EQ(render_stamp_file(0, {}, {}), "timestamp = 0\n");
  EXPECT_EQ(render_stamp_file(1796701390937, {".\\a.dll", "./b"}, {".\\locked.dll"}),
            "timestamp = 1796701390937\nfile = .\\a.dll\nfile = ./b\nfile = .\\locked.dll\n");
}

TEST(StampFileTest, DirectoryNameCarriesTheStampInHexadecimal) {
  // 1796701390937 is 1a253bf8859 in hexadecimal; the double underscore before it is the stem's own
  // last one plus the separator.
  EXPECT_EQ(directory_name("support_tool__2_", 1796701390937), "meadowlarkbridge_support_tool__2__1a253bf8859");
  // A zero stamp leaves out both the separator and the digits.
  EXPECT_EQ(directory_name("tool", 0), "meadowlarkbridge_tool");
  EXPECT_EQ(version_prefix("tool"), "meadowlarkbridge_tool_");
}

}  // namespace
}  // namespace portable::extraction
