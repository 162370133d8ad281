// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// UTF-8, read and written one character at a time. Reading never fails: a
// byte that begins no valid, complete, shortest-form sequence (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a
// cut-off sequence) reads as U+FFFD on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvalen::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes read: 1 for an invalid byte
};

// The character at the start of `text`, which must not be empty.
Decoded decode(std::string_view text);

// Appends the encoding of a valid code point.
void append(char32_t code_point, std::string& out);

}  // namespace morvalen::utf8
