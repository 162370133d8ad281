/*
 * Feeds a BufferedSink pieces from empty to several times its capacity, and checks through a
 * RecordingSink that the bytes arrive in order and that every write but the last is exactly one
 * full buffer.
 */
#include "morvalen/byte_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recording_sink.h"

namespace morvalen {
namespace {

TEST(BufferedSink, PassesBytesOnInOrderInWholeBuffers) {
  constexpr std::size_t kFull = BufferedSink::kCapacity;
  const std::vector<std::vector<std::size_t>> append_sizes = {
      {0},
      {1, 2, 3},
      {kFull},
      {kFull - 1, 1, 1},
      {kFull + 1},
      {3 * kFull + 17},
      {10, 3 * kFull, 10},
  };
  for (const auto& sizes : append_sizes) {
    RecordingSink sink;
    BufferedSink buffer(sink);
    std::string expected;
    char next = 'a';
    for (std::size_t size : sizes) {
      std::string piece;
      for (std::size_t i = 0; i < size; ++i) piece += static_cast<char>('a' + (next++ - 'a') % 26);
      next = static_cast<char>('a' + (next - 'a') % 26);
      expected += piece;
      ASSERT_TRUE(buffer.append(piece));
    }
    // A tail shorter than kFull may still be held back until this flush, so the comparisons must
    // come after it.
    ASSERT_TRUE(buffer.flush());
    EXPECT_EQ(sink.text, expected);
    std::size_t total = 0;
    for (std::size_t i = 0; i < sink.writes.size(); ++i) {
      total += sink.writes[i];
      if (i + 1 < sink.writes.size()) {
        EXPECT_EQ(sink.writes[i], kFull);
      }
    }
    EXPECT_EQ(total, expected.size());
    // Rounded up: kFull + 1 bytes take two writes, exactly kFull take one, and none take none.
    EXPECT_EQ(sink.writes.size(), (expected.size() + kFull - 1) / kFull);
  }
}

}  // namespace
}  // namespace morvalen
