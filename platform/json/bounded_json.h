#pragma once
// The one way JSON that comes from outside (answers of the online services,
// and the cache pages written from them) is read: its nesting is bounded
// before it is parsed.
//
// The services' answers never nest deeper than about ten levels. Text nested
// deeper than kMaximumDepth is refused unparsed, so that nothing downstream
// (the parser's tree, copies, comparisons, writers) ever meets a tree deep
// enough to exhaust a thread's stack, whatever the answer holds.
//
// Pure functions; safe from any thread; never throw.
#include <optional>

#include <nlohmann/json.hpp>

namespace platform::json {

inline constexpr int kMaximumDepth = 64;

// Why text was not taken.
enum class Refusal {
  None,
  Empty,    // no text at all
  TooDeep,  // arrays and objects nest deeper than kMaximumDepth
  NotJSON,  // malformed
};

// The deepest nesting of arrays and objects in JSON text, counted without
// recursion and without parsing (brackets inside strings do not count).
// Stops counting at limit + 1.
int nestingDepth(const char* begin, const char* end, int limit = kMaximumDepth);

// The JSON text parsed (key order kept); nothing for empty text, text that is
// no JSON, or text that nests deeper than kMaximumDepth (why: *refusal).
std::optional<nlohmann::ordered_json> parseBounded(const char* begin, const char* end,
                                                    Refusal* refusal = nullptr);

}  // namespace platform::json
