// What the program must write and print, from the texts in tests/expected/
// (which the end-to-end table reads too): the tests' and fuzzers'
// expectation, written apart from the code it checks.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "golden_text.h"

namespace morvalen {

// The text with each ${NAME} replaced by its value, in one pass: a value is
// copied as it is, even one that holds ${...} itself.
inline std::string fill_in(
    std::string_view text,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find("${", at);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      filled += text.substr(at);
      break;
    }
    filled += text.substr(at, open - at);
    const std::string_view name = text.substr(open + 2, close - open - 2);
    bool known = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        filled += value;
        known = true;
      }
    }
    if (!known) filled += text.substr(open, close + 1 - open);
    at = close + 1;
  }
  return filled;
}

// The generated file up to its first block, and after its last.
inline std::string expected_header(std::string_view package) {
  const std::string_view file = golden::kGolden_morvalen_go;
  return fill_in(file.substr(0, file.find("${BLOCKS}")), {{"PACKAGE", package}});
}

inline const std::string_view kExpectedTrailer = [] {
  const std::string_view file = golden::kGolden_morvalen_go;
  return file.substr(file.find("${BLOCKS}") + std::string_view("${BLOCKS}").size());
}();

// The generated file's block for one element type name `t` whose wrapper is
// named `w`.
inline std::string expected_block(const std::string& t, const std::string& w) {
  return fill_in(golden::kGolden_block, {{"TYPE", t}, {"WRAPPER", w}});
}

// The usage listing for a program started under the name `program`.
inline std::string expected_usage(std::string_view program) {
  return fill_in(golden::kGolden_usage, {{"PROGRAM", program}});
}

}  // namespace morvalen
