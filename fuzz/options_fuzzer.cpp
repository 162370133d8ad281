// Go's flag syntax on an arbitrary command line. The input is cut at every
// NUL byte: the first piece names the program, the others are its arguments.
// No second parser is written here to compare with; instead, properties that
// hold whatever the arguments are:
//   - the argument list is never read past its end (AddressSanitizer sees
//     the arguments in a block of exactly their number);
//   - a value given points into the arguments, and an error ends with the
//     usage listing;
//   - an occurrence put in front of the arguments loses to any they hold;
//   - the first option given once more in front changes nothing;
//   - the unit tests' rows keep their outcome whatever follows them, once
//     parsing has stopped (values) or failed (errors other than a missing
//     value).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "morvalen/options.h"
#include "tests/command_line_cases.h"
#include "tests/expected_text.h"

namespace morvalen::fuzz {
namespace {

// A parse with the arguments in a heap block of exactly their number, so that
// reading one past the end is caught by AddressSanitizer. The block views the
// caller's arguments, which must outlive it, as the result's values point
// into them.
class ExactParse {
 public:
  ExactParse(std::string_view program, const std::vector<std::string_view>& args)
      : size_(args.size()), block_(std::make_unique<std::string_view[]>(args.size())) {
    for (std::size_t i = 0; i < size_; ++i) block_[i] = args[i];
    result_ = parse_command_line(program, std::span<const std::string_view>(block_.get(), size_));
  }
  const ParsedCommandLine& operator*() const { return result_; }
  const ParsedCommandLine* operator->() const { return &result_; }

  // Whether the value lies inside one of the arguments.
  bool points_into_arguments(std::string_view value) const {
    for (std::size_t i = 0; i < size_; ++i) {
      const std::string_view argument = block_[i];
      const char* begin = argument.data();
      if (std::less_equal<const char*>()(begin, value.data()) &&
          std::less_equal<const char*>()(value.data() + value.size(), begin + argument.size())) {
        return true;
      }
    }
    return false;
  }

 private:
  std::size_t size_;
  std::unique_ptr<std::string_view[]> block_;
  ParsedCommandLine result_;
};

void check_same(const ParsedCommandLine& got, const ParsedCommandLine& want, const char* what) {
  check(what, got.ok == want.ok);
  check_equal(what, got.options.types, want.options.types);
  check_equal(what, got.options.package, want.options.package);
  check_equal(what, got.error_text, want.error_text);
}

std::vector<std::string_view> joined(std::vector<std::string_view> front,
                                     const std::vector<std::string_view>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// Two different values put in front tell whether the arguments give the
// option themselves: then both runs show their value, else each run its own.
void check_last_occurrence_wins(std::string_view program, const std::vector<std::string_view>& args,
                                const ParsedCommandLine& parsed) {
  const ExactParse first(program, joined({"-types=\x01", "--package", "\x01"}, args));
  const ExactParse second(program, joined({"--types", "\x02", "-package=\x02"}, args));
  for (const ExactParse* prefixed : {&first, &second}) {
    check("an earlier occurrence changes no outcome", (*prefixed)->ok == parsed.ok);
    check_equal("an earlier occurrence changes no error", (*prefixed)->error_text,
                parsed.error_text);
  }
  if (!parsed.ok) return;
  const auto check_option = [](std::string_view got_first, std::string_view got_second,
                               std::string_view alone, std::string_view default_value) {
    const bool given = got_first == got_second;
    check("the last occurrence wins",
          given ? got_first == alone
                : got_first == "\x01" && got_second == "\x02" && alone == default_value);
  };
  check_option(first->options.types, second->options.types, parsed.options.types, "");
  check_option(first->options.package, second->options.package, parsed.options.package, "main");
}

// The first argument, with its value when that is the next argument, given
// once more in front of the rest.
void check_repeating_changes_nothing(std::string_view program,
                                     const std::vector<std::string_view>& args,
                                     const ParsedCommandLine& parsed) {
  if (!parsed.ok || args.empty() || !args[0].starts_with('-')) return;
  const bool value_next = args[0].find('=') == std::string_view::npos;
  if (value_next && args.size() < 2) return;
  const std::vector<std::string_view> option(args.begin(), args.begin() + (value_next ? 2 : 1));
  check_same(*ExactParse(program, joined(option, args)), parsed,
             "repeating an option changes nothing");
}

// The input's own arguments follow a row of the unit tests.
void check_rows_keep_their_outcome(std::string_view program,
                                   const std::vector<std::string_view>& args) {
  const std::vector<ValuesCase>& values = values_cases();
  const ValuesCase& row = values[program.size() % values.size()];
  // "stop" is no option, so parsing ends before the input's arguments.
  const ExactParse stopped(program, joined(joined(row.arguments, {"stop"}), args));
  check("a row's values stay", stopped->ok && stopped->options.types == row.types &&
                                   stopped->options.package == row.package);

  const std::vector<ErrorCase>& errors = error_cases();
  const ErrorCase& error = errors[program.size() % errors.size()];
  if (error.message.starts_with("flag needs an argument")) return;  // the input supplies it
  const ExactParse failed(program, joined(error.arguments, args));
  check("a row's error stays", !failed->ok);
  check_equal("a row's error stays", failed->error_text,
              std::string(error.message) + expected_usage(program));
}

void check_command_line(std::string_view input) {
  const std::vector<std::string> pieces = split(input, '\0');
  const std::string_view program = pieces.front();
  const std::vector<std::string_view> args(pieces.begin() + 1, pieces.end());

  const ExactParse parse(program, args);
  const ParsedCommandLine& parsed = *parse;
  if (parsed.ok) {
    check("no error text without an error", parsed.error_text.empty());
    check("a value given points into the arguments",
          (parsed.options.types.empty() || parse.points_into_arguments(parsed.options.types)) &&
              (parsed.options.package == "main" ||
               parse.points_into_arguments(parsed.options.package)));
  } else {
    check("an error ends with the usage listing",
          parsed.error_text.ends_with(expected_usage(program)));
  }
  check_last_occurrence_wins(program, args, parsed);
  check_repeating_changes_nothing(program, args, parsed);
  check_rows_keep_their_outcome(program, args);
}

}  // namespace
}  // namespace morvalen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvalen::fuzz::check_command_line(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
