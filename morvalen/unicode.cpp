// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// White_Space and simple title case, looked up in the generated tables.
#include "morvalen/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "morvalen/unicode_data.h"

namespace morvalen::unicode {
namespace {

// The entry of a sorted, disjoint table whose range may hold code_point: the
// last one that starts at or before it. Null when the table starts above it;
// the caller still checks the entry's end.
template <typename Entry, std::size_t N>
const Entry* find_entry(const Entry (&table)[N], char32_t code_point) {
  // Not std::ranges::upper_bound: LLVM's libc++ 14 does not have it yet.
  const Entry* next =
      std::upper_bound(std::begin(table), std::end(table), code_point,
                       [](char32_t value, const Entry& entry) { return value < entry.first; });
  return next == std::begin(table) ? nullptr : next - 1;
}

}  // namespace

const char* const kVersion = data::kVersion;

bool is_white_space(char32_t code_point) {
  // Tab..carriage return and space, the only White_Space below U+0080.
  if (code_point < 0x80) return code_point == U' ' || (code_point >= U'\t' && code_point <= U'\r');
  const data::Range* range = find_entry(data::kWhiteSpace, code_point);
  return range != nullptr && code_point <= range->last;
}

char32_t simple_title_case(char32_t code_point) {
  // Below U+0080 only a..z have a title case, and it is A..Z.
  if (code_point < 0x80) {
    return code_point >= U'a' && code_point <= U'z' ? code_point - (U'a' - U'A') : code_point;
  }
  const data::TitleRun* run = find_entry(data::kTitleCase, code_point);
  if (run == nullptr || code_point > run->last || (code_point - run->first) % run->stride != 0) {
    return code_point;
  }
  return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run->delta);
}

}  // namespace morvalen::unicode
