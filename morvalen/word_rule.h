// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The word rule that names each wrapper type: the first character of every
// word is put in title case, nothing else changes.
#pragma once

#include <string>
#include <string_view>

namespace morvalen {

// Reads `text` as UTF-8 and appends it to `out` with the first character of
// every word in its Unicode simple title case. A word starts at the
// beginning and after every separator: any ASCII character other than a
// letter, a digit or "_", and any character above U+007F with the White_Space
// property. Every byte that begins no valid, complete, shortest-form
// character is written as U+FFFD, which separates nothing.
void append_title(std::string_view text, std::string& out);

// The same, as a new string.
std::string title(std::string_view text);

// The same for text that is all ASCII, written at `out` (room for text.size()
// bytes): returns the end of what it wrote, or null when `text` holds a byte
// above 0x7F, which only append_title can write.
char* put_ascii_title(std::string_view text, char* out);

}  // namespace morvalen
