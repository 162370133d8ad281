/*
 * Checks title() against tables of inputs and expected results, and checks put_ascii_title() by
 * comparing it with title() on the same inputs. Most tables go through expect_titles(), which
 * passes each text on to expect_ascii_title_agrees(), so a row added for one function also
 * exercises the other. The tests cover which characters end a word, what a character becomes at
 * the start of one, and how malformed UTF-8 is replaced. The tests share no state, so their order
 * does not matter.
 */
#include "morvalen/word_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace morvalen {
namespace {

struct TitleCase {
  // Shown through SCOPED_TRACE when a row fails; it plays no part in the comparison.
  const char* what;
  std::string text;
  std::string expected;
};

// put_ascii_title() writes what title() returns for ASCII text, and refuses
// any other.
void expect_ascii_title_agrees(const std::string& text) {
  // One output byte per input byte is enough room, because an ASCII character's title form is also
  // a single ASCII byte.
  std::string written(text.size(), '\0');
  const char* const end = put_ascii_title(text, written.data());
  // Where char is signed, a byte such as 0xC3 is negative and would never compare greater than
  // 0x7F, hence the cast.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    EXPECT_EQ(end, nullptr) << "a byte above 0x7F";
    // A null end must not reach the pointer subtraction below.
    return;
  }
  // ASSERT leaves only this helper, so the caller goes on to its next row.
  ASSERT_NE(end, nullptr);
  // Cutting the buffer at the returned end makes the comparison cover the reported length as well
  // as the bytes.
  written.resize(static_cast<std::size_t>(end - written.data()));
  EXPECT_EQ(written, title(text));
}

void expect_titles(std::initializer_list<TitleCase> cases) {
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(title(c.text), c.expected);
    expect_ascii_title_agrees(c.text);
  }
}

// The NUL row passes a length because building a string from the bare literal would stop at the
// NUL. In the controls row the literal is split after \x7f, since a hex escape would otherwise
// take in the following c as another digit.
TEST(WordRule, WrapperNames) {
  expect_titles({
      {"a plain name", "int", "Int"},
      {"the underscore joins words", "my_type", "My_type"},
      {"a dot separates", "pkg.item", "Pkg.Item"},
      {"a hyphen separates", "a-b", "A-B"},
      {"a pointer", "*job", "*Job"},
      {"a slice", "[]byte", "[]Byte"},
      {"a map", "map[string]int", "Map[String]Int"},
      {"a digit is no separator", "9lives", "9lives"},
      {"nothing is lower-cased", "fooBar", "FooBar"},
      {"a two-byte letter", "élan", "Élan"},
      {"a leading blank", " string", " String"},
      {"the empty name", "", ""},
      {"controls separate",
       "a\tb\x7f"
       "c\x01"
       "d",
       "A\tB\x7f"
       "C\x01"
       "D"},
      {"a channel", "chan<- int", "Chan<- Int"},
      {"capitals stay", "ALL CAPS", "ALL CAPS"},
      {"a NUL byte separates", std::string("a\0b", 3), std::string("A\0B", 3)},
  });
}

// The ends of each ASCII class and the characters just outside them, on both
// sides of the rule: whether the character ends a word (is the b after it
// capitalised?) and what it becomes at the start of a word.
TEST(WordRule, AsciiBoundaries) {
  const struct {
    std::string c;
    bool separates;
    // What c becomes as the first character of a word; inside a word it is expected unchanged.
    std::string titled;
  } rows[] = {
      {"/", true, "/"},
      {"0", false, "0"},
      {"9", false, "9"},
      {":", true, ":"},
      {"@", true, "@"},
      {"A", false, "A"},
      {"Z", false, "Z"},
      {"[", true, "["},
      {"`", true, "`"},
      {"a", false, "A"},
      {"z", false, "Z"},
      {"{", true, "{"},
      {"_", false, "_"},
      {"\x7F", true, "\x7F"},
      {"\xC2\x80", false, "\xC2\x80"},  // U+0080, a C1 control: no separator above U+007F
  };
  for (const auto& row : rows) {
    // PrintToString escapes unprintable characters such as 0x7F, so the trace stays readable.
    SCOPED_TRACE(testing::PrintToString(row.c));
    const std::string after = row.separates ? "B" : "b";
    EXPECT_EQ(title(row.c + "b"), row.titled + after) << "at the start of a name";
    // For the row "a", "ab" gives "Ab" but "xab" gives "Xab", so row.c is expected here and not
    // row.titled. For "/", "x/b" gives "X/B".
    EXPECT_EQ(title("x" + row.c + "b"), "X" + row.c + after) << "inside a word";
    // The U+0080 row takes the refusal path here, as its bytes are above 0x7F.
    expect_ascii_title_agrees(row.c + "b");
    expect_ascii_title_agrees("x" + row.c + "b");
  }
  expect_titles({
      {"z at the end of a word", "fizzbuzz", "Fizzbuzz"},
      {"z after a dot", "lazy.zone", "Lazy.Zone"},
      {"0 after a letter", "x0y", "X0y"},
  });
}

// U+01C4, U+01C5 and U+01C6 are the upper, title and lower case of one letter. An upper-case
// mapping would turn the first row into U+01C4 and leave the second unchanged, so both rows tell
// the two mappings apart.
TEST(WordRule, TitleCaseIsNotUpperCase) {
  expect_titles({
      {"dž becomes Dž, not DŽ", "\u01C6x", "\u01C5x"},
      {"DŽ becomes Dž as well", "\u01C4", "\u01C5"},
      {"Georgian keeps its case", "\u10D0\u10D1", "\u10D0\u10D1"},
      {"ß has no single title form", "\u00DF", "\u00DF"},
      {"nor has ŉ", "\u0149", "\u0149"},
      {"Greek", "\u03C9 \u03C9", "\u03A9 \u03A9"},
      {"Deseret, four bytes", "\U00010428", "\U00010400"},
      {"no locale: i is I, dotless ı is I", "i \u0131", "I I"},
  });
}

