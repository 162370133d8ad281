// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The output file's buffer: generated text is gathered here and passed to
// the file in writes of the whole buffer, so memory stays the same however
// long the text grows.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "morvalen/platform.h"

namespace morvalen {

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{64} * 1024;

  explicit OutputBuffer(platform::OutputFile& file) : file_(file) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Adds bytes after those before. False when a write of the full buffer
  // failed; nothing more reaches the file after that.
  bool append(std::string_view bytes) {
    if (bytes.size() <= kCapacity - used_) {
      // An empty view may hold a null pointer, which memcpy must not see.
      if (!bytes.empty()) std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return true;
    }
    return append_past_end(bytes);
  }

  // Where `size` more bytes go when the buffer has room for them without a
  // write (null when it has not): the caller fills them in and counts them
  // with commit(), or leaves them to be written over.
  char* room_for(std::size_t size) { return size <= kCapacity - used_ ? buffer_ + used_ : nullptr; }
  void commit(std::size_t size) { used_ += size; }

  // Writes what the buffer holds to the file.
  bool flush();

  // The system's description of the failing write.
  const std::string& error() const { return error_; }

 private:
  bool append_past_end(std::string_view bytes);

  platform::OutputFile& file_;
  std::string error_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace morvalen
