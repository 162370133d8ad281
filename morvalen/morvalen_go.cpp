// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The fixed text of morvalen.go, prepared at compile time, and its expansion.
#include "morvalen/morvalen_go.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "morvalen/word_rule.h"

namespace morvalen {
namespace {

// The generated file. $P stands for the package name, $T for an element type
// name and $W for its wrapper name (the type name through the word rule, then
// "SmartChannel"). The block is written once for each element type name.
constexpr std::string_view kHeader =
    "\n"
    "// Code generated DO NOT EDIT\n"
    "\n"
    "package $P\n"
    "\n";

constexpr std::string_view kBlock =
    "\n"
    "\n"
    "type $W struct {\n"
    "\tsmartChannel\n"
    "}\n"
    "func (sc $W) Send(msg $T) error {\n"
    "\treturn sc.smartChannel.Send(msg)\n"
    "}\n"
    "func (sc $W) Receive() ($T, bool) {\n"
    "\tif msg, ok := sc.smartChannel.Receive(); ok {\n"
    "\t\tresult, ok := msg.($T)\n"
    "\t\treturn result, ok\n"
    "\t} else {\n"
    "\t\tvar result $T\n"
    "\t\treturn result, ok\n"
    "\t}\n"
    "}\n";

constexpr std::string_view kTrailer =
    "\n"
    "\n";

constexpr std::string_view kWrapperSuffix = "SmartChannel";

// The template, prepared: each piece is fixed text followed by one value.
enum class Slot : unsigned char { kNothing, kPackage, kType, kWrapper };
struct Piece {
  std::string_view text;
  Slot slot = Slot::kNothing;
};

constexpr std::size_t count_pieces(std::string_view text) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '$'));
}

// Runs at compile time: a template with an unknown slot does not build.
template <std::size_t N>
consteval std::array<Piece, N> prepare(std::string_view text) {
  std::array<Piece, N> pieces{};
  std::size_t count = 0;
  for (std::size_t dollar; (dollar = text.find('$')) != std::string_view::npos;) {
    if (dollar + 1 >= text.size()) throw "a template slot needs a letter after '$'";
    Slot slot = Slot::kNothing;
    switch (text[dollar + 1]) {
      case 'P':
        slot = Slot::kPackage;
        break;
      case 'T':
        slot = Slot::kType;
        break;
      case 'W':
        slot = Slot::kWrapper;
        break;
      default:
        throw "unknown template slot";
    }
    pieces[count++] = Piece{text.substr(0, dollar), slot};
    text.remove_prefix(dollar + 2);
  }
  pieces[count] = Piece{text, Slot::kNothing};
  return pieces;
}

constexpr auto kHeaderPieces = prepare<count_pieces(kHeader)>(kHeader);
constexpr auto kBlockPieces = prepare<count_pieces(kBlock)>(kBlock);
constexpr auto kTrailerPieces = prepare<count_pieces(kTrailer)>(kTrailer);

// The value of each slot, indexed by Slot; kNothing stays empty.
using SlotValues = std::array<std::string_view, 4>;

bool write_pieces(std::span<const Piece> pieces, const SlotValues& values, OutputBuffer& out) {
  // Stops at the first failing write.
  return std::all_of(pieces.begin(), pieces.end(), [&](const Piece& piece) {
    return out.append(piece.text) && out.append(values[static_cast<std::size_t>(piece.slot)]);
  });
}

// The block's size for a type name whose wrapper name is as long as it (an
// ASCII one).
constexpr std::size_t block_size(std::size_t type_size) {
  std::size_t size = 0;
  for (const Piece& piece : kBlockPieces) {
    size += piece.text.size();
    if (piece.slot == Slot::kType) size += type_size;
    if (piece.slot == Slot::kWrapper) size += type_size + kWrapperSuffix.size();
  }
  return size;
}

// The block for an ASCII type name, written straight into the buffer from
// piece I on: each piece's text is a copy of a length known when compiling,
// which the compiler makes a few moves; the first wrapper slot gets the name
// through the word rule and the suffix, the later ones a copy of it. Null at
// a byte above 0x7F in the name.
template <std::size_t I = 0>
char* put_ascii_block(char* at, std::string_view type, std::string_view wrapper = {}) {
  constexpr Piece piece = kBlockPieces[I];
  static_assert(piece.slot != Slot::kPackage, "the block has no package slot");
  std::memcpy(at, piece.text.data(), piece.text.size());
  at += piece.text.size();
  if constexpr (piece.slot == Slot::kType) {
    if (!type.empty()) std::memcpy(at, type.data(), type.size());
    at += type.size();
  } else if constexpr (piece.slot == Slot::kWrapper) {
    if (wrapper.empty()) {  // the first: a wrapper name is never empty
      char* const start = at;
      at = put_ascii_title(type, at);
      if (at == nullptr) return nullptr;
      std::memcpy(at, kWrapperSuffix.data(), kWrapperSuffix.size());
      at += kWrapperSuffix.size();
      wrapper = std::string_view(start, static_cast<std::size_t>(at - start));
    } else {
      std::memcpy(at, wrapper.data(), wrapper.size());
      at += wrapper.size();
    }
  }
  if constexpr (I + 1 < kBlockPieces.size()) {
    return put_ascii_block<I + 1>(at, type, wrapper);
  } else {
    return at;
  }
}

}  // namespace

bool expand(const Data& data, OutputBuffer& out) {
  SlotValues values{};
  values[static_cast<std::size_t>(Slot::kPackage)] = data.package;
  if (!write_pieces(kHeaderPieces, values, out)) return false;
  std::string wrapper;  // reused, so that a block costs no allocation
  // One block for each name between commas, empty names included.
  for (std::string_view rest = data.types;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view type = rest.substr(0, comma);
    // Most blocks: an ASCII name, and room for the block in the buffer.
    const std::size_t size = block_size(type.size());
    if (char* const at = out.room_for(size);
        at != nullptr && put_ascii_block(at, type) != nullptr) {
      out.commit(size);
    } else {
      wrapper.clear();
      append_title(type, wrapper);
      wrapper += kWrapperSuffix;
      values[static_cast<std::size_t>(Slot::kType)] = type;
      values[static_cast<std::size_t>(Slot::kWrapper)] = wrapper;
      if (!write_pieces(kBlockPieces, values, out)) return false;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return write_pieces(kTrailerPieces, values, out);
}

}  // namespace morvalen