TEST(WordRule, WhiteSpaceAboveAsciiSeparates) {
  // U+2000, U+2005 and U+200A sample the two ends and the middle of one run of spaces.
  for (const char* space : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A", "\u2028",
                            "\u2029", "\u202F", "\u205F", "\u3000"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(space)));
    EXPECT_EQ(title(std::string("a") + space + "b"), std::string("A") + space + "B");
  }
}

// U+200B comes directly after U+200A, the last space of that run, so its row pins the upper edge.
// Rows that begin with a digit or an emoji show that a first character without a title form still
// uses up the start of the word.
TEST(WordRule, NothingElseAboveAsciiSeparates) {
  expect_titles({
      {"zero width space", "a\u200Bb", "A\u200Bb"},
      {"soft hyphen", "a\u00ADb", "A\u00ADb"},
      {"byte order mark", "a\uFEFFb", "A\uFEFFb"},
      {"a letter", "\u00E9b", "\u00C9b"},
      {"an Arabic-Indic digit", "\u0663b", "\u0663b"},
      {"punctuation", "a\u00B7b", "A\u00B7b"},
      {"a currency symbol", "a\u20ACb", "A\u20ACb"},
      {"a dash", "a\u2014b", "A\u2014b"},
      {"an emoji", "\U0001F600b", "\U0001F600b"},
  });
}

// Every byte at which no valid, complete, shortest-form character begins is
// one U+FFFD; U+FFFD is no separator, so what follows it is not capitalised.
TEST(WordRule, InvalidUtf8BecomesReplacement) {
  // Decoding resumes at the very next byte after a bad one. In E2 82 C3 A9 7A, E2 lacks its third
  // byte and 82 cannot begin a character, giving two U+FFFD; C3 A9 is then read whole as U+00E9,
  // and 7A is z.
  expect_titles({
      {"stray continuation byte",
       "\x80"
       "a",
       "\uFFFD"
       "a"},
      {"two-byte, wrong second byte",
       "\xC3"
       "a",
       "\uFFFD"
       "a"},
      {"two-byte, a lead as second byte", "\xC3\xC3\xA9", "\uFFFD\u00E9"},
      {"three-byte, wrong second byte",
       "\xE2"
       "a",
       "\uFFFD"
       "a"},
      {"three-byte, wrong third byte", "\xE2\x82\xC3\xA9\x7A", "\uFFFD\uFFFD\u00E9z"},
      {"three-byte, ASCII third byte",
       "\xE2\x82"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"four-byte, wrong second byte",
       "\xF0"
       "a",
       "\uFFFD"
       "a"},
      {"four-byte, wrong third byte",
       "\xF0\x9F"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"four-byte, wrong fourth byte",
       "\xF0\x9F\x98"
       "a",
       "\uFFFD\uFFFD\uFFFD"
       "a"},
      {"four-byte, a lead as fourth byte", "\xF0\x9F\x98\xC3\xA9", "\uFFFD\uFFFD\uFFFD\u00E9"},
      {"lead C0, overlong /",
       "\xC0\xAF"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"lead C1, overlong", "\xC1\xBF", "\uFFFD\uFFFD"},
      {"overlong, three bytes", "\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"overlong, four bytes", "\xF0\x8F\xBF\xBF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a surrogate", "\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead F5",
       "\xF5\x80\x80\x80"
       "a",
       "\uFFFD\uFFFD\uFFFD\uFFFD"
       "a"},
      {"lead F7",
       "\xF7\xBF\xBF\xBF"
       "a",
       "\uFFFD\uFFFD\uFFFD\uFFFD"
       "a"},
      {"lead F8", "\xF8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead FB",
       "\xFB\xBF\xBF\xBF\xBF"
       "a",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
       "a"},
      {"lead FC", "\xFC\x84\x80\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead FE and FF",
       "\xFE\xFF"
       "a",
       "\uFFFD\uFFFD"
       "a"},
      {"cut off at the end", "\xE2\x82", "\uFFFD\uFFFD"},
      {"cut off before a blank", "\xE2\x82 a", "\uFFFD\uFFFD A"},
      {"four-byte cut off at the end", "\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD"},
      {"two-byte cut off at the end", "a \xC3", "A \uFFFD"},
      {"a continuation too many",
       "\xC3\xA9\xA9"
       "b",
       "\u00C9\uFFFD"
       "b"},
      {"U+FFFD itself is no separator",
       "\xEF\xBF\xBD"
       "b",
       "\uFFFD"
       "b"},
  });
}

TEST(WordRule, KeepsValidTextByteForByte) {
  // Characters with no title form, and any after the first of a word, are
  // written back in their own bytes.
  const std::string text = "\u00E9\u00E9 \u4E2D\u6587 \U0001D49C\u0301";
  // U+4E2D and U+1D49C each follow a blank, so they are looked up as first letters and come back
  // unchanged; U+6587 and U+0301 stand inside a word. Only the first U+00E9 changes.
  EXPECT_EQ(title(text), "\u00C9\u00E9 \u4E2D\u6587 \U0001D49C\u0301");
}

}  // namespace
}  // namespace morvalen
