#include "morvalen/utf16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace morvalen::utf16 {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (const char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// Well-formed text, which must convert both ways without loss.
TEST(Utf16, WellFormedTextConvertsBothWays) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"int,string\n", "int,string\n"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
      {u"\u007F\u0080", "\x7F\xC2\x80"},
      {u"\u00E9lan", "\xC3\xA9lan"},
      {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\uD7FF\uE000", "\xED\x9F\xBF\xEE\x80\x80"},  // both sides of the surrogates
      {u"\uFFFD\uFFFF", "\xEF\xBF\xBD\xEF\xBF\xBF"},
      {u"\U00010000", "\xF0\x90\x80\x80"},  // the first and last pairs
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(to_utf8(c.utf16)), hex(c.utf8));
    EXPECT_EQ(from_utf8(c.utf8), c.utf16) << hex(c.utf8);
  }
}

TEST(Utf16, EveryCodePointSurvivesTheRoundTrip) {
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::u16string units;
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    const std::string utf8 = to_utf8(units);
    ASSERT_EQ(from_utf8(utf8), units) << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {{0xD800}, fffd},                                       // a high half at the end
      {{0xDC00}, fffd},                                       // a low half alone
      {{u'a', 0xDBFF, u'b'}, "a" + fffd + "b"},               // a high half before a non-surrogate
      {{0xDC00, 0xD800}, fffd + fffd},                        // the halves the wrong way round
      {{0xD800, 0xD800, 0xDC00}, fffd + "\xF0\x90\x80\x80"},  // the second high half pairs
      {{0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80" + fffd},  // a low half after a pair
  };
  for (const auto& c : cases) EXPECT_EQ(hex(to_utf8(c.utf16)), hex(c.utf8));
}

TEST(Utf16, EveryByteThatBeginsNoCharacterBecomesOneReplacementCharacter) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},                                // a continuation byte alone
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // an overlong NUL
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},            // an overlong U+07FF
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // an overlong U+FFFF
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},            // bytes UTF-8 never uses
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},                    // cut short at the end
      {"\xE2\x82"
       "b",
       u"\uFFFD\uFFFDb"},                 // cut short by an ASCII byte
      {"\xC3\xC3\xA9", u"\uFFFD\u00E9"},  // a lead byte before a whole character
  };
  for (const auto& c : cases) EXPECT_EQ(from_utf8(c.utf8), c.utf16) << hex(c.utf8);
}

}  // namespace
}  // namespace morvalen::utf16
