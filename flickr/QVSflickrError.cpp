/*
 * Builds error values from string-table keys, network-layer failures and HTTP statuses, and keeps
 * three shared errors built once. It also renders errors for logs and for the platform's error
 * type.
 */
#include "flickr/QVSflickrError.h"

#include "platform/net/http_client.h"
#include "platform/strings/localized_strings.h"

QVSflickrError::QVSflickrError(QString errorTitle, QString errorDescription)
    : title_(std::move(errorTitle)), description_(std::move(errorDescription)) {}

QVSflickrError::QVSflickrError(QString domain, int code, QString errorTitle, QString errorDescription)
    : domain_(std::move(domain)), code_(code), title_(std::move(errorTitle)),
      description_(std::move(errorDescription)) {}

QVSflickrError QVSflickrError::missingInfo(const QString& name) {
  return QVSflickrError(platform::localizedString(name + QStringLiteral("Text")),
                        platform::localizedString(name + QStringLiteral("InformativeText")));
}

QVSflickrError QVSflickrError::fromTransport(const platform::Error& error) {
  // An empty domain becomes "net", so a logged transport error always names a domain.
  const QString domain = error.domain.isEmpty() ? QStringLiteral("net") : error.domain;
  // Only the network layer's own FileFailed code counts; the same number under another domain gets
  // the connection title.
  const bool fileFailed = domain == platform::net::kErrorDomain && error.code == platform::net::FileFailed;
  // A code of 0 becomes -1, so a transport error never carries the client's own code 0. Example:
  // empty domain and code 0 give domain "net" and code -1.
  return QVSflickrError(domain, error.code == 0 ? -1 : error.code,
                        platform::localizedString(fileFailed ? QStringLiteral("qvsflickrFileErrorTitle")
                                                             : QStringLiteral("qvsflickrConnectionErrorTitle")),
                        error.message);
}

std::optional<QVSflickrError> QVSflickrError::fromHttpStatus(long status) {
  // Checked before the 5xx range because 503 lies inside it; swapping the tests would report 503
  // as a failure. The status is substituted into the description through arg. For example, 502
  // gives the failed error and 404 gives none.
  if (status == 429 || status == 503)
    return QVSflickrError(platform::localizedString(QStringLiteral("qvsflickrServiceBusyErrorTitle")),
                          platform::localizedString(QStringLiteral("qvsflickrServiceBusyErrorInformativeText"))
                              .arg(status));
  if (status >= 500 && status <= 599)
    return QVSflickrError(platform::localizedString(QStringLiteral("qvsflickrServiceFailedErrorTitle")),
                          platform::localizedString(QStringLiteral("qvsflickrServiceFailedErrorInformativeText"))
                              .arg(status));
  return std::nullopt;
}

const QVSflickrError& QVSflickrError::unknownError() {
  // A function-local static, built on the first call. Its strings are looked up once, so later
  // changes to the string table do not reach it.
  static const QVSflickrError error(
      platform::localizedString(QStringLiteral("qvsflickrUnknownErrorTitle")),
      platform::localizedString(QStringLiteral("qvsflickrUnknownErrorInformativeText")));
  return error;
}

const QVSflickrError& QVSflickrError::notAuthorizedError() {
  static const QVSflickrError error(
      platform::localizedString(QStringLiteral("qvsflickrNotAuthorizedErrorTitle")),
      platform::localizedString(QStringLiteral("qvsflickrNotAuthorizedErrorInformativeText")));
  return error;
}

const QVSflickrError& QVSflickrError::insufficientPermissionsError() {
  static const QVSflickrError error(
      platform::localizedString(QStringLiteral("qvsflickrNotEnoughPermissionsErrorTitle")),
      platform::localizedString(QStringLiteral("qvsflickrNotEnoughPermissionsErrorInformativeText")));
  return error;
}

QString QVSflickrError::description() const {
  return QStringLiteral("QVSflickrError - %1, %2").arg(title_, description_);
}

bool QVSflickrError::operator==(const QVSflickrError& other) const {
  return domain_ == other.domain_ && code_ == other.code_ && title_ == other.title_ &&
         description_ == other.description_;
}

platform::Error QVSflickrError::toPlatformError() const {
  // An empty description gives the title alone; otherwise the message reads "title: description",
  // as in "T: D".
  return platform::Error{domain_, code_,
                         description_.isEmpty() ? title_ : title_ + QStringLiteral(": ") + description_};
}
