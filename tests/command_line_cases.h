// Go's flag syntax, case by case: what each argument list (after the
// program's name) gives. Shared by the unit tests and the options fuzzer,
// which checks that the parser keeps to these rows when more arguments
// follow them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvalen {

// An argument list that parses, with the values expected afterwards; a flag the parser did not
// reach or was not given expects its default, "" for types and "main" for package.
struct ValuesCase {
  const char* what;
  // The views point into string literals, which live as long as the program; a view of a temporary
  // std::string would dangle.
  std::vector<std::string_view> arguments;
  std::string_view types;
  std::string_view package;
};

// An argument list that ends in an error or in help. The first such argument decides: {"-x",
// "-types"} expects only the complaint about -x, not the missing value.
struct ErrorCase {
  std::vector<std::string_view> arguments;
  // An undefined flag is named with one dash and without its value, so "--x=1" gives "-x", while
  // bad syntax quotes the whole argument, as in "---types=a".
  std::string_view message;  // the line before the usage listing; empty for help
};

inline const std::vector<ValuesCase>& values_cases() {
  // Without "=", a flag takes the next argument whatever it looks like: {"-types", "-package"}
  // sets types to "-package" and leaves package at "main".
  static const std::vector<ValuesCase> cases = {
      {"no arguments", {}, "", "main"},
      {"equals", {"-types=int,string", "-package=queue"}, "int,string", "queue"},
      {"next argument", {"-types", "int", "-package", "queue"}, "int", "queue"},
      {"two dashes", {"--package=p", "--types", "x"}, "x", "p"},
      {"empty after equals", {"-package=", "-types="}, "", ""},
      {"value that begins with a dash", {"-types", "-package"}, "-package", "main"},
      {"value that is two dashes", {"-types", "--"}, "--", "main"},
      {"only the first equals splits", {"-types=a=b"}, "a=b", "main"},
      {"last occurrence wins", {"-types", "int", "-types", "string"}, "string", "main"},
      {"last of both forms wins", {"-types=a", "--types", "b", "-types=c"}, "c", "main"},
      {"stops at a non-flag", {"-types=a,b", "extra", "-package=p"}, "a,b", "main"},
      {"stops at a lone dash", {"-types=a", "-", "-package=p"}, "a", "main"},
      {"double dash ends options", {"--", "-package=p"}, "", "main"},
      {"ignores what follows a double dash", {"-package=q", "--", "-x", "---y"}, "", "q"},
      {"stops at an empty argument", {"", "-package=p"}, "", "main"},
      {"blank stays in the value", {"-types=int, string"}, "int, string", "main"},
      {"bytes pass verbatim", {"-package=p\xff\n"}, "", "p\xff\n"},
  };
  return cases;
}

// As with values_cases, the table is built on the first call and kept, so the returned reference
// stays valid between calls.
inline const std::vector<ErrorCase>& error_cases() {
  static const std::vector<ErrorCase> cases = {
      {{"-types"}, "flag needs an argument: -types\n"},
      {{"--package"}, "flag needs an argument: -package\n"},
      {{"-types=a", "-package"}, "flag needs an argument: -package\n"},
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"--x=1"}, "flag provided but not defined: -x\n"},
      {{"-Types=int"}, "flag provided but not defined: -Types\n"},
      {{"-types=a", "-pkg", "x"}, "flag provided but not defined: -pkg\n"},
      {{"-t=\xff"}, "flag provided but not defined: -t\n"},
      {{"---types=a"}, "bad flag syntax: ---types=a\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      {{"--=x"}, "bad flag syntax: --=x\n"},
      {{"---"}, "bad flag syntax: ---\n"},
      {{"-x", "-types"}, "flag provided but not defined: -x\n"},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help"}, ""},
      {{"--h=yes"}, ""},
      {{"-help="}, ""},
      {{"-types=int", "-h", "-x"}, ""},
  };
  return cases;
}

}  // namespace morvalen
