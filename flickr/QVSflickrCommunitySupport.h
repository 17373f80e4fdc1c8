#pragma once
// Small helpers the community operations share: keyed errors, safe cache
// names, payload access for patches, a checked request and Unix times.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrJSON.h"
#include "platform/strings/localized_strings.h"

namespace qvsflickr::community {

// An error whose title and text are these two string-table keys.
inline QVSflickrError keyedError(const QString& titleKey, const QString& textKey) {
  return QVSflickrError(platform::localizedString(titleKey), platform::localizedString(textKey));
}
inline bool fail(QVSflickrError* error, const QVSflickrError& e) {
  qvsflickrSetError(error, e);
  return false;
}
inline void clearError(QVSflickrError* error) {
  if (error) *error = QVSflickrError();
}

// cache::cacheFileName(), nothing when a part is refused.
inline std::optional<QString> fileName(const QString& pattern, const QStringList& parts) {
  return cache::cacheFileName(pattern, parts);
}

// The payload of an answer as an object (made when missing); null when the
// answer is no object.
inline QVSflickrJSON* payloadOf(QVSflickrJSON& answer) {
  if (!answer.is_object()) return nullptr;
  if (QVSflickrJSON* payload = json::nonStatContent(answer); payload && payload->is_object()) return payload;
  return nullptr;
}
// The array under key (made empty when missing or no array).
inline QVSflickrJSON& arrayIn(QVSflickrJSON& object, const char* key) {
  if (!object.contains(key) || !object[key].is_array()) object[key] = QVSflickrJSON::array();
  return object[key];
}
inline QVSflickrJSON content(const QString& text) { return QVSflickrJSON{{"_content", json::toStdString(text)}}; }
inline std::string text(const QString& t) { return json::toStdString(t); }
inline std::string number(qint64 n) { return std::to_string(n); }

// One request and its check: the answer, or nothing with the failed
// answer's error (transport, the table's, else unknown).
inline std::optional<QVSflickrJSON> send(const QVSflickr& flickr, const QVSflickrSession& session,
                                         const QString& method, const QVSflickrParameters& parameters,
                                         QVSflickrError* error, const QByteArray& httpMethod = "GET") {
  QVSflickrAnswer answer = flickr._executeMethod(session, method, parameters, httpMethod);
  if (QVSflickr::_responseContainsError(answer, nullptr)) {
    qvsflickrSetError(error, QVSflickr::errorForFailedAnswer(answer));
    return std::nullopt;
  }
  return std::move(answer.json);
}

// Unix seconds of a value (text or number) as a date; invalid for none.
inline QDateTime unixDate(const QVSflickrJSON& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return {};
  const qint64 seconds = json::integerValue(object, key, -1);
  if (seconds < 0) return {};
  return QDateTime::fromSecsSinceEpoch(seconds);
}
inline std::string unixNowText(const QDateTime& now) { return number(now.toSecsSinceEpoch()); }

// An address on the service's web site (the webBase setting, https by
// default) with this path.
inline QUrl webAddress(const QString& webBase, const QString& path) {
  QUrl url(webBase);
  if (!path.isEmpty()) url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
  return url;
}

}  // namespace qvsflickr::community
