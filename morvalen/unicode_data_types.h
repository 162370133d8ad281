// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The records of the generated Unicode tables (unicode_data.h), which hold
// data only; unicode.cpp reads them.
#pragma once

#include <cstdint>

namespace morvalen::unicode::data {

// Code points first..last, both included.
struct Range {
  char32_t first;
  char32_t last;
};

// Code points first..last title-case to themselves plus delta; with stride 2
// only first, first + 2, ..., last do, and the ones between map to themselves.
// Runs are sorted and disjoint, and last - first is a multiple of stride.
struct TitleRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

}  // namespace morvalen::unicode::data
