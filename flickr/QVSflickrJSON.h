#pragma once
// How Flickr code reads JSON answers. Answers are nlohmann ordered_json
// (key order kept: "the first key other than stat" is the payload). Flickr
// sends numbers sometimes as numbers, sometimes as texts, and wraps many
// texts as {"_content": text}; these helpers read every shape the same way.
// Pure functions; safe from any thread.
#include <QString>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/json/bounded_json.h"

using QVSflickrJSON = nlohmann::ordered_json;

namespace qvsflickr::json {

// The value of the first key other than "stat", in key order; null when the
// value is no object or has no such key.
const QVSflickrJSON* nonStatContent(const QVSflickrJSON& answer);
QVSflickrJSON* nonStatContent(QVSflickrJSON& answer);
// That key; empty when there is none.
QString nonStatContentKey(const QVSflickrJSON& answer);
// The text of "stat"; empty when absent.
QString statValue(const QVSflickrJSON& answer);

// object[key] when the value is an object holding key; a null value
// otherwise. Never throws, whatever the value's type.
const QVSflickrJSON& member(const QVSflickrJSON& object, const char* key);

// The text of any JSON value: a string itself, a number's decimal text
// (integers without ".0"), true/false as "1"/"0", null and anything missing
// as "", objects and arrays as "".
QString stringValue(const QVSflickrJSON& value);
// stringValue of object[key]; "" when the object lacks it or is no object.
QString stringValue(const QVSflickrJSON& object, const char* key);
// The "_content" text of object[key] ({"title": {"_content": "x"}} -> "x");
// nothing when absent. A plain text under key is taken as it is.
std::optional<QString> contentOfKey(const QVSflickrJSON& object, const char* key);
// Integer of a number or a decimal text; `fallback` for anything else.
qint64 integerValue(const QVSflickrJSON& value, qint64 fallback = 0);
qint64 integerValue(const QVSflickrJSON& object, const char* key, qint64 fallback = 0);
// Booleans: true, non-zero numbers, "1", "true" (any case).
bool boolValue(const QVSflickrJSON& value);
// A number equals the text of its value; a text equals itself.
bool isEqualToString(const QVSflickrJSON& value, const QString& text);

// --- Reading and writing whole answers -----------------------------------
// Answers are read through the bounded parse every answer from outside goes
// through (platform/json): text nested deeper than kMaximumAnswerDepth is
// refused before it is parsed.
inline constexpr int kMaximumAnswerDepth = platform::json::kMaximumDepth;
using platform::json::nestingDepth;
// The JSON text parsed (key order kept); nothing for text that is no JSON
// or nests deeper than kMaximumAnswerDepth. Never throws.
inline std::optional<QVSflickrJSON> parseAnswer(const char* begin, const char* end) {
  return platform::json::parseBounded(begin, end);
}
// Compact JSON text of a value, written without recursion (invalid UTF-8
// in a text is replaced, never thrown about).
std::string dumpAnswer(const QVSflickrJSON& value);

// JSON text <-> QString.
std::string toStdString(const QString& text);
QString fromStdString(const std::string& text);

}  // namespace qvsflickr::json
