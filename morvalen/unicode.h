// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The two Unicode character properties the word rule needs, looked up in the
// tables generated from the Unicode Character Database (unicode_data.h).
#pragma once

namespace morvalen::unicode {

// The Unicode version the tables were generated from.
extern const char* const kVersion;

// Whether the code point has the White_Space property.
bool is_white_space(char32_t code_point);

// The simple title-case mapping of the code point (UnicodeData.txt field 14),
// or the code point itself where it has none.
char32_t simple_title_case(char32_t code_point);

}  // namespace morvalen::unicode
