#pragma once
// Synchronous HTTP over libcurl: one handle per call, so a call may run on
// any thread and needs no event loop. Callers run it on a
// background thread; the UI thread never calls it.
//
// Only http and https are spoken, redirects included: a redirect to any other
// scheme (file://, ftp://, ...) fails the call. TLS peers and host names are
// always verified.
//
// A call ends with a Response as soon as an answer arrived, whatever its
// status: whether 404 or an HTML page counts as a failure is the caller's
// decision (Response::isSuccess() is the common test). Transport failures
// (no connection, time-out, cancel, refused redirect, unwritable file) answer
// nothing and set the error.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

#include "platform/core/error.h"

namespace platform::net {

inline const QString kErrorDomain = QStringLiteral("net");

// Error codes of the "net" domain. Transport failures reported by libcurl
// keep libcurl's own code (CURLcode) plus kCurlBase.
enum ErrorCode {
  BadAddress = 1,      // not an http or https address with a host
  Cancelled,           // the cancel flag, the progress callback or abortAllRequests() stopped it
  RefusedRedirect,     // a redirect led to a scheme other than http or https
  TooLarge,            // the answer exceeded Request::maxMemoryBytes
  FileFailed,          // the destination file could not be written
  TimedOut,            // connection or idle time-out
  BodyFailed,          // the body source failed or ended before its length
  kCurlBase = 1000,    // + CURLcode for every other libcurl failure
};

// A request body read piece by piece while it is sent (an upload streamed
// from a file), so that it is never held in memory whole. Its length is
// known before the request starts and is sent as Content-Length.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The number of bytes the body has in all.
  virtual qint64 size() const = 0;
  // Copies the next bytes into buffer (at most maxBytes) and answers how
  // many; 0 means the source has nothing more, -1 that it failed. A source
  // that ends (or fails) before size() bytes fails the call with BodyFailed:
  // a short body is never sent as if it were whole.
  virtual qint64 read(char* buffer, qint64 maxBytes) = 0;
};

struct Header {
  QByteArray name;
  QByteArray value;
};

struct Request {
  QString url;
  QByteArray method = "GET";  // "GET", "POST", "PUT", "DELETE", "HEAD", ...
  QList<Header> headers;      // added to (or replacing) libcurl's defaults
  QByteArray body;            // sent with POST/PUT; empty for none
  // When set, the body is read from this source instead of `body` (POST and
  // PUT). Not owned; read on the calling thread while the call runs.
  BodySource* bodySource = nullptr;

  // The connection must stand within connectTimeoutSeconds, and the transfer
  // fails when no byte moves for idleTimeoutSeconds. totalTimeoutSeconds
  // (0 = none) bounds the whole call.
  int connectTimeoutSeconds = 60;
  int idleTimeoutSeconds = 60;
  int totalTimeoutSeconds = 0;
  int maxRedirects = 10;  // 0: redirects are answered, not followed

  // When set, a 2xx answer's body is written to this file, replacing it in
  // one rename only once the whole body has arrived; a failed or cut-off
  // transfer leaves no file behind and an existing file untouched. Other
  // answers' bodies stay in memory (for their error text), never in the file.
  QString downloadPath;
  // Bodies kept in memory larger than this fail the call (TooLarge).
  qint64 maxMemoryBytes = 64 * 1024 * 1024;

  // Polled while the call runs (at least once a second, also while idle);
  // setting it ends the call with Cancelled. Not owned; may be null.
  const std::atomic<bool>* cancel = nullptr;
  // Progress of the answer's body: bytes so far, bytes expected (0 when
  // unknown). Runs on the calling thread; answering false cancels.
  std::function<bool(qint64 received, qint64 expected)> progress;
  // Progress of the request's body: bytes sent so far, bytes to send in
  // all. Runs on the calling thread whenever the count moves; answering
  // false cancels.
  std::function<bool(qint64 sent, qint64 expected)> uploadProgress;
};

struct Response {
  long status = 0;            // the final answer's HTTP status
  QByteArray contentType;     // the final answer's Content-Type, as sent
  QList<Header> headers;      // the final answer's header lines, in order
  QByteArray body;            // empty when written to Request::downloadPath
  bool bodyInFile = false;    // true when the body went to downloadPath
  qint64 bodyBytes = 0;       // bytes of body received (memory or file)
  QString effectiveUrl;       // the address that answered, after redirects

  bool isSuccess() const { return status >= 200 && status < 300; }
  // The media type without parameters, lower case: "text/html".
  QByteArray mimeType() const;
  // The first header of that name (case-insensitive); empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// Runs the request to its end on the calling thread.
[[nodiscard]] std::optional<Response> perform(const Request& request, Error* error = nullptr);

// Shorthands. get() keeps the body in memory.
[[nodiscard]] std::optional<Response> get(const QString& url, const QList<Header>& headers = {},
                                          Error* error = nullptr);
[[nodiscard]] std::optional<Response> post(const QString& url, const QByteArray& body,
                                           const QByteArray& contentType,
                                           const QList<Header>& headers = {}, Error* error = nullptr);

// True for an absolute http or https address with a host.
[[nodiscard]] bool isWebAddress(const QString& url);

// For a process that quits: every call running on any thread ends at once
// with Cancelled (a call waiting for an answer is woken, not left to its
// time-out), and every call begun afterwards fails the same way before it
// connects. No worker then holds the process up for an answer nobody waits
// for. Any thread; lasts for the rest of the process.
void abortAllRequests();
[[nodiscard]] bool requestsAborted();
// Tests only: calls run again after abortAllRequests().
void allowRequestsAgainForTesting();

}  // namespace platform::net
