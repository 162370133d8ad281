// The word rule on arbitrary bytes, against the per-character model in
// title_model.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/title_model.h"
#include "morvalen/word_rule.h"

namespace morvalen::fuzz {
namespace {

void check_title(std::string_view text) {
  const std::string titled = title(text);
  check_equal("title() equals the per-character model", titled, model_title(text));

  const std::vector<Character> before = decode_utf8(text);
  const std::vector<Character> after = decode_utf8(titled);
  check("the output is valid UTF-8", [&] {
    for (const Character& c : after) {
      if (!c.valid) return false;
    }
    return true;
  }());
  check("the number of characters is unchanged", before.size() == after.size());

  // Where a valid character comes out as the same character, it comes out in
  // the same bytes; everything else is a title-cased character or U+FFFD.
  const std::vector<char32_t> mapped = title_code_points(before);
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!before[i].valid) {
      check("an invalid byte becomes U+FFFD", after[i].code_point == kReplacementCharacter);
    } else if (after[i].code_point == before[i].code_point) {
      check_equal("valid text outside title-cased characters keeps its bytes", after[i].bytes,
                  before[i].bytes);
    } else {
      check("only a title-case mapping changes a valid character",
            after[i].code_point == mapped[i] && mapped[i] != before[i].code_point);
    }
  }

  // append_title() adds to what is there and touches nothing before it.
  std::string appended = "prefix\xC3";
  append_title(text, appended);
  check_equal("append_title() appends", appended, "prefix\xC3" + titled);
}

}  // namespace
}  // namespace morvalen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvalen::fuzz::check_title(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
