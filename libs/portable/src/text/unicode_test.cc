/*
 * Pins the case mappings, name comparison, property lookups and trimming to chosen characters
 * whose results are easy to get wrong. Lower-casing is tested as a full mapping that may lengthen
 * text, while upper-casing is tested as the narrower one-to-one mapping used for file names. The
 * two are not inverses: the Kelvin sign lowers to "k" but keeps its own upper case.
 */
#include "text/unicode.h"

#include <gtest/gtest.h>

namespace portable::text {
namespace {

// The texts are C strings, so a row cannot hold a NUL.
struct LowerCase {
  const char* label;
  const char* text;
  const char* lower;
};

TEST(UnicodeTest, LowerCaseIsTheFullMapping) {
  // The sigma rows cover both directions of the search. A sigma alone has no cased letter before
  // it and takes the ordinary small form, and a space ends the word because it is neither
  // ignorable nor cased. With an apostrophe and another letter after it, the apostrophe is
  // skipped, the letter is found, and the sigma is not final.
  const LowerCase cases[] = {
      {"ascii", "MeadowlarkBridge.EXE", "meadowlarkbridge.exe"},
      {"latin-1", "\xC3\x89L\xC3\x88VE", "\xC3\xA9l\xC3\xA8ve"},  // ÉLÈVE
      {"dotted capital I expands", "\xC4\xB0", "i\xCC\x87"},      // U+0130
      {"sharp s has no lower change",
       "STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},
      {"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"deseret, outside the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // U+10400
      {"kelvin sign", "\xE2\x84\xAA", "k"},
      {"final sigma at word end", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},  // ΟΣ
      {"sigma inside a word", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},      // ΣΟ
      {"sigma alone", "\xCE\xA3", "\xCF\x83"},
      {"sigma before a space", "\xCE\x9F\xCE\xA3 x", "\xCE\xBF\xCF\x82 x"},
      {"sigma after case-ignorable", "\xCE\x9F'\xCE\xA3", "\xCE\xBF'\xCF\x82"},
      {"sigma then ignorable then letter", "\xCE\x9F\xCE\xA3'\xCE\x9F", "\xCE\xBF\xCF\x83'\xCE\xBF"},
      {"digits and symbols stay", "A-1_(2).exe", "a-1_(2).exe"},
      {"ill-formed becomes U+FFFD", "A\xFF", "a\xEF\xBF\xBD"},
  };
  for (const LowerCase& c : cases) EXPECT_EQ(to_lower(c.text), c.lower) << c.label;
}

TEST(UnicodeTest, SystemUpperIsTheSystemsNameComparison) {
  // Many rows expect no change where Unicode's own simple upper case would give one: U+0131 would
  // become I, U+017F would become S, U+00B5 would become U+039C, and U+03C2 would become U+03A3.
  // They fail if the table is replaced by the plain Unicode mapping.
  const struct {
    const char* label;
    char32_t code_point;
    char32_t upper;
  } cases[] = {
      {"ascii", U'k', U'K'},
      {"upper stays", U'K', U'K'},
      {"digit stays", U'7', U'7'},
      {"latin-1", U'\u00e9', U'\u00c9'},
      {"y with diaeresis", U'\u00ff', U'\u0178'},
      {"greek", U'\u03c3', U'\u03a3'},
      {"cyrillic", U'\u0436', U'\u0416'},
      {"kelvin sign is its own", U'\u212a', U'\u212a'},
      {"dotless i does not become I", U'\u0131', U'\u0131'},
      {"long s does not become S", U'\u017f', U'\u017f'},
      {"micro sign does not become mu", U'\u00b5', U'\u00b5'},
      {"final sigma does not become sigma", U'\u03c2', U'\u03c2'},
      {"titlecase dz stays", U'\u01c5', U'\u01c5'},
      {"sharp s has no single upper case", U'\u00df', U'\u00df'},
      {"outside the BMP nothing maps", U'\U00010428', U'\U00010428'},
  };
  for (const auto& c : cases) EXPECT_EQ(system_upper(c.code_point), c.upper) << c.label;
}

// How twpack.exe compares the names of an output and a folder it has not
// opened: as the file system does, whatever the user's language.
TEST(UnicodeTest, NamesCompareAsTheFileSystemComparesThem) {
  const struct {
    const char* label;
    std::u16string a;
    std::u16string b;
    bool same;
  } cases[] = {
      {"same", u"Vendor App", u"Vendor App", true},
      {"case", u"Vendor App", u"VENDOR app", true},
      {"accented", u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {"cyrillic", u"\u0436\u0443\u043a", u"\u0416\u0423\u041a", true},
      {"prefix is not the name", u"App", u"AppData", false},
      {"sharp s is not SS", u"stra\u00dfe", u"STRASSE", false},
      {"kelvin sign is not K", u"\u212a", u"k", false},
      {"dotless i is not I", u"\u0131", u"I", false},
      {"empty", u"", u"", true},
      {"a surrogate pair as it is", u"\U00010428", u"\U00010428", true},
      {"no case outside the BMP", u"\U00010428", u"\U00010400", false},
      {"lone surrogates as they are", std::u16string(1, char16_t(0xd800)), std::u16string(1, char16_t(0xdc00)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_name_ignoring_case(c.a, c.b), c.same) << c.label;
    // Swapping the arguments checks that the order of the two names does not matter.
    EXPECT_EQ(same_name_ignoring_case(c.b, c.a), c.same) << c.label << " (swapped)";
  }
}

// The properties overlap: U+2160 is expected to be both alphabetic and numeric, so a caller cannot
// treat one as ruling out the other.
TEST(UnicodeTest, PropertiesComeFromTheDatabase) {
  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00e9'));
  EXPECT_TRUE(is_alphabetic(U'\u4e2d'));  // CJK ideograph
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // ROMAN NUMERAL ONE: Nl and Alphabetic
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_FALSE(is_alphabetic(U'-'));
  EXPECT_TRUE(is_numeric(U'7'));       // Nd
  EXPECT_TRUE(is_numeric(U'\u0663'));  // ARABIC-INDIC DIGIT THREE, Nd
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // VULGAR FRACTION ONE HALF, No
  EXPECT_TRUE(is_numeric(U'\u2160'));  // Nl
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(U'\u3000'));   // IDEOGRAPHIC SPACE
  EXPECT_TRUE(is_white_space(U'\u0085'));   // NEXT LINE
  EXPECT_FALSE(is_white_space(U'\u200b'));  // ZERO WIDTH SPACE is not White_Space
}

TEST(UnicodeTest, TrimRemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  .\\App.exe\t\r\n"), ".\\App.exe");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x y\xC2\xA0"), "x y");  // U+3000 ... U+00A0
  // Here the forward pass consumes everything, so the backward pass has nothing left to look at.
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space(""), "");
  // The backward step must go from A9 to the lead byte C3 and decode a letter; judging the last
  // byte alone would not identify the character.
  EXPECT_EQ(trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace portable::text
