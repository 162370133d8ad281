/*
 * Runs parse_command_line over shared tables of good and bad command lines, and checks the usage
 * listing that its errors end with.
 */
#include "morvalen/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command_line_cases.h"
#include "tests/expected_text.h"

namespace morvalen {
namespace {

TEST(CommandLine, GivesTheOptionValues) {
  for (const ValuesCase& c : values_cases()) {
    SCOPED_TRACE(c.what);
    const ParsedCommandLine parsed = parse_command_line("prog", c.arguments);
    // A failed parse ends the whole test here, leaving later cases untried, while a failed EXPECT
    // below lets the loop go on.
    ASSERT_TRUE(parsed.ok) << parsed.error_text;
    EXPECT_EQ(parsed.options.types, c.types);
    EXPECT_EQ(parsed.options.package, c.package);
  }
}

TEST(CommandLine, ErrorsGiveTheMessageAndTheUsageListing) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = parse_command_line("prog", c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error_text, std::string(c.message) + expected_usage("prog"));
  }
}

TEST(CommandLine, UsageListingNamesTheProgramAsGiven) {
  for (const std::string_view program : {"./bin/morvalen", "", "C:\\tools\\morvalen.exe"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(usage_listing(program), expected_usage(program));
    // Asking for help gives the bare listing, with no message before it, even when the program
    // name is empty.
    EXPECT_EQ(parse_command_line(program, std::vector<std::string_view>{"-h"}).error_text,
              expected_usage(program));
  }
}

}  // namespace
}  // namespace morvalen
