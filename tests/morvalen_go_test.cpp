#include "morvalen/morvalen_go.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/expected_text.h"
#include "tests/recording_sink.h"

namespace morvalen {
namespace {

// ---- The word rule ----------------------------------------------------------

struct TitleCase {
  std::string text;
  std::string expected;
};

class WordRule : public testing::TestWithParam<TitleCase> {};

TEST_P(WordRule, CapitalisesEachWord) { EXPECT_EQ(title(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(WrapperNames, WordRule,
                         testing::Values(TitleCase{"int", "Int"}, TitleCase{"my_type", "My_type"},
                                         TitleCase{"pkg.item", "Pkg.Item"}, TitleCase{"a-b", "A-B"},
                                         TitleCase{"*job", "*Job"}, TitleCase{"[]byte", "[]Byte"},
                                         TitleCase{"map[string]int", "Map[String]Int"},
                                         TitleCase{"9lives", "9lives"},
                                         TitleCase{"fooBar", "FooBar"}, TitleCase{"élan", "Élan"},
                                         TitleCase{" string", " String"}, TitleCase{"", ""},
                                         TitleCase{"a\tb\x7f"
                                                   "c\x01"
                                                   "d",
                                                   "A\tB\x7f"
                                                   "C\x01"
                                                   "D"},
                                         TitleCase{"chan<- int", "Chan<- Int"},
                                         TitleCase{"ALL CAPS", "ALL CAPS"}));

INSTANTIATE_TEST_SUITE_P(
    TitleCaseIsNotUpperCase, WordRule,
    testing::Values(TitleCase{"\u01C6x", "\u01C5x"},            // dž becomes Dž, not DŽ
                    TitleCase{"\u01C4", "\u01C5"},              // DŽ becomes Dž as well
                    TitleCase{"\u10D0\u10D1", "\u10D0\u10D1"},  // Georgian keeps its case
                    TitleCase{"\u00DF", "\u00DF"},              // ß has no single title form
                    TitleCase{"\u0149", "\u0149"},              // nor has ŉ
                    TitleCase{"\u03C9 \u03C9", "\u03A9 \u03A9"},
                    TitleCase{"\U00010428", "\U00010400"},  // Deseret, four bytes
                    TitleCase{"i \u0131", "I I"}));         // no locale: i is I, dotless ı is I

INSTANTIATE_TEST_SUITE_P(
    WhiteSpaceSeparates, WordRule,
    testing::Values(TitleCase{"a\u0085b", "A\u0085B"}, TitleCase{"a\u00A0b", "A\u00A0B"},
                    TitleCase{"a\u1680b", "A\u1680B"}, TitleCase{"a\u2000b", "A\u2000B"},
                    TitleCase{"a\u2005b", "A\u2005B"}, TitleCase{"a\u200Ab", "A\u200AB"},
                    TitleCase{"a\u2028b", "A\u2028B"}, TitleCase{"a\u2029b", "A\u2029B"},
                    TitleCase{"a\u202Fb", "A\u202FB"}, TitleCase{"a\u205Fb", "A\u205FB"},
                    TitleCase{"a\u3000b", "A\u3000B"}));

INSTANTIATE_TEST_SUITE_P(NothingElseAboveAsciiSeparates, WordRule,
                         testing::Values(TitleCase{"a\u200Bb", "A\u200Bb"},  // zero width space
                                         TitleCase{"a\u00ADb", "A\u00ADb"},  // soft hyphen
                                         TitleCase{"a\uFEFFb", "A\uFEFFb"},  // byte order mark
                                         TitleCase{"\u00E9b", "\u00C9b"},    // a letter
                                         TitleCase{"\u0663b", "\u0663b"},  // an Arabic-Indic digit
                                         TitleCase{"a\u00B7b", "A\u00B7b"},  // punctuation
                                         TitleCase{"a\u20ACb", "A\u20ACb"},  // a currency symbol
                                         TitleCase{"a\u2014b", "A\u2014b"},  // a dash
                                         TitleCase{"\U0001F600b", "\U0001F600b"}));

INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8BecomesReplacement, WordRule,
    testing::Values(TitleCase{"\x80"
                              "a",
                              "\uFFFD"
                              "a"},  // stray continuation byte
                    TitleCase{"\xC0\xAF"
                              "a",
                              "\uFFFD\uFFFD"
                              "a"},                                   // overlong "/"
                    TitleCase{"\xC1\xBF", "\uFFFD\uFFFD"},            // overlong
                    TitleCase{"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},  // overlong, three bytes
                    TitleCase{"\xF0\x8F\xBF\xBF",
                              "\uFFFD\uFFFD\uFFFD\uFFFD"},              // overlong, four bytes
                    TitleCase{"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},  // a surrogate
                    TitleCase{"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
                    TitleCase{"\xF5\x80", "\uFFFD\uFFFD"}, TitleCase{"\xFF\xFE", "\uFFFD\uFFFD"},
                    TitleCase{"\xE2\x82", "\uFFFD\uFFFD"},      // truncated at the end
                    TitleCase{"\xE2\x82 a", "\uFFFD\uFFFD A"},  // truncated before a blank
                    TitleCase{"\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD"},
                    TitleCase{"a \xC3", "A \uFFFD"},
                    TitleCase{"\xC3\xA9\xA9"
                              "b",
                              "\u00C9\uFFFD"
                              "b"},  // a continuation too many
                    TitleCase{"\xEF\xBF\xBD"
                              "b",
                              "\uFFFD"
                              "b"},  // U+FFFD itself is no separator
                    TitleCase{std::string("a\0b", 3), std::string("A\0B", 3)}));

TEST(WordRule, KeepsValidTextByteForByte) {
  // Characters with no title form, and any after the first of a word, are
  // written back in their own bytes.
  const std::string text = "\u00E9\u00E9 \u4E2D\u6587 \U0001D49C\u0301";
  EXPECT_EQ(title(text), "\u00C9\u00E9 \u4E2D\u6587 \U0001D49C\u0301");
}

// ---- The expansion ----------------------------------------------------------

std::string expand_to_string(std::string_view package, std::string_view types) {
  RecordingSink sink;
  BufferedSink buffer(sink);
  EXPECT_TRUE(expand(Data{package, TypeList(types)}, buffer));
  EXPECT_TRUE(buffer.flush());
  return sink.text;
}

const std::string kHeaderForQueue = "\n// Code generated DO NOT EDIT\n\npackage queue\n\n";

std::size_t line_feeds(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Expansion, WritesTheFileForOneType) {
  const std::string text = expand_to_string("queue", "int");
  EXPECT_EQ(text, kHeaderForQueue + expected_block("int", "IntSmartChannel") + "\n\n");
  EXPECT_EQ(text.size(), 376u);
  EXPECT_EQ(line_feeds(text), 24u);
}

TEST(Expansion, WritesOneBlockPerTypeInOrder) {
  const std::string text = expand_to_string("queue", "int,string");
  EXPECT_EQ(text, kHeaderForQueue + expected_block("int", "IntSmartChannel") +
                      expected_block("string", "StringSmartChannel") + "\n\n");
  EXPECT_EQ(text.size(), 724u);
  EXPECT_EQ(line_feeds(text), 41u);
}

TEST(Expansion, WithoutOptionsWritesOneEmptyName) {
  const std::string text = expand_to_string("main", "");
  EXPECT_EQ(text, "\n// Code generated DO NOT EDIT\n\npackage main\n\n" +
                      expected_block("", "SmartChannel") + "\n\n");
  EXPECT_EQ(text.size(), 354u);
  EXPECT_EQ(line_feeds(text), 24u);
  EXPECT_NE(text.find("func (sc SmartChannel) Send(msg ) error {\n"), std::string::npos);
}

TEST(Expansion, CopiesNamesAndPackageVerbatim) {
  const std::string text = expand_to_string("",
                                            "{{.x}} \"q\",a\nb,\xff"
                                            "z,int,int");
  EXPECT_EQ(text, "\n// Code generated DO NOT EDIT\n\npackage \n\n" +
                      expected_block("{{.x}} \"q\"", "{{.X}} \"Q\"SmartChannel") +
                      expected_block("a\nb", "A\nBSmartChannel") +
                      expected_block("\xff"
                                     "z",
                                     "\uFFFD"
                                     "zSmartChannel") +
                      expected_block("int", "IntSmartChannel") +
                      expected_block("int", "IntSmartChannel") + "\n\n");
  // The line feed inside a name adds lines beyond 5 + 17n + 2.
  EXPECT_EQ(line_feeds(text), 5u + 17u * 5u + 2u + 7u);
}

TEST(TypeList, CutsAtEveryComma) {
  const struct {
    std::string types;
    std::vector<std::string> names;
  } cases[] = {
      {"", {""}},
      {",", {"", ""}},
      {"int,,string", {"int", "", "string"}},
      {",a,", {"", "a", ""}},
      {"int, string", {"int", " string"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (std::string_view name : TypeList(c.types)) names.emplace_back(name);
    EXPECT_EQ(names, c.names) << '"' << c.types << '"';
  }
}

// ---- Writing through the buffer -----------------------------------------------

TEST(Expansion, WritesLargeOutputInWholeBuffers) {
  std::string types;
  for (int i = 0; i < 2000; ++i) types += (i ? ",t" : "t") + std::to_string(i);
  RecordingSink sink;
  BufferedSink buffer(sink);
  ASSERT_TRUE(expand(Data{"p", TypeList(types)}, buffer));
  ASSERT_TRUE(buffer.flush());
  ASSERT_GT(sink.writes.size(), 2u);
  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
    EXPECT_EQ(sink.writes[i], BufferedSink::kCapacity) << "write " << i;
  }
  EXPECT_TRUE(sink.text.ends_with(expected_block("t1999", "T1999SmartChannel") + "\n\n"));
  EXPECT_EQ(line_feeds(sink.text), 5u + 17u * 2000u + 2u);
}

// Accepts a given number of writes, then fails every one.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t good_writes) : good_writes_(good_writes) {}
  bool write(const char* data, std::size_t size) override {
    ++calls;
    if (good_writes_ == 0) return false;
    --good_writes_;
    text.append(data, size);
    return true;
  }
  std::string text;
  std::size_t calls = 0;

 private:
  std::size_t good_writes_;
};

TEST(Expansion, StopsAtTheFirstFailingWrite) {
  std::string types(300000, 'x');
  types += ",y";
  const std::string expected = expand_to_string("p", types);
  for (std::size_t good = 0; good < 4; ++good) {
    FailingSink sink(good);
    BufferedSink buffer(sink);
    EXPECT_FALSE(expand(Data{"p", TypeList(types)}, buffer));
    EXPECT_EQ(sink.calls, good + 1);
    EXPECT_EQ(sink.text, expected.substr(0, good * BufferedSink::kCapacity));
  }
}

}  // namespace
}  // namespace morvalen
