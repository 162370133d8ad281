// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The run, step by step, and the fatal report's format.
#include "morvalen/run.h"

#include <cstdio>

#include "morvalen/morvalen_go.h"
#include "morvalen/options.h"
#include "morvalen/platform.h"

namespace morvalen {
namespace {

// Turns a command line into the written file, or into an exit status and a message at the first
// step that fails. Arguments are parsed before the file is opened, so a bad command line or a
// request for help leaves an existing file untouched. Expanded text passes through a buffer that
// must be flushed before the file is closed.
constexpr int kWritten = 0;
constexpr int kFileFailure = 1;
constexpr int kCommandLineError = 2;

Outcome file_failure(std::string_view operation, std::string_view description) {
  return {kFileFailure, fatal_report(platform::local_time_now(), operation, description)};
}

}  // namespace

std::string fatal_report(const platform::LocalTime& at, std::string_view operation,
                         std::string_view description) {
  char stamp[80];
  // Six 32-bit ints of at most 11 characters, six separators and the terminator need 73 bytes, so
  // 80 never cut the stamp short.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", at.year, at.month, at.day,
                at.hour, at.minute, at.second);
  std::string line = stamp;
  line += operation;
  line += ' ';
  line += kOutputFileName;
  line += ": ";
  line += description;
  line += '\n';
  return line;
}

Outcome run(std::span<const std::string_view> command_line) {
  const std::string_view program = command_line.empty() ? std::string_view() : command_line.front();
  const auto arguments = command_line.empty() ? command_line : command_line.subspan(1);
  const ParsedCommandLine parsed = parse_command_line(program, arguments);
  if (!parsed.ok) return {kCommandLineError, parsed.error_text};
  const Data data{.package = parsed.options.package, .types = parsed.options.types};

  platform::OutputFile file;
  std::string error;
  if (!file.open(kOutputFileName, error)) return file_failure("open", error);
  OutputBuffer buffer(file);
  // The flush is skipped once expansion fails; either way the description comes from the buffer.
  if (!expand(data, buffer) || !buffer.flush()) return file_failure("write", buffer.error());
  // A failing close can mean the last bytes never reached the disk.
  if (!file.close(error)) return file_failure("close", error);
  return {kWritten, {}};
}

}  // namespace morvalen
