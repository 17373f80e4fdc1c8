#pragma once
// The photo-list parser: every photo-list answer of the client's operations
// (photo sets, groups, galleries, favorites, search, ...) becomes a result
// page of QVSflickrPhoto records.
//
// Flickr sends numbers as JSON numbers or as decimal texts, and texts as
// strings, numbers, null or {"_content": text}: every field is read in each
// of those forms. Addresses are taken only when they are absolute http or
// https addresses. Runs on the caller's thread; reads nothing from disk.
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"

namespace qvsflickr {

// The answer's payload (its first key other than "stat") as a page: "page",
// "pages" and "total" of the payload, and one photo per dictionary of its
// "photo" list, in answer order. Null when the answer is not an object. The
// answer's "stat" is not looked at: callers check the answer first.
QVSflickrReturnObjectsContainerPtr parsePhotoResponse(const nlohmann::ordered_json& answer);

// One photo from one dictionary of a "photo" list (the dictionary is kept
// as the photo's dictionaryRepresentation). Null when it is not an object.
QVSflickrPhotoPtr photoFromDictionary(const nlohmann::ordered_json& dictionary);

// Readers of single answer values that the record parsers share (the plain
// texts, numbers and booleans: QVSflickrJSON.h). Numbers may come as JSON
// numbers or decimal texts.
namespace answer {
// An absolute http or https address with a host; empty otherwise.
QUrl webAddress(const nlohmann::ordered_json& object, const char* key);
// Unix seconds as a UTC date; invalid when absent, 0 or out of range.
QDateTime unixDate(const nlohmann::ordered_json& object, const char* key);
// "yyyy-MM-dd HH:mm:ss" (Gregorian, C locale) in the system time zone;
// invalid when empty or malformed.
QDateTime takenDate(const QString& text);
// Flickr licence number L from 0 to 6: 2 to the power L + 1; anything
// else (another number, none, not a whole number): 2.
quint64 licenseBit(const nlohmann::ordered_json& object, const char* key);
}  // namespace answer

}  // namespace qvsflickr
