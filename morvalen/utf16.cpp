// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 and back, for the Windows platform layer.
#include "morvalen/utf16.h"

#include "morvalen/utf8.h"

namespace morvalen::utf16 {
namespace {

// Walks the input one character at a time, leaving the UTF-8 bytes to utf8::decode() and
// utf8::append() and doing the surrogate arithmetic here.
bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      const char32_t low = text[++i];
      // The high half gives the upper ten bits and the low half the lower ten: D83D DE00 becomes
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      utf8::append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      utf8::append(utf8::kReplacement, out);
    } else {
      utf8::append(unit, out);
    }
  }
  return out;
}

std::u16string from_utf8(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  while (!text.empty()) {
    const utf8::Decoded decoded = utf8::decode(text);
    // At least one byte goes each time, even for invalid input, so the loop ends.
    text.remove_prefix(decoded.length);
    const char32_t c = decoded.code_point;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace morvalen::utf16
