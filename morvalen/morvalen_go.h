// The generated file morvalen.go: its fixed text, the word rule that names
// each wrapper type, and the expansion that writes it.
#pragma once

#include <string>
#include <string_view>

#include "morvalen/byte_sink.h"

namespace morvalen {

// The element type names: the `types` option cut at every ",". Pieces are
// taken verbatim, empty ones included, so there is always at least one.
// Iterating walks the text itself; nothing is copied or collected.
class TypeList {
 public:
  explicit TypeList(std::string_view types) : types_(types) {}

  class Iterator {
   public:
    Iterator(std::string_view rest, bool done) : rest_(rest), done_(done) {}
    std::string_view operator*() const { return rest_.substr(0, rest_.find(',')); }
    Iterator& operator++() {
      const std::size_t comma = rest_.find(',');
      if (comma == std::string_view::npos) {
        done_ = true;
        rest_ = {};
      } else {
        rest_.remove_prefix(comma + 1);
      }
      return *this;
    }
    bool operator==(const Iterator& other) const {
      return done_ == other.done_ && (done_ || rest_.data() == other.rest_.data());
    }

   private:
    std::string_view rest_;
    bool done_;
  };

  Iterator begin() const { return Iterator(types_, false); }
  Iterator end() const { return Iterator({}, true); }

 private:
  std::string_view types_;
};

// The template's only input: the package name and the type list.
struct Data {
  std::string_view package;
  TypeList types;
};

// The word rule: capitalises the first character of every word, reading the
// text as UTF-8; every byte that begins no valid character becomes U+FFFD.
// Appends the result to `out`.
void append_title(std::string_view text, std::string& out);
std::string title(std::string_view text);

// Writes the whole generated file for `data` into `out`, in order. Stops at
// the first failing write and returns false; the sink knows why it failed.
bool expand(const Data& data, BufferedSink& out);

}  // namespace morvalen
