// SPDX-License-Identifier: Apache-2.0
#include "reply_shape.h"

#include <algorithm>
#include <optional>

namespace kestrium::farmsim {

namespace {

// Bytes no UTF-8 decoder accepts: a lone continuation byte, an overlong form, a cut-off sequence,
// bytes never used.
constexpr std::string_view kInvalidUtf8 = "bad \x80 \xC0\xAF \xE2\x82 \xFF\xFE end";

// Integers beyond 64 bits either way, the ends of a double's range, one below its smallest
// value, and an integer kHugeNumberDigits long: all of them still decode (as doubles).
std::string hugeNumbers() {
  return "[123456789012345678901234567890,18446744073709551616,-9223372036854775809,1.7976931348623157e308,"
         "-1.7976931348623157e308,4.9e-324,0.1e-400," +
         std::string(kHugeNumberDigits, '9') + "]";
}

JsonShape commonShape(const Faults& faults) {
  JsonShape shape;
  shape.flatTo = faults.bigReply;
  shape.padTo = faults.bigText;
  shape.deep = faults.deepJson;
  shape.invalidUtf8 = faults.invalidUtf8;
  shape.hugeNumbers = faults.hugeNumbers;
  return shape;
}

}  // namespace

JsonShape WebShape(const Faults& faults) {
  JsonShape shape = commonShape(faults);
  if (faults.hugeHttp) shape.padTo = std::max<std::size_t>(shape.padTo, kHugeHttpBody);
  return shape;
}

JsonShape CgminerShape(const Faults& faults) {
  JsonShape shape = commonShape(faults);
  if (faults.hugeCgminer) shape.padTo = std::max<std::size_t>(shape.padTo, kHugeCgminerReply);
  return shape;
}

std::size_t Shaped::Size() const {
  std::size_t size = 0;
  for (const Piece& piece : pieces) size += piece.text.size() * piece.repeat;
  return size;
}

Shaped ShapeJsonObject(std::string_view object, const JsonShape& shape) {
  if (shape.Plain()) return Shaped{{Piece{std::string(object)}}};
  const std::string_view members = object.size() > 2 ? object.substr(1, object.size() - 2) : std::string_view();
  Shaped shaped;
  auto add = [&](std::string text, std::size_t repeat = 1) {
    shaped.pieces.push_back({std::move(text), repeat});
    return shaped.pieces.size() - 1;
  };
  bool first = true;
  auto member = [&](std::string_view name) {
    add(std::string(first ? "{" : ",") + "\"" + std::string(name) + "\":");
    first = false;
  };
  if (shape.deep) {
    member("deep");
    add("[", kDeepNesting);
    add("]", kDeepNesting);
  }
  if (shape.invalidUtf8) {
    member("junk");
    add("\"" + std::string(kInvalidUtf8) + "\"");
  }
  if (shape.hugeNumbers) {
    member("huge");
    add(hugeNumbers());
  }
  std::optional<std::size_t> flatFill, padFill;  // pieces whose repeat is set once the rest is known
  if (shape.flatTo > 0) {
    member("flat");
    add("[");
    flatFill = add("0,", 0);
    add("0]");
  }
  if (shape.padTo > 0) {
    member("padding");
    add("\"");
    padFill = add(std::string(1, 'x'), 0);
    add("\"");
  }
  // The reply's own members, after a comma when any came before.
  std::string rest(first ? "{" : members.empty() ? "" : ",");
  rest.append(members).push_back('}');
  add(std::move(rest));

  if (flatFill && shaped.Size() < shape.flatTo) shaped.pieces[*flatFill].repeat = (shape.flatTo - shaped.Size() + 1) / 2;
  if (padFill && shaped.Size() < shape.padTo) shaped.pieces[*padFill].repeat = shape.padTo - shaped.Size();
  return shaped;
}

}  // namespace kestrium::farmsim
