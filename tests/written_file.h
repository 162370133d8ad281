// Runs a writer against a real morvalen.go in a fresh temporary directory
// and gives back what the file holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "morvalen/output_buffer.h"
#include "morvalen/platform.h"
#include "tests/temporary_directory.h"

namespace morvalen {

// `write(buffer)` returns whether every append succeeded.
template <typename Write>
std::string written_file(Write write) {
  const TemporaryDirectory directory;
  platform::OutputFile file;
  std::string error;
  EXPECT_TRUE(file.open("morvalen.go", error)) << error;
  {
    OutputBuffer buffer(file);
    EXPECT_TRUE(write(buffer));
    EXPECT_TRUE(buffer.flush()) << buffer.error();
  }
  EXPECT_TRUE(file.close(error)) << error;
  return directory.read("morvalen.go");
}

}  // namespace morvalen
