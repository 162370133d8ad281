#include "morvalen/morvalen_go.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_text.h"
#include "tests/same_bytes.h"
#include "tests/written_file.h"

namespace morvalen {
namespace {

std::string expand_to_file(std::string_view package, std::string_view types) {
  return written_file([&](OutputBuffer& buffer) { return expand(Data{package, types}, buffer); });
}

std::string expected_file(std::string_view package, const std::vector<std::string>& names,
                          const std::vector<std::string>& wrappers) {
  std::string text = expected_header(package);
  for (std::size_t i = 0; i < names.size(); ++i) text += expected_block(names[i], wrappers[i]);
  return text + std::string(kExpectedTrailer);
}

// The `types` value is cut at every comma, and each piece, empty ones
// included, gives one block in order.
TEST(Expansion, WritesOneBlockPerName) {
  const struct {
    std::string_view package;
    std::string_view types;
    std::vector<std::string> names;
    std::vector<std::string> wrappers;
  } cases[] = {
      {"queue", "int", {"int"}, {"IntSmartChannel"}},
      {"queue", "int,string", {"int", "string"}, {"IntSmartChannel", "StringSmartChannel"}},
      {"main", "", {""}, {"SmartChannel"}},
      // The options' default: a view of nothing at all is one empty name too.
      {"main", std::string_view(), {""}, {"SmartChannel"}},
      {"p", ",", {"", ""}, {"SmartChannel", "SmartChannel"}},
      {"p",
       "int,,string",
       {"int", "", "string"},
       {"IntSmartChannel", "SmartChannel", "StringSmartChannel"}},
      {"p", ",a,", {"", "a", ""}, {"SmartChannel", "ASmartChannel", "SmartChannel"}},
      {"p", "int, string", {"int", " string"}, {"IntSmartChannel", " StringSmartChannel"}},
      {"p", "int,int", {"int", "int"}, {"IntSmartChannel", "IntSmartChannel"}},
      {"", "x", {"x"}, {"XSmartChannel"}},
      // ASCII up to a character above U+007F, then an ASCII name again.
      {"p", "ab\u00E9x,c", {"ab\u00E9x", "c"}, {"Ab\u00E9xSmartChannel", "CSmartChannel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.types));
    EXPECT_TRUE(SameBytes(expand_to_file(c.package, c.types),
                          expected_file(c.package, c.names, c.wrappers)));
  }
}

// Names reach every T slot byte for byte; only the wrapper name goes through
// the word rule.
TEST(Expansion, CopiesNamesAndPackageVerbatim) {
  const std::string text = expand_to_file("p\xff",
                                          "{{.x}} \"q\",a\nb,\xff"
                                          "z,\xE2\x82,%v");
  EXPECT_TRUE(SameBytes(
      text, expected_file("p\xff", {"{{.x}} \"q\"", "a\nb", "\xffz", "\xE2\x82", "%v"},
                          {"{{.X}} \"Q\"SmartChannel", "A\nBSmartChannel", "\uFFFDzSmartChannel",
                           "\uFFFD\uFFFDSmartChannel", "%VSmartChannel"})));
}

// A text much longer than the buffer arrives whole.
TEST(Expansion, WritesLongTextWhole) {
  std::string types;
  std::vector<std::string> names;
  std::vector<std::string> wrappers;
  for (int i = 0; i < 2000; ++i) {
    const std::string number = std::to_string(i);
    names.push_back("t" + number);
    wrappers.push_back("T" + number + "SmartChannel");
    if (i > 0) types += ',';
    types += names.back();
  }
  const std::string text = expand_to_file("p", types);
  EXPECT_GT(text.size(), 3 * OutputBuffer::kCapacity);
  EXPECT_TRUE(SameBytes(text, expected_file("p", names, wrappers)));
}

}  // namespace
}  // namespace morvalen
