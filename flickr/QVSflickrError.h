#pragma once
// The Flickr client's error: a title and a description the user can read
// (the import view shows both), with a domain and a code for logs. Every
// fallible Flickr operation hands one back through a nullable out-parameter
// beside a null or false result; nothing is thrown.
//
// Errors made by the client itself have the domain "QVSflickErrorDomain" and
// code 0. A transport failure (no connection, time-out, reset) keeps the
// network layer's domain and code, with a fixed title and the network
// layer's message as description.
//
// A value type: copy it freely across threads.
#include <QString>
#include <optional>

#include "platform/core/error.h"

inline const QString kQVSflickrErrorDomain = QStringLiteral("QVSflickErrorDomain");

class QVSflickrError {
 public:
  QVSflickrError() = default;  // "no error": isSet() is false
  // Domain "QVSflickErrorDomain", code 0.
  QVSflickrError(QString errorTitle, QString errorDescription);
  QVSflickrError(QString domain, int code, QString errorTitle, QString errorDescription);

  // From a pair of string-table keys: <name>Text gives the title,
  // <name>InformativeText the description, both looked up in the default
  // table ("qvsflickrPhotosOfPhotosetMissingInfo" -> the error of a missing
  // photo set). The shape of every "missing arguments" error.
  static QVSflickrError missingInfo(const QString& name);
  // A transport failure of the network layer (see above). A file that could
  // not be written (a name the disk refuses, a full disk) is no failure to
  // reach the service: it gets the file error's title.
  static QVSflickrError fromTransport(const platform::Error& error);
  // An answer that is no JSON, by its HTTP status: 429 and 503 say the
  // service is busy (try later), other 5xx that it failed. Nothing for
  // other statuses.
  static std::optional<QVSflickrError> fromHttpStatus(long status);

  // The three shared errors: built once (thread-safe), then always the same
  // object. Titles and descriptions come from the default string table.
  static const QVSflickrError& unknownError();
  static const QVSflickrError& notAuthorizedError();
  static const QVSflickrError& insufficientPermissionsError();

  bool isSet() const { return !title_.isEmpty() || !description_.isEmpty() || code_ != 0; }
  const QString& errorTitle() const { return title_; }
  const QString& errorDescription() const { return description_; }
  void setErrorTitle(const QString& title) { title_ = title; }
  void setErrorDescription(const QString& description) { description_ = description; }
  const QString& domain() const { return domain_; }
  int code() const { return code_; }
  bool isTransportError() const { return domain_ != kQVSflickrErrorDomain; }

  QString localizedDescription() const { return title_; }
  QString localizedRecoverySuggestion() const { return description_; }
  // "QVSflickrError - <title>, <description>", for logs.
  QString description() const;

  // Same domain, code, title and description.
  bool operator==(const QVSflickrError& other) const;
  bool operator!=(const QVSflickrError& other) const { return !(*this == other); }

  // The platform's error form: domain, code, "title: description".
  platform::Error toPlatformError() const;

 private:
  QString domain_ = kQVSflickrErrorDomain;
  int code_ = 0;
  QString title_;
  QString description_;
};

// Fills *out when out is not null.
inline void qvsflickrSetError(QVSflickrError* out, const QVSflickrError& error) {
  if (out) *out = error;
}
