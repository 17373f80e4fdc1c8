#pragma once
// Small additions to the operation shapes that the photo operations share:
// the batch walk that keeps the first failure, answer-payload access for
// patches, and the short forms of the argument errors.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "flickr/QVSflickrCache.h"
#include "flickr/QVSflickrOperationShapes.h"

namespace qvsflickr::shapes {

// Fills *error with QVSflickrError::missingInfo(name); answers false.
bool missing(QVSflickrError* error, const QString& name);
// cache::cacheFileName() with the parts; empty when a part is refused.
QString fileName(const QString& pattern, const QStringList& parts);
// The answer's payload as an object, made when missing; null when the
// answer is no object.
QVSflickrJSON* payloadOf(QVSflickrJSON& answer);
// The array under key in the object, made (empty) when missing or no array.
QVSflickrJSON& arrayIn(QVSflickrJSON& object, const char* key);

// The same walk as batchWrite(), keeping the first failure's error as well.
struct BatchResult : BatchOutcome {
  std::optional<QVSflickrError> firstError;
};
BatchResult batchWriteKeepingFirstError(const QVSflickr& flickr, const QVSflickrSession& session, int count,
                                        const std::function<std::optional<Write>(int index)>& requestFor);

// A request that needs only a signed-in token (no rights test): the
// answer, or nothing with the error of the failed answer.
std::optional<QVSflickrJSON> send(const QVSflickr& flickr, const QVSflickrSession& session, const QString& method,
                                  const QVSflickrParameters& parameters, QVSflickrError* error,
                                  const QByteArray& httpMethod = "POST");

}  // namespace qvsflickr::shapes
