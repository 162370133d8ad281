#include "morvalen/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace morvalen::unicode {
namespace {

constexpr char32_t kCodePointCount = 0x110000;

std::string ucd_dir() {
  const char* dir = std::getenv("MORVALEN_UCD_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/usr/share/unicode";
}

std::string hex(char32_t code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code_point));
  return buffer;
}

// Parses a code point written as 4 to 6 upper-case hex digits.
std::optional<char32_t> parse_code_point(std::string_view text) {
  if (text.size() < 4 || text.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char c : text) {
    char32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  if (value >= kCodePointCount) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t end = line.find(separator);
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return fields;
    line.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether the machine is said to provide NEED (the comma-separated MORVALEN_REQUIRED_NEEDS), so
// that a test which lacks it fails instead of skipping.
bool need_required(std::string_view need) {
  const char* needs = std::getenv("MORVALEN_REQUIRED_NEEDS");
  if (needs == nullptr) return false;
  for (std::string_view item : split(needs, ',')) {
    if (trim(item) == need) return true;
  }
  return false;
}

// The Unicode version of the data in DIR, from PropList.txt's first line ("# PropList-15.0.0.txt"):
// "" when there is no such file, std::nullopt when the line names no version.
std::optional<std::string> data_version(const std::string& dir) {
  std::ifstream in(dir + "/PropList.txt");
  if (!in) return "";
  std::string header;
  std::getline(in, header);
  constexpr std::string_view kPrefix = "# PropList-";
  constexpr std::string_view kSuffix = ".txt";
  std::string_view line = header;
  if (!line.starts_with(kPrefix) || !line.ends_with(kSuffix) ||
      line.size() == kPrefix.size() + kSuffix.size()) {
    return std::nullopt;
  }
  line.remove_prefix(kPrefix.size());
  line.remove_suffix(kSuffix.size());
  return std::string(line);
}

std::string cannot_open(const std::string& path) {
  return "cannot open " + path +
         " (install the Debian package unicode-data, or set MORVALEN_UCD_DIR to a directory "
         "holding the Unicode " +
         kVersion + " data files)";
}

// What the database says about every code point, read straight from the files.
struct Expected {
  std::string prop_list_header;
  std::vector<char32_t> title_case;  // indexed by code point
  std::vector<bool> white_space;     // indexed by code point
  std::size_t title_mappings = 0;    // code points whose title case is another code point
};

// Reads UnicodeData.txt field 14. "<..., First>"/"<..., Last>" pairs cover whole
// ranges; they carry no case mappings, which is checked too.
bool read_unicode_data(const std::string& path, Expected& expected, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = cannot_open(path);
    return false;
  }
  std::string line;
  int number = 0;
  std::optional<char32_t> range_first;
  while (std::getline(in, line)) {
    ++number;
    std::string where = path + ":" + std::to_string(number) + ": ";
    std::vector<std::string_view> fields = split(line, ';');
    if (fields.size() != 15) {
      error = where + "expected 15 fields";
      return false;
    }
    std::optional<char32_t> code_point = parse_code_point(fields[0]);
    if (!code_point) {
      error = where + "bad code point";
      return false;
    }
    std::string_view name = fields[1];
    bool is_range_end = name.ends_with(", Last>");
    if (range_first.has_value() != is_range_end) {
      error = where + "unpaired range line";
      return false;
    }
    if (name.ends_with(", First>") || is_range_end) {
      if (!fields[12].empty() || !fields[13].empty() || !fields[14].empty()) {
        error = where + "range with case mappings";
        return false;
      }
      range_first = is_range_end ? std::nullopt : code_point;
      continue;
    }
    if (fields[14].empty()) continue;
    std::optional<char32_t> title = parse_code_point(fields[14]);
    if (!title) {
      error = where + "bad title-case mapping";
      return false;
    }
    expected.title_case[*code_point] = *title;
    if (*title != *code_point) ++expected.title_mappings;
  }
  return true;
}

// Reads the White_Space lines of PropList.txt ("0009..000D    ; White_Space # ...").
bool read_prop_list(const std::string& path, Expected& expected, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = cannot_open(path);
    return false;
  }
  std::string line;
  std::getline(in, expected.prop_list_header);
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    std::string_view data = line;
    data = data.substr(0, data.find('#'));
    if (trim(data).empty()) continue;
    std::vector<std::string_view> fields = split(data, ';');
    if (fields.size() != 2) {
      error = path + ":" + std::to_string(number) + ": expected 2 fields";
      return false;
    }
    if (trim(fields[1]) != "White_Space") continue;
    std::string_view range = trim(fields[0]);
    std::size_t dots = range.find("..");
    std::optional<char32_t> first = parse_code_point(range.substr(0, dots));
    std::optional<char32_t> last =
        dots == std::string_view::npos ? first : parse_code_point(range.substr(dots + 2));
    if (!first || !last || *last < *first) {
      error = path + ":" + std::to_string(number) + ": bad range";
      return false;
    }
    for (char32_t c = *first; c <= *last; ++c) expected.white_space[c] = true;
  }
  return true;
}

