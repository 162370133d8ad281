// The generated file morvalen.go: its fixed text, the word rule that names
// each wrapper type, and the expansion that writes it.
#pragma once

#include <algorithm>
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
    // An iterator at `rest`, the text from one name to the end, or past the
    // last name when `rest` is null.
    explicit Iterator(std::string_view rest) : rest_(rest) { find_end(); }
    std::string_view operator*() const { return rest_.substr(0, name_size_); }
    Iterator& operator++() {
      if (name_size_ == rest_.size()) {
        rest_ = {};  // that was the last name
      } else {
        rest_.remove_prefix(name_size_ + 1);
        find_end();
      }
      return *this;
    }
    bool operator==(const Iterator& other) const { return rest_.data() == other.rest_.data(); }

   private:
    void find_end() { name_size_ = std::min(rest_.find(','), rest_.size()); }

    std::string_view rest_;
    std::size_t name_size_ = 0;
  };

  // A null view would read as the end at once: an empty value is one name.
  Iterator begin() const {
    return Iterator(types_.data() != nullptr ? types_ : std::string_view(""));
  }
  Iterator end() const { return Iterator({}); }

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
