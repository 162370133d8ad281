#include "morvalen/write_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/same_bytes.h"

namespace morvalen::platform {
namespace {

constexpr std::size_t kAll = SIZE_MAX;
constexpr ErrorCode kZeroCountCode = 1117;  // not a code any attempt below fails with
constexpr ErrorCode kNoSpace = 28;

// A write primitive that plays a script of attempts, then takes everything it
// is offered. It keeps the bytes it took and the size of every offer.
class ScriptedWrite final : public WritePrimitive {
 public:
  ScriptedWrite(std::vector<WriteAttempt> script, std::size_t largest_piece)
      : script_(std::move(script)), largest_piece_(largest_piece) {}

  WriteAttempt attempt(const char* data, std::size_t size) override {
    offers.push_back(size);
    // A loop that never ends must fail the test, not hang it.
    if (offers.size() > kMostAttempts) {
      ADD_FAILURE() << "the loop made more than " << kMostAttempts << " attempts";
      return WriteAttempt::failed(-1);
    }
    WriteAttempt next = WriteAttempt::took(kAll);
    if (offers.size() <= script_.size()) next = script_[offers.size() - 1];
    if (next.outcome == WriteAttempt::Outcome::kTook) {
      next.taken = std::min(next.taken, size);
      taken.append(data, next.taken);
    }
    return next;
  }

  std::size_t largest_piece() const override { return largest_piece_; }
  ErrorCode zero_count_error() const override { return kZeroCountCode; }

  std::vector<std::size_t> offers;
  std::string taken;

 private:
  static constexpr std::size_t kMostAttempts = 100;
  std::vector<WriteAttempt> script_;
  std::size_t largest_piece_;
};

// Each row: what the system does with each attempt, and what must come of
// writing ten bytes through it.
TEST(WriteLoop, PassesEachByteOnceInOrderOrReportsTheFailure) {
  const std::string text = "0123456789";
  const struct {
    const char* what;
    std::vector<WriteAttempt> script;
    std::size_t largest_piece;
    bool written;
    std::string taken;
    ErrorCode error;
    std::vector<std::size_t> offers;
  } rows[] = {
      {"all at once", {}, kAll, true, text, 0, {10}},
      {"a short count, then the rest", {WriteAttempt::took(3)}, kAll, true, text, 0, {10, 7}},
      {"one byte at a time",
       std::vector<WriteAttempt>(10, WriteAttempt::took(1)),
       kAll,
       true,
       text,
       0,
       {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"interrupted, then retried",
       {WriteAttempt::interrupted(), WriteAttempt::interrupted()},
       kAll,
       true,
       text,
       0,
       {10, 10, 10}},
      {"interrupted between short counts",
       {WriteAttempt::took(4), WriteAttempt::interrupted(), WriteAttempt::took(2)},
       kAll,
       true,
       text,
       0,
       {10, 6, 6, 4}},
      {"nothing taken at first", {WriteAttempt::took(0)}, kAll, false, "", kZeroCountCode, {10}},
      {"nothing taken after a short count",
       {WriteAttempt::took(3), WriteAttempt::took(0)},
       kAll,
       false,
       "012",
       kZeroCountCode,
       {10, 7}},
      {"a failure at once", {WriteAttempt::failed(kNoSpace)}, kAll, false, "", kNoSpace, {10}},
      {"a failure after some bytes",
       {WriteAttempt::took(4), WriteAttempt::interrupted(), WriteAttempt::failed(kNoSpace)},
       kAll,
       false,
       "0123",
       kNoSpace,
       {10, 6, 6}},
      {"pieces no larger than the cap", {}, 4, true, text, 0, {4, 4, 2}},
      {"the cap and a short count", {WriteAttempt::took(3)}, 4, true, text, 0, {4, 4, 3}},
      {"a failure in the second piece",
       {WriteAttempt::took(kAll), WriteAttempt::failed(kNoSpace)},
       4,
       false,
       "0123",
       kNoSpace,
       {4, 4}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedWrite primitive(row.script, row.largest_piece);
    ErrorCode error = 0;
    EXPECT_EQ(write_all(primitive, text.data(), text.size(), error), row.written);
    EXPECT_TRUE(SameBytes(primitive.taken, row.taken));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(primitive.offers, row.offers);
  }
}

// Nothing to write makes no attempt: an attempt of zero bytes could take
// nothing and be reported as a failure.
TEST(WriteLoop, WritesNothingWithoutAnAttempt) {
  ScriptedWrite primitive({WriteAttempt::failed(kNoSpace)}, kAll);
  ErrorCode error = 0;
  EXPECT_TRUE(write_all(primitive, "", 0, error));
  EXPECT_TRUE(primitive.offers.empty());
  EXPECT_EQ(error, 0);
}

}  // namespace
}  // namespace morvalen::platform
