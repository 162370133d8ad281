/*
 * Appends text to an OutputBuffer in pieces and compares the resulting file with the same text
 * built directly.
 */
#include "morvalen/output_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/same_bytes.h"
#include "tests/written_file.h"

namespace morvalen {
namespace {

// Text appended in pieces of every size around the buffer's capacity arrives
// in the file whole and in order.
TEST(OutputBuffer, PassesEveryByteOnInOrder) {
  constexpr std::size_t kFull = OutputBuffer::kCapacity;
  // The fifth case reaches exactly kFull bytes with its second piece and passes it with the third;
  // the last puts an oversized piece between two small ones.
  const std::vector<std::vector<std::size_t>> append_sizes = {
      {},
      {0},
      {1, 2, 3},
      {kFull},
      {kFull - 1, 1, 1},
      {kFull + 1},
      {3 * kFull + 17},
      {10, 3 * kFull, 10},
  };
  for (const auto& sizes : append_sizes) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    std::string expected;
    std::size_t next = 0;
    for (const std::size_t size : sizes) {
      // The letters run on across pieces, so {1, 2, 3} gives "a", "bc", "def".
      for (std::size_t i = 0; i < size; ++i) expected += static_cast<char>('a' + next++ % 26);
    }
    const std::string text = written_file([&](OutputBuffer& buffer) {
      std::size_t at = 0;
      for (const std::size_t size : sizes) {
        if (!buffer.append(std::string_view(expected).substr(at, size))) return false;
        at += size;
      }
      return true;
    });
    EXPECT_TRUE(SameBytes(text, expected));
  }
}

}  // namespace
}  // namespace morvalen
