/*
 * Counts the nesting of JSON text in one linear scan, and only text within that bound is parsed
 * with nlohmann, so every failure becomes a Refusal rather than an exception.
 */
#include "platform/json/bounded_json.h"

#include <exception>

namespace platform::json {

int nestingDepth(const char* begin, const char* end, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (const char* p = begin; p < end; ++p) {
    const char c = *p;
    if (inString) {
      // A backslash skips the next character, so an escaped quote inside a string does not close
      // it.
      if (c == '\\') ++p;  // the escaped character is skipped
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::optional<nlohmann::ordered_json> parseBounded(const char* begin, const char* end, Refusal* refusal) {
  auto refuse = [refusal](Refusal why) {
    if (refusal) *refusal = why;
    return std::nullopt;
  };
  if (!begin || begin >= end) return refuse(Refusal::Empty);
  if (nestingDepth(begin, end) > kMaximumDepth) return refuse(Refusal::TooDeep);
  try {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    auto parsed = nlohmann::ordered_json::parse(begin, end, nullptr, false);
    if (parsed.is_discarded()) return refuse(Refusal::NotJSON);
    if (refusal) *refusal = Refusal::None;
    return parsed;
  } catch (const std::exception&) {
    return refuse(Refusal::NotJSON);
  }
}

}  // namespace platform::json
