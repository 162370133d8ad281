#include "morvalen/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace morvalen {
namespace {

const std::string kUsage =
    "Usage of prog:\n"
    "  -package string\n"
    "    \t (default \"main\")\n"
    "  -types string\n"
    "    \t\n";

struct ValuesCase {
  const char* what;
  std::vector<std::string_view> arguments;
  std::string types;
  std::string package;
};

class CommandLineValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(CommandLineValues, GivesTheOptionValues) {
  const ValuesCase& c = GetParam();
  const ParsedCommandLine parsed = parse_command_line("prog", c.arguments);
  ASSERT_TRUE(parsed.ok) << parsed.error_text;
  EXPECT_EQ(parsed.options.types, c.types);
  EXPECT_EQ(parsed.options.package, c.package);
}

INSTANTIATE_TEST_SUITE_P(
    GoFlagSyntax, CommandLineValues,
    testing::Values(
        ValuesCase{"no arguments", {}, "", "main"},
        ValuesCase{"equals", {"-types=int,string", "-package=queue"}, "int,string", "queue"},
        ValuesCase{"next argument", {"-types", "int", "-package", "queue"}, "int", "queue"},
        ValuesCase{"two dashes", {"--package=p", "--types", "x"}, "x", "p"},
        ValuesCase{"empty after equals", {"-package=", "-types="}, "", ""},
        ValuesCase{"value that begins with a dash", {"-types", "-package"}, "-package", "main"},
        ValuesCase{"value that is two dashes", {"-types", "--"}, "--", "main"},
        ValuesCase{"only the first equals splits", {"-types=a=b"}, "a=b", "main"},
        ValuesCase{"last occurrence wins", {"-types", "int", "-types", "string"}, "string", "main"},
        ValuesCase{"stops at a non-flag", {"-types=a,b", "extra", "-package=p"}, "a,b", "main"},
        ValuesCase{"stops at a lone dash", {"-types=a", "-", "-package=p"}, "a", "main"},
        ValuesCase{"double dash ends options", {"--", "-package=p"}, "", "main"},
        ValuesCase{
            "ignores what follows a double dash", {"-package=q", "--", "-x", "---y"}, "", "q"},
        ValuesCase{"stops at an empty argument", {"", "-package=p"}, "", "main"},
        ValuesCase{"blank stays in the value", {"-types=int, string"}, "int, string", "main"},
        ValuesCase{"bytes pass verbatim", {"-package=p\xff\n"}, "", "p\xff\n"}),
    [](const testing::TestParamInfo<ValuesCase>& param_info) {
      std::string name;
      for (const char* c = param_info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

struct ErrorCase {
  std::vector<std::string_view> arguments;
  std::string message;  // the line before the usage listing; empty for help
};

class CommandLineErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, PrintTheMessageAndTheUsageListing) {
  const ErrorCase& c = GetParam();
  const ParsedCommandLine parsed = parse_command_line("prog", c.arguments);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error_text, c.message + kUsage);
}

INSTANTIATE_TEST_SUITE_P(
    GoFlagSyntax, CommandLineErrors,
    testing::Values(ErrorCase{{"-types"}, "flag needs an argument: -types\n"},
                    ErrorCase{{"--package"}, "flag needs an argument: -package\n"},
                    ErrorCase{{"-types=a", "-package"}, "flag needs an argument: -package\n"},
                    ErrorCase{{"-x"}, "flag provided but not defined: -x\n"},
                    ErrorCase{{"--x=1"}, "flag provided but not defined: -x\n"},
                    ErrorCase{{"-Types=int"}, "flag provided but not defined: -Types\n"},
                    ErrorCase{{"-types=a", "-pkg", "x"}, "flag provided but not defined: -pkg\n"},
                    ErrorCase{{"-t=\xff"}, "flag provided but not defined: -t\n"},
                    ErrorCase{{"---types=a"}, "bad flag syntax: ---types=a\n"},
                    ErrorCase{{"-=x"}, "bad flag syntax: -=x\n"},
                    ErrorCase{{"--=x"}, "bad flag syntax: --=x\n"},
                    ErrorCase{{"---"}, "bad flag syntax: ---\n"},
                    ErrorCase{{"-x", "-types"}, "flag provided but not defined: -x\n"},
                    ErrorCase{{"-h"}, ""}, ErrorCase{{"-help"}, ""}, ErrorCase{{"--help"}, ""},
                    ErrorCase{{"--h=yes"}, ""}, ErrorCase{{"-help="}, ""},
                    ErrorCase{{"-types=int", "-h", "-x"}, ""}));

TEST(UsageListing, NamesTheProgramAsGiven) {
  EXPECT_EQ(usage_listing("./bin/morvalen"),
            "Usage of ./bin/morvalen:\n  -package string\n    \t (default \"main\")\n"
            "  -types string\n    \t\n");
  EXPECT_EQ(parse_command_line("", std::vector<std::string_view>{"-h"}).error_text,
            "Usage of :\n  -package string\n    \t (default \"main\")\n  -types string\n    \t\n");
}

}  // namespace
}  // namespace morvalen
