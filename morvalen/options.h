// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The command-line grammar: Go's flag syntax for the program's two options.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace morvalen {

// The option values a run works from. They point into the argument list,
// which outlives them: a long list of names is never copied.
struct Options {
  std::string_view types;             // element type names, separated by ","
  std::string_view package = "main";  // the package name written into the file
};

// What parsing the command line gives: the option values, or the exact text
// to print on standard error before ending with status 2 (a message and the
// usage listing, or the usage listing alone for a request for help).
struct ParsedCommandLine {
  bool ok = true;
  Options options;
  std::string error_text;
};

// Parses the arguments that follow the program's name. `program` names the
// program in the usage listing.
ParsedCommandLine parse_command_line(std::string_view program,
                                     std::span<const std::string_view> arguments);

// The usage listing for a program of that name.
std::string usage_listing(std::string_view program);

}  // namespace morvalen
