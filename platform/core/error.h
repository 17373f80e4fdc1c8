#pragma once
// The error value that fallible calls hand back through an out-parameter,
// beside a null or false result. Nothing in this code base throws.
#include <QString>

namespace platform {

struct Error {
  QString domain;   // who failed: "media", "archive", "bookmark", a library name, ...
  int code = 0;     // the domain's own code (an AVERROR, an errno, ...)
  QString message;  // for logs and alerts: names the failing call and the file

  bool isSet() const { return !message.isEmpty() || code != 0; }
  QString text() const { return message; }
};

// Fills *error when error is not null; convenience for the common pattern.
inline void setError(Error* error, QString domain, int code, QString message) {
  if (error) *error = Error{std::move(domain), code, std::move(message)};
}

}  // namespace platform
