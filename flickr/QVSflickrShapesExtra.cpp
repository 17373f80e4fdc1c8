/*
 * Helpers that the photo operations share: argument errors, cache file names, in-place edits of
 * answer JSON, and sending signed requests. send() and batchWriteKeepingFirstError() both go
 * through the client's _executeMethod(). Each judges the answer with _responseContainsError() and
 * turns a failed answer into the error from errorForFailedAnswer().
 */
#include "flickr/QVSflickrShapesExtra.h"

namespace qvsflickr::shapes {

bool missing(QVSflickrError* error, const QString& name) {
  qvsflickrSetError(error, QVSflickrError::missingInfo(name));
  // Answers false so that a caller can fail its own check with one `return missing(error, name)`.
  return false;
}

QString fileName(const QString& pattern, const QStringList& parts) {
  // A refused part gives an empty name, so callers must treat an empty result as "no cache file".
  return cache::cacheFileName(pattern, parts).value_or(QString());
}

QVSflickrJSON* payloadOf(QVSflickrJSON& answer) {
  if (!answer.is_object()) return nullptr;
  QVSflickrJSON* payload = json::nonStatContent(answer);
  // A payload that exists but is no object also gives null, so a non-null result can always be
  // used as an object.
  if (payload && !payload->is_object()) return nullptr;
  return payload;
}

QVSflickrJSON& arrayIn(QVSflickrJSON& object, const char* key) {
  QVSflickrJSON& value = object[key];
  // A value that is not an array, such as a string, is replaced by an empty array before it is
  // handed out.
  if (!value.is_array()) value = QVSflickrJSON::array();
  return value;
}

BatchResult batchWriteKeepingFirstError(const QVSflickr& flickr, const QVSflickrSession& session, int count,
                                        const std::function<std::optional<Write>(int index)>& requestFor) {
  BatchResult outcome;
  for (int i = 0; i < count; ++i) {
    const auto write = requestFor(i);
    // Indices for which requestFor answers nothing are skipped: they appear in neither `changed`
    // nor `failed`.
    if (!write) continue;
    QVSflickrAnswer answer = flickr._executeMethod(session, write->method, write->parameters, write->httpMethod);
    if (QVSflickr::_responseContainsError(answer, nullptr)) {
      const QVSflickrError found = QVSflickr::errorForFailedAnswer(answer);
      // firstError is set only once, while lastError is overwritten on each failure. With failures
      // at indices 2 and 5, firstError holds 2's error and lastError holds 5's.
      if (!outcome.firstError) outcome.firstError = found;
      outcome.lastError = found;
      outcome.failed.append(i);
      continue;
    }
    outcome.changed.append(i);
    // Only successful writes add an answer, so `answers` lines up entry by entry with `changed`.
    outcome.answers.push_back(std::move(*answer.json));
  }
  return outcome;
}

std::optional<QVSflickrJSON> send(const QVSflickr& flickr, const QVSflickrSession& session, const QString& method,
                                  const QVSflickrParameters& parameters, QVSflickrError* error,
                                  const QByteArray& httpMethod) {
  QVSflickrAnswer answer = flickr._executeMethod(session, method, parameters, httpMethod);
  if (QVSflickr::_responseContainsError(answer, nullptr)) {
    qvsflickrSetError(error, QVSflickr::errorForFailedAnswer(answer));
    return std::nullopt;
  }
  return std::move(answer.json);
}

}  // namespace qvsflickr::shapes
