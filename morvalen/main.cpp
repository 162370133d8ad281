// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// morvalen: writes morvalen.go, typed wrappers around a Go package's
// smartChannel, one for each element type named on the command line.
#include "morvalen/platform.h"
#include "morvalen/run.h"

int main(int argc, char** argv) {
  morvalen::platform::secure_standard_streams();
  const morvalen::Outcome outcome = morvalen::run(morvalen::platform::command_line(argc, argv));
  if (!outcome.message.empty()) morvalen::platform::write_standard_error(outcome.message);
  return outcome.status;
}
