#include "morvalen/morvalen_go.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/expected_text.h"
#include "tests/recording_sink.h"

namespace morvalen {
namespace {

// ---- The expansion ----------------------------------------------------------

std::string expand_to_string(std::string_view package, std::string_view types) {
  RecordingSink sink;
  BufferedSink buffer(sink);
  EXPECT_TRUE(expand(Data{package, TypeList(types)}, buffer));
  EXPECT_TRUE(buffer.flush());
  return sink.text;
}

const std::string kHeaderForQueue = expected_header("queue");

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
                                            "z,\xE2\x82,int,int");
  EXPECT_EQ(text, "\n// Code generated DO NOT EDIT\n\npackage \n\n" +
                      expected_block("{{.x}} \"q\"", "{{.X}} \"Q\"SmartChannel") +
                      expected_block("a\nb", "A\nBSmartChannel") +
                      expected_block("\xff"
                                     "z",
                                     "\uFFFD"
                                     "zSmartChannel") +
                      expected_block("\xE2\x82", "\uFFFD\uFFFDSmartChannel") +
                      expected_block("int", "IntSmartChannel") +
                      expected_block("int", "IntSmartChannel") + "\n\n");
  // The line feed inside a name adds lines beyond 5 + 17n + 2.
  EXPECT_EQ(line_feeds(text), 5u + 17u * 6u + 2u + 7u);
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
