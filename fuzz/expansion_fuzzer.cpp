// The expansion on an arbitrary package name and type list: the input up to
// its first NUL byte is the package name, the rest the `types` option (the
// package is "main" when there is no NUL). The result is checked against the
// generated file put together from plain strings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/title_model.h"
#include "morvalen/byte_sink.h"
#include "morvalen/morvalen_go.h"
#include "tests/expected_text.h"
#include "tests/recording_sink.h"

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

  RecordingSink sink;
  const auto buffer = std::make_unique<BufferedSink>(sink);
  check("expand() succeeds on a sink that takes everything",
        expand(Data{package, TypeList(types)}, *buffer) && buffer->flush());
  const std::string& text = sink.text;

  const std::string header =
      "\n// Code generated DO NOT EDIT\n\npackage " + std::string(package) + "\n\n";
  check("the text starts with the header", text.starts_with(header));
  check("the text ends with the last block and the trailer", text.ends_with("\t}\n}\n\n\n"));

  const std::vector<std::string> names = split(types, ',');
  std::string model = header;
  for (const std::string& name : names)
    model += expected_block(name, model_title(name) + "SmartChannel");
  model += "\n\n";
  check_equal("the text equals the model", text, model);

  if (package.find('\n') == std::string_view::npos && types.find('\n') == std::string_view::npos) {
    const auto line_feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    check("5 + 17n + 2 line feeds", line_feeds == 5 + 17 * names.size() + 2);
  }

  for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
    check("every write but the last fills the buffer", sink.writes[i] == BufferedSink::kCapacity);
  }
  check("no empty write", sink.writes.empty() || sink.writes.back() != 0);
}

}  // namespace
}  // namespace morvalen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvalen::fuzz::check_expansion(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