// The tables are compared with the data of the Unicode version they were made from (kVersion,
// written by the generator) only: with other data, or none, the test skips saying which version
// it found, and fails instead when MORVALEN_REQUIRED_NEEDS holds UNICODE_DATA.
TEST(UnicodeTest, MatchesTheUnicodeDataForEveryCodePoint) {
  const std::string dir = ucd_dir();
  const std::optional<std::string> version = data_version(dir);
  ASSERT_TRUE(version.has_value())
      << dir << "/PropList.txt: its first line names no Unicode version";
  if (*version != kVersion) {
    const std::string why =
        (version->empty() ? "there is no Unicode data in " + dir + " (no PropList.txt)"
                          : "the Unicode data in " + dir + " is version " + *version) +
        "; the tables were made from Unicode " + kVersion +
        ", so they are compared with data of that version only (need UNICODE_DATA)";
    if (need_required("UNICODE_DATA")) {
      FAIL() << why << "; MORVALEN_REQUIRED_NEEDS holds UNICODE_DATA";
    }
    GTEST_SKIP() << why;
  }
  Expected expected;
  expected.title_case.resize(kCodePointCount);
  for (char32_t c = 0; c < kCodePointCount; ++c) expected.title_case[c] = c;
  expected.white_space.resize(kCodePointCount);
  std::string error;
  ASSERT_TRUE(read_unicode_data(dir + "/UnicodeData.txt", expected, error)) << error;
  ASSERT_TRUE(read_prop_list(dir + "/PropList.txt", expected, error)) << error;
  ASSERT_EQ(expected.prop_list_header, "# PropList-" + std::string(kVersion) + ".txt")
      << "the data in " << dir << " is not the Unicode version the tables were built from";
  // Guards against a reader that silently finds nothing.
  ASSERT_GT(expected.title_mappings, 1000u);

  int title_errors = 0;
  int space_errors = 0;
  std::ostringstream details;
  for (char32_t c = 0; c < kCodePointCount; ++c) {
    char32_t title = simple_title_case(c);
    if (title != expected.title_case[c] && title_errors++ < 10) {
      details << "simple_title_case(" << hex(c) << ") = " << hex(title) << ", want "
              << hex(expected.title_case[c]) << "\n";
    }
    bool space = is_white_space(c);
    if (space != expected.white_space[c] && space_errors++ < 10) {
      details << "is_white_space(" << hex(c) << ") = " << space << "\n";
    }
  }
  EXPECT_EQ(title_errors, 0) << details.str();
  EXPECT_EQ(space_errors, 0) << details.str();
}

TEST(UnicodeTest, HandPickedCodePoints) {
  struct Case {
    char32_t code_point;
    char32_t title;
    bool white_space;
  };
  const Case cases[] = {
      {U'a', U'A', false},
      {U'A', U'A', false},
      {U'z', U'Z', false},
      {U'0', U'0', false},
      {U'\u00E9', U'\u00C9', false},  // é
      {U'\u00DF', U'\u00DF', false},  // ß has no single-code-point title case
      {U'\u00FF', U'\u0178', false},  // ÿ
      {U'\u0100', U'\u0100', false},  // Ā: the upper half of an alternating pair
      {U'\u0101', U'\u0100', false},  // ā
      {U'\u0131', U'I', false},       // dotless ı
      {U'\u01C4', U'\u01C5', false},  // Ǆ: title case is not upper case
      {U'\u01C5', U'\u01C5', false},  // ǅ
      {U'\u01C6', U'\u01C5', false},  // ǆ
      {U'\u10D0', U'\u10D0', false},  // Georgian ა upper-cases to U+1C90 but title-cases to itself
      {U'\U0001E943', U'\U0001E921', false},  // Adlam
      {U'\t', U'\t', true},
      {U'\r', U'\r', true},
      {U' ', U' ', true},
      {0x1C, 0x1C, false},  // information separators are not White_Space
      {U'\u0085', U'\u0085', true},
      {U'\u00A0', U'\u00A0', true},
      {U'\u1680', U'\u1680', true},
      {U'\u180E', U'\u180E', false},  // Mongolian vowel separator
      {U'\u2000', U'\u2000', true},
      {U'\u2005', U'\u2005', true},
      {U'\u200A', U'\u200A', true},
      {U'\u200B', U'\u200B', false},  // zero-width space
      {U'\u2028', U'\u2028', true},
      {U'\u2029', U'\u2029', true},
      {U'\u202F', U'\u202F', true},
      {U'\u205F', U'\u205F', true},
      {U'\u3000', U'\u3000', true},
      {U'\u00AD', U'\u00AD', false},  // soft hyphen
      {U'\uFEFF', U'\uFEFF', false},  // byte order mark
      {0x10FFFF, 0x10FFFF, false},
      {0x110000, 0x110000, false},  // beyond Unicode: passed through
      {0xFFFFFFFF, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simple_title_case(c.code_point), c.title) << hex(c.code_point);
    EXPECT_EQ(is_white_space(c.code_point), c.white_space) << hex(c.code_point);
  }
}

}  // namespace
}  // namespace morvalen::unicode
