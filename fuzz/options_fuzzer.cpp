// Go's flag syntax on an arbitrary command line. The input is cut at every
// NUL byte: the first piece names the program, the others are its arguments.
// The parser is checked against a slow restatement of Go's rules, and two
// properties are checked on their own: the last occurrence of an option wins,
// and options repeated in the same order change nothing.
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

namespace morvalen::fuzz {
namespace {

struct ModelResult {
  bool ok = true;
  std::string types;
  std::string package = "main";
  bool types_given = false;
  bool package_given = false;
  std::size_t consumed = 0;  // arguments read as options and their values
  std::string error_text;
};

std::string model_usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n  -package string\n    \t (default \"main\")\n  -types string\n    \t\n";
}

// Go's flag.FlagSet.Parse for two string options, step by step.
ModelResult model_parse(std::string_view program, const std::vector<std::string>& args) {
  ModelResult r;
  const auto fail = [&](const std::string& message) {
    r.ok = false;
    r.error_text = message.empty() ? model_usage(program) : message + "\n" + model_usage(program);
    return r;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {
        ++i;
        break;
      }
    }
    std::string name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    ++i;
    bool has_value = false;
    std::string value;
    for (std::size_t k = 1; k < name.size(); ++k) {
      if (name[k] == '=') {
        value = name.substr(k + 1);
        has_value = true;
        name = name.substr(0, k);
        break;
      }
    }
    if (name != "types" && name != "package") {
      if (name == "help" || name == "h") return fail("");
      return fail("flag provided but not defined: -" + name);
    }
    if (!has_value && i < args.size()) {
      has_value = true;
      value = args[i];
      ++i;
    }
    if (!has_value) return fail("flag needs an argument: -" + name);
    if (name == "types") {
      r.types = value;
      r.types_given = true;
    } else {
      r.package = value;
      r.package_given = true;
    }
  }
  r.consumed = i;
  return r;
}

// A parse with the arguments in a heap block of exactly their number, so that
// reading one past the end is caught by AddressSanitizer. The block views the
// caller's arguments, which must outlive it, as the result's values point
// into them.
class ExactParse {
 public:
  ExactParse(std::string_view program, const std::vector<std::string>& args)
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

void check_command_line(std::string_view input) {
  const std::vector<std::string> pieces = split(input, '\0');
  const std::string program = pieces.front();
  const std::vector<std::string> args(pieces.begin() + 1, pieces.end());

  const ExactParse parse(program, args);
  const ParsedCommandLine& parsed = *parse;
  const ModelResult model = model_parse(program, args);
  check("ok as in Go's rules", parsed.ok == model.ok);
  check_equal("error text as in Go's rules", parsed.error_text, model.error_text);
  if (!parsed.ok) {
    check("an error ends with the usage listing",
          parsed.error_text.ends_with(model_usage(program)));
    return;
  }
  check_equal("types as in Go's rules", parsed.options.types, model.types);
  check_equal("package as in Go's rules", parsed.options.package, model.package);
  check("a value given points into the arguments",
        (!model.types_given || parse.points_into_arguments(parsed.options.types)) &&
            (!model.package_given || parse.points_into_arguments(parsed.options.package)));

  // An occurrence put in front loses to any the arguments hold.
  std::vector<std::string> with_earlier = {
      "-types=\x01"
      "earlier",
      "--package", "earlier"};
  with_earlier.insert(with_earlier.end(), args.begin(), args.end());
  const ExactParse earlier(program, with_earlier);
  check("an earlier occurrence changes no outcome", earlier->ok);
  check_equal("the last occurrence of -types wins", earlier->options.types,
              model.types_given ? model.types
                                : "\x01"
                                  "earlier");
  check_equal("the last occurrence of -package wins", earlier->options.package,
              model.package_given ? model.package : "earlier");

  // The options read, given twice over, give the same values.
  std::vector<std::string> twice(args.begin(),
                                 args.begin() + static_cast<std::ptrdiff_t>(model.consumed));
  twice.insert(twice.end(), args.begin(), args.end());
  check_same(*ExactParse(program, twice), parsed, "repeated options change nothing");
}

}  // namespace
}  // namespace morvalen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvalen::fuzz::check_command_line(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
