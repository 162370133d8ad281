// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The output buffer's slow path: passing full buffers on to the file.
#include "morvalen/output_buffer.h"

namespace morvalen {

bool OutputBuffer::flush() {
  if (used_ == 0) return true;
  const std::size_t size = used_;
  used_ = 0;
  return file_.write(buffer_, size, error_);
}

bool OutputBuffer::append_past_end(std::string_view bytes) {
  // Fill the buffer up and write it whole, so that every write but the last
  // is exactly kCapacity bytes long.
  while (bytes.size() > kCapacity - used_) {
    const std::size_t room = kCapacity - used_;
    std::memcpy(buffer_ + used_, bytes.data(), room);
    used_ = kCapacity;
    bytes.remove_prefix(room);
    if (!flush()) return false;
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

}  // namespace morvalen
