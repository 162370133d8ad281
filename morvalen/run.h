// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The run: from the command line to the written file, and its failure
// reports.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "morvalen/platform.h"

namespace morvalen {

// The file every run writes, in the current directory.
inline constexpr const char* kOutputFileName = "morvalen.go";

// How a run ended: the exit status (0 written, 1 a file failure, 2 a
// command-line error or a request for help) and the text for standard error,
// empty when the file was written.
struct Outcome {
  int status = 0;
  std::string message;
};

// Runs the program on its command line (the program's name first; may be
// empty). Everything but printing the message and exiting happens here.
Outcome run(std::span<const std::string_view> command_line);

// The fatal report for a failing file operation at a moment of the local
// clock: "YYYY/MM/DD HH:MM:SS operation morvalen.go: description" and a line
// feed.
std::string fatal_report(const platform::LocalTime& at, std::string_view operation,
                         std::string_view description);

}  // namespace morvalen
