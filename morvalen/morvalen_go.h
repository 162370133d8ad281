// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The generated file morvalen.go: its fixed text and the expansion that
// writes it.
#pragma once

#include <string_view>

#include "morvalen/output_buffer.h"

namespace morvalen {

// The template's only input: the package name and the `types` option, whose
// names the expansion cuts at every "," as it goes. The pieces are taken
// verbatim, empty ones included, so an empty value is one empty name.
struct Data {
  std::string_view package;
  std::string_view types;
};

// Writes the whole generated file for `data` into `out`, in order. Stops at
// the first failing write and returns false; `out` knows why it failed.
bool expand(const Data& data, OutputBuffer& out);

}  // namespace morvalen
