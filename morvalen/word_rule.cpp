// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The word rule: which characters separate words, and title-casing the
// first character of each.
#include "morvalen/word_rule.h"

#include <array>
#include <cstddef>

#include "morvalen/unicode.h"
#include "morvalen/utf8.h"

namespace morvalen {
namespace {

// Word separators among the ASCII characters: all but letters, digits and "_".
constexpr std::array<bool, 128> kAsciiSeparators = [] {
  std::array<bool, 128> separators{};
  // "!=", not "<": cppcheck 2.10 reads "c < ... >" in here as a template.
  for (std::size_t c = 0; c != separators.size(); ++c) {
    const bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    separators[c] = !word;
  }
  return separators;
}();

bool is_separator(char32_t c) {
  return c < 0x80 ? kAsciiSeparators[c] : unicode::is_white_space(c);
}

}  // namespace

void append_title(std::string_view text, std::string& out) {
  bool after_separator = true;  // the text starts as if after a blank
  while (!text.empty()) {
    // A run of ASCII is copied whole, then its word starts are capitalised.
    std::size_t ascii_size = 0;
    while (ascii_size < text.size() && static_cast<unsigned char>(text[ascii_size]) < 0x80) {
      ++ascii_size;
    }
    if (ascii_size > 0) {
      const std::size_t start = out.size();
      out.append(text.data(), ascii_size);
      for (auto it = out.begin() + static_cast<std::ptrdiff_t>(start); it != out.end(); ++it) {
        const auto c = static_cast<unsigned char>(*it);
        if (after_separator && c >= 'a' && c <= 'z') *it = static_cast<char>(c - ('a' - 'A'));
        after_separator = kAsciiSeparators[c];
      }
      text.remove_prefix(ascii_size);
      continue;
    }
    const utf8::Decoded decoded = utf8::decode(text);
    const char32_t mapped =
        after_separator ? unicode::simple_title_case(decoded.code_point) : decoded.code_point;
    if (mapped == decoded.code_point && decoded.code_point != utf8::kReplacement) {
      out.append(text.data(), decoded.length);  // valid text keeps its bytes
    } else {
      utf8::append(mapped, out);
    }
    after_separator = is_separator(decoded.code_point);
    text.remove_prefix(decoded.length);
  }
}

char* put_ascii_title(std::string_view text, char* out) {
  bool after_separator = true;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x80) return nullptr;
    *out++ = after_separator && c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : byte;
    after_separator = kAsciiSeparators[c];
  }
  return out;
}

std::string title(std::string_view text) {
  std::string out;
  append_title(text, out);
  return out;
}

}  // namespace morvalen
