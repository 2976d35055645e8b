/*
 * Works out how much filler brings a JSON object up to a requested size.
 */
#include "padding.h"

#include "limits.h"

namespace kestrium::farmsim {

Padded PadJsonObject(std::string_view object, std::size_t atLeast) {
  Padded padded;
  padded.head = "{\"padding\":\"";
  // For {} the tail is just a quote and a brace: a comma there would break the JSON.
  const std::string_view rest = object.size() > 2 ? object.substr(1) : std::string_view("}");
  padded.tail = std::string(object.size() > 2 ? "\"," : "\"") + std::string(rest);
  const std::size_t frame = padded.head.size() + padded.tail.size();
  padded.fill = atLeast > frame ? atLeast - frame : 0;
  return padded;
}

std::string_view FillerChunk() {
  static const std::string kFiller(kStreamChunk, 'x');
  return kFiller;
}

}  // namespace kestrium::farmsim
