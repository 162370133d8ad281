#include "morvalen/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expected_text.h"
#include "tests/same_bytes.h"
#include "tests/temporary_directory.h"

namespace morvalen {
namespace {

// Command lines that end before any file is touched: the run gives the
// message and the usage listing, naming the program as it was started.
TEST(Run, CommandLineErrorsNameTheProgramAndTouchNoFile) {
  const struct {
    std::vector<std::string_view> command_line;
    std::string message;
  } cases[] = {
      {{"prog", "-x"}, "flag provided but not defined: -x\n"},
      {{"prog", "-h"}, ""},
      {{"/usr/local/bin/a-rather-long-program-name", "-types"}, "flag needs an argument: -types\n"},
      {{"", "--help"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line.back());
    const TemporaryDirectory directory;
    const Outcome outcome = run(c.command_line);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, c.message + expected_usage(c.command_line.front()));
    EXPECT_FALSE(directory.exists(kOutputFileName));
  }
}

// A program started without even a name runs as if given no options.
TEST(Run, EmptyCommandLineWritesTheDefaultFile) {
  const TemporaryDirectory directory;
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.message, "");
  EXPECT_TRUE(SameBytes(directory.read(kOutputFileName), expected_header("main") +
                                                             expected_block("", "SmartChannel") +
                                                             std::string(kExpectedTrailer)));
}

// Each field of the date and time in its place and width: in the moments
// below, no two fields hold the same value.
TEST(FatalReport, StampsTheLocalTimeFieldByField) {
  const struct {
    platform::LocalTime at;
    const char* operation;
    const char* description;
    const char* line;
  } cases[] = {
      {{2031, 4, 27, 13, 5, 9},
       "write",
       "No space left on device",
       "2031/04/27 13:05:09 write morvalen.go: No space left on device\n"},
      {{2009, 11, 3, 8, 30, 59},
       "open",
       "Is a directory",
       "2009/11/03 08:30:59 open morvalen.go: Is a directory\n"},
      {{987, 12, 31, 23, 59, 0},
       "close",
       "Input/output error",
       "0987/12/31 23:59:00 close morvalen.go: Input/output error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(fatal_report(c.at, c.operation, c.description), c.line);
  }
}

}  // namespace
}  // namespace morvalen
