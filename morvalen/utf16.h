// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// Conversions between UTF-8, the program's own text, and UTF-16, the text of
// systems whose interfaces take wide strings. Neither direction fails: what
// cannot be converted becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace morvalen::utf16 {

// Every surrogate that is not half of a high-low pair becomes U+FFFD.
std::string to_utf8(std::u16string_view text);

// Every byte that begins no valid, complete, shortest-form sequence becomes
// U+FFFD, as in the word rule.
std::u16string from_utf8(std::string_view text);

}  // namespace morvalen::utf16
