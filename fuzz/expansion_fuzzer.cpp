// The expansion on an arbitrary package name and type list: the input up to
// its first NUL byte is the package name, the rest the `types` option (the
// package is "main" when there is no NUL). The file written is checked
// against the generated file put together from plain strings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/title_model.h"
#include "morvalen/morvalen_go.h"
#include "tests/expected_text.h"
#include "tests/temporary_directory.h"

namespace morvalen::fuzz {
namespace {

void check_expansion(std::string_view input) {
  std::string_view package = "main";
  // An empty input stands for a run without options, whose empty type list
  // is a view with no data at all.
  std::string_view types = input.empty() ? std::string_view() : input;
  if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
    package = input.substr(0, nul);
    types = input.substr(nul + 1);
  }

  // One directory for the whole run: the file is truncated for every input.
  static const TemporaryDirectory directory;
  platform::OutputFile file;
  std::string error;
  check("the file opens", file.open("morvalen.go", error));
  {
    const auto buffer = std::make_unique<OutputBuffer>(file);
    check("expand() succeeds", expand(Data{package, types}, *buffer) && buffer->flush());
  }
  check("the file closes", file.close(error));
  const std::string text = directory.read("morvalen.go");

  std::string model = expected_header(package);
  for (const std::string& name : split(types, ','))
    model += expected_block(name, model_title(name) + "SmartChannel");
  model += kExpectedTrailer;
  check_equal("the file equals the model", text, model);
}

}  // namespace
}  // namespace morvalen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvalen::fuzz::check_expansion(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
