#include "morvalen/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvalen {
namespace {

// Command lines that end before any file is touched: the run prints the
// message and the usage listing, naming the program as it was started.
TEST(Run, CommandLineErrorsNameTheProgram) {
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
    testing::internal::CaptureStderr();
    const int status = run(c.command_line);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << c.command_line.front();
    EXPECT_EQ(printed, c.message + "Usage of " + std::string(c.command_line.front()) +
                           ":\n  -package string\n    \t (default \"main\")\n"
                           "  -types string\n    \t\n");
  }
}

}  // namespace
}  // namespace morvalen
