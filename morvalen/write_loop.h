// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The loop that hands a block of bytes to the system until it has taken all
// of them. The system may take fewer bytes than offered, or be interrupted
// before taking any; the loop is the same on every platform, and each
// platform passes only its single write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvalen::platform {

// A platform's code for why a write failed: errno on POSIX, GetLastError()
// on Windows. Wide enough for either without a change of sign.
using ErrorCode = std::int64_t;

// What one attempt to write made of the bytes it was offered.
struct WriteAttempt {
  enum class Outcome { kTook, kInterrupted, kFailed };

  static WriteAttempt took(std::size_t count) { return {Outcome::kTook, count, 0}; }
  static WriteAttempt interrupted() { return {Outcome::kInterrupted, 0, 0}; }
  static WriteAttempt failed(ErrorCode code) { return {Outcome::kFailed, 0, code}; }

  Outcome outcome;
  std::size_t taken;  // kTook: how many of the bytes, from the first
  ErrorCode error;    // kFailed: the system's code
};

// A platform's single write to one file or stream.
class WritePrimitive {
 public:
  // Offers the system `size` bytes from `data` once. `size` is never 0 and
  // never above largest_piece().
  virtual WriteAttempt attempt(const char* data, std::size_t size) = 0;

  // The most bytes one attempt may be offered.
  virtual std::size_t largest_piece() const = 0;

  // The code for an attempt that took nothing without naming an error.
  virtual ErrorCode zero_count_error() const = 0;

 protected:
  ~WritePrimitive() = default;
};

// Offers the bytes in order until all are taken, retrying interrupted
// attempts and going on after short ones. False when an attempt failed, with
// `error` set to its code, or took nothing, with `error` set to the
// primitive's zero_count_error(): the loop never spins.
bool write_all(WritePrimitive& primitive, const char* data, std::size_t size, ErrorCode& error);

}  // namespace morvalen::platform
