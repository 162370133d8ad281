// A slow, plain restatement of the word rule, for the fuzz targets to check
// the library against: decode the whole text into characters first, then map
// each one on its own, then encode them again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "morvalen/unicode.h"

namespace morvalen::fuzz {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character of the text: its code point and the bytes it came from.
// Invalid bytes are characters of their own, one byte each, and read as
// U+FFFD.
struct Character {
  char32_t code_point;
  std::string_view bytes;
  bool valid;
};

// Decodes by the definition of UTF-8: the lead byte tells the length, every
// other byte must be 10xxxxxx, and the value must need exactly that length
// and be a scalar value (no surrogate, nothing past U+10FFFF).
inline std::vector<Character> decode_utf8(std::string_view text) {
  std::vector<Character> characters;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // the least value that needs this many bytes
    if ((lead & 0x80) == 0x00) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1Fu;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0Fu;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07u;
      smallest = 0x10000;
    }
    bool valid = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      value = (value << 6) | (next & 0x3Fu);
    }
    valid =
        valid && value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (valid) {
      characters.push_back({value, text.substr(at, length), true});
      at += length;
    } else {
      characters.push_back({kReplacementCharacter, text.substr(at, 1), false});
      at += 1;
    }
  }
  return characters;
}

inline std::string encode_utf8(char32_t c) {
  std::string out;
  const auto put = [&](unsigned value) { out += static_cast<char>(value); };
  if (c <= 0x7F) {
    put(static_cast<unsigned>(c));
  } else if (c <= 0x7FF) {
    put(0xC0 | static_cast<unsigned>(c >> 6));
    put(0x80 | static_cast<unsigned>(c & 0x3F));
  } else if (c <= 0xFFFF) {
    put(0xE0 | static_cast<unsigned>(c >> 12));
    put(0x80 | static_cast<unsigned>((c >> 6) & 0x3F));
    put(0x80 | static_cast<unsigned>(c & 0x3F));
  } else {
    put(0xF0 | static_cast<unsigned>(c >> 18));
    put(0x80 | static_cast<unsigned>((c >> 12) & 0x3F));
    put(0x80 | static_cast<unsigned>((c >> 6) & 0x3F));
    put(0x80 | static_cast<unsigned>(c & 0x3F));
  }
  return out;
}

// A word ends at any ASCII character but a letter, a digit or "_", and at
// any character above ASCII that has the White_Space property.
inline bool separates_words(char32_t c) {
  if (c <= 0x7F) {
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    const bool digit = c >= U'0' && c <= U'9';
    return !(letter || digit || c == U'_');
  }
  return unicode::is_white_space(c);
}

// The word rule, one character at a time.
inline std::vector<char32_t> title_code_points(const std::vector<Character>& characters) {
  std::vector<char32_t> out;
  bool word_start = true;
  for (const Character& character : characters) {
    out.push_back(word_start ? unicode::simple_title_case(character.code_point)
                             : character.code_point);
    word_start = separates_words(character.code_point);
  }
  return out;
}

inline std::string model_title(std::string_view text) {
  std::string out;
  for (const char32_t c : title_code_points(decode_utf8(text))) out += encode_utf8(c);
  return out;
}

}  // namespace morvalen::fuzz
