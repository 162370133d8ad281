// Compares written bytes with the expected ones. On a mismatch it says where
// they first differ and shows a little of each: two whole files, and
// GoogleTest's line diff of them, would bury the fault, and for the tens of
// megabytes of a runaway write would take minutes to print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvalen {

inline testing::AssertionResult SameBytes(std::string_view got, std::string_view expected) {
  if (got == expected) return testing::AssertionSuccess();
  const auto first = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(first.first - got.begin());
  constexpr std::size_t kShown = 40;
  return testing::AssertionFailure()
         << got.size() << " bytes, expected " << expected.size() << "; first difference at byte "
         << at << ": " << testing::PrintToString(std::string(got.substr(at, kShown))) << " vs "
         << testing::PrintToString(std::string(expected.substr(at, kShown)));
}

}  // namespace morvalen
