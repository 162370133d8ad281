// What a fuzz target does when a property fails: says which, shows the
// values involved, and aborts so that libFuzzer keeps the input.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace morvalen::fuzz {

// The bytes of `text` as a C string literal, so that a report can be pasted
// into a test.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  bool after_hex_escape = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A hex escape takes every hex digit after it, so a digit that follows
    // one starts a new literal.
    if (after_hex_escape && std::isxdigit(byte) != 0) out += "\"\"";
    after_hex_escape = false;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
      after_hex_escape = true;
    }
  }
  out += '"';
  return out;
}

[[noreturn]] inline void fail(const char* property, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "\nproperty failed: %s\n  got:  %s\n  want: %s\n", property,
               quoted(got).c_str(), quoted(want).c_str());
  std::abort();
}

inline void check_equal(const char* property, std::string_view got, std::string_view want) {
  if (got != want) fail(property, got, want);
}

inline void check(const char* property, bool holds) {
  if (!holds) fail(property, "false", "true");
}

// The pieces of `text` between separators, one byte at a time: always at
// least one, empty ones kept.
inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

}  // namespace morvalen::fuzz
