// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The write loop shared by every platform.
#include "morvalen/write_loop.h"

#include <algorithm>

namespace morvalen::platform {

bool write_all(WritePrimitive& primitive, const char* data, std::size_t size, ErrorCode& error) {
  const std::size_t largest_piece = primitive.largest_piece();
  while (size > 0) {
    const WriteAttempt attempt = primitive.attempt(data, std::min(size, largest_piece));
    switch (attempt.outcome) {
      case WriteAttempt::Outcome::kInterrupted:
        continue;
      case WriteAttempt::Outcome::kFailed:
        error = attempt.error;
        return false;
      case WriteAttempt::Outcome::kTook:
        break;
    }
    if (attempt.taken == 0) {  // accepted nothing without saying why; do not spin
      error = primitive.zero_count_error();
      return false;
    }
    data += attempt.taken;
    size -= attempt.taken;
  }
  return true;
}

}  // namespace morvalen::platform
