// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// Go's flag syntax for -types and -package, and the usage listing.
#include "morvalen/options.h"

namespace morvalen {
namespace {

// How Go's flag syntax splits an argument:
//
//   argument      meaning
//   int           not an option: parsing stops here, the rest is ignored
//   -             not an option either (a lone dash)
//   --            ends the options and is itself dropped
//   -name, --name the option `name`; its value is the next argument,
//                 whatever it looks like
//   -name=v       the option `name` with the value "v" (which may be empty)
//   ---x, -=x     bad flag syntax: the name may not begin with "-" or "="
//
// Help is asked for by the names "h" and "help", with or without a value.

ParsedCommandLine failure(std::string_view program, std::string message) {
  ParsedCommandLine result;
  result.ok = false;
  result.error_text = std::move(message);
  if (!result.error_text.empty()) result.error_text += '\n';
  result.error_text += usage_listing(program);
  return result;
}

}  // namespace

std::string usage_listing(std::string_view program) {
  std::string text = "Usage of ";
  text += program;
  text +=
      ":\n"
      "  -package string\n"
      "    \t (default \"main\")\n"
      "  -types string\n"
      "    \t\n";
  return text;
}

ParsedCommandLine parse_command_line(std::string_view program,
                                     std::span<const std::string_view> arguments) {
  ParsedCommandLine result;
  for (std::size_t next = 0; next < arguments.size();) {
    const std::string_view argument = arguments[next];
    if (argument.size() < 2 || argument[0] != '-') break;
    std::size_t dashes = 1;
    if (argument[1] == '-') {
      dashes = 2;
      if (argument.size() == 2) break;  // "--"
    }
    std::string_view name = argument.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure(program, "bad flag syntax: " + std::string(argument));
    }
    ++next;

    std::string_view value;
    bool has_value = false;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }

    std::string_view* target = nullptr;
    if (name == "types") {
      target = &result.options.types;
    } else if (name == "package") {
      target = &result.options.package;
    } else if (name == "h" || name == "help") {
      return failure(program, "");
    } else {
      return failure(program, "flag provided but not defined: -" + std::string(name));
    }

    if (!has_value) {
      if (next == arguments.size()) {
        return failure(program, "flag needs an argument: -" + std::string(name));
      }
      value = arguments[next++];
    }
    *target = value;
  }
  return result;
}

}  // namespace morvalen
