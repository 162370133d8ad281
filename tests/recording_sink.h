// A sink for tests: keeps every byte it is given and the size of each write.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "morvalen/byte_sink.h"

namespace morvalen {

class RecordingSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    text.append(data, size);
    writes.push_back(size);
    return true;
  }
  std::string text;
  std::vector<std::size_t> writes;
};

}  // namespace morvalen
