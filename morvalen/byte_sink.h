// Where generated text goes: a sink takes bytes in order, and a buffer in
// front of it gathers them into large writes.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace morvalen {

// Something that takes bytes in order. A failing write is the sink's own
// business to describe; callers only learn that it failed.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const char* data, std::size_t size) = 0;
};

// A fixed-size buffer in front of a sink: text is passed on in writes of the
// whole buffer, so memory stays the same however long the text grows.
class BufferedSink {
 public:
  static constexpr std::size_t kCapacity = std::size_t{64} * 1024;

  explicit BufferedSink(ByteSink& sink) : sink_(sink) {}
  BufferedSink(const BufferedSink&) = delete;
  BufferedSink& operator=(const BufferedSink&) = delete;

  bool append(std::string_view bytes) {
    if (bytes.size() <= kCapacity - used_) {
      // An empty view may hold a null pointer, which memcpy must not see.
      if (!bytes.empty()) std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return true;
    }
    return append_past_end(bytes);
  }

  // Hands the buffered bytes to the sink.
  bool flush();

 private:
  bool append_past_end(std::string_view bytes);

  ByteSink& sink_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace morvalen
