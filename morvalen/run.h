// The run: from the command line to the written file, and its failure
// reports.
#pragma once

#include <span>
#include <string_view>

namespace morvalen {

// The file every run writes, in the current directory.
inline constexpr const char* kOutputFileName = "morvalen.go";

// Runs the program on its command line (the program's name first; may be
// empty) and returns the exit status: 0 written, 1 a file failure, 2 a
// command-line error or a request for help.
int run(std::span<const std::string_view> command_line);

}  // namespace morvalen
