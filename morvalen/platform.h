// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The operating system, behind one narrow interface. Everything the program
// needs from it is here: its arguments, standard error, one output file and
// the local clock. Each platform implements it in one file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvalen::platform {

// Makes sure standard input, output and error are open (on the null device
// when they were closed), so that no file opened later can take their place.
void secure_standard_streams();

// The command line as UTF-8 text, the program's name first. Empty when the
// program was started without even a name. The text stays valid until the
// process ends; on POSIX it is argv itself, never copied.
std::vector<std::string_view> command_line(int argc, char** argv);

// Writes the text to standard error as it stands. Failures are ignored:
// there is nowhere left to report them.
void write_standard_error(std::string_view text);

// A moment of the local clock, honouring the time zone the user set.
struct LocalTime {
  int year, month, day;  // month and day count from 1
  int hour, minute, second;
};
LocalTime local_time_now();

// An output file opened for writing. Closes on destruction without
// reporting (the success path calls close()).
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the file, or truncates it in place when it exists, for reading
  // and writing with permission bits 0666 less the creation mask. On failure
  // returns false and sets `error` to the system's description.
  bool open(const char* name, std::string& error);

  // Writes all of `data`, retrying short and interrupted writes, so that
  // every byte the system accepts stays in the file.
  bool write(const char* data, std::size_t size, std::string& error);

  bool close(std::string& error);

 private:
  // A file descriptor or a Windows handle; -1 is invalid for both.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

}  // namespace morvalen::platform
