#pragma once
// One application instance per user session. The first process listens on a
// local socket in the user's private runtime folder (mode 0700, so only this
// user reaches it; the peer's user id is checked as well). Later processes
// hand their files and addresses to it and exit.
//
// Wire format, both ways: a 4-byte big-endian length, then that many bytes of
// JSON (at most 1 MiB). Request: {"files": [absolute paths], "addresses":
// [absolute URLs]}. Reply: {"answer": code}, codes as in Answer.
//
// Answers, for callers that report the outcome (the share helper):
//   0 Accepted       the files are being imported (or the addresses delivered)
//   1 OpenedProject  a project package among the files is being opened
//   2 RefusedBusy    an import or a movie is running; nothing was taken
//   3 Failed         the request was malformed or nothing could handle it
//   4 NotOpened      a project among the files was not opened (the user kept
//                    the project shown, or it could not be read)
//   5 NothingImported  none of the files could be imported
// A request with "reportOutcome": true is answered once the outcome is known
// (the project opened or not, the import finished), when the instance has
// an outcome handler; 0 then means the files were imported. Such a request
// is first acknowledged at once with {"taken": true}.
#include <QObject>
#include <QStringList>
#include <functional>

#include "platform/core/error.h"

class QLocalServer;

class QLocalSocket;

namespace platform::instance {

// How long a connection may take to send its whole request, and how many
// connections may be waiting for theirs at once; one past either is dropped.
inline constexpr int kRequestTimeoutMs = 5000;
inline constexpr int kMaxWaitingRequests = 32;

enum class Answer : int {
  Accepted = 0,
  OpenedProject = 1,
  RefusedBusy = 2,
  Failed = 3,
  NotOpened = 4,
  NothingImported = 5
};

struct Request {
  QStringList files;      // absolute paths
  QStringList addresses;  // absolute URLs other than file URLs
  bool reportOutcome = false;  // answer when it is done, not when it starts
};

// Splits command-line arguments into files (made absolute against
// workingDirectory; file:// URLs become paths) and addresses (anything with a
// scheme of two or more letters).
Request requestFromArguments(const QStringList& arguments, const QString& workingDirectory);

// The socket's path for an application id ("vimmerly"); empty with the error
// set when no private runtime folder can be had.
QString socketPath(const QString& applicationId, Error* error = nullptr);

// The receiving side, in the first process. Main thread only.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& applicationId, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the primary instance. False when another instance answers on the
  // socket (then forward to it) or the socket cannot be made (error set).
  // A socket left behind by a crashed instance is replaced.
  bool listen(Error* error = nullptr);
  bool isListening() const;

  // Replaces the limits above (for tests).
  void setRequestLimits(int timeoutMs, int maxWaiting) {
    requestTimeoutMs_ = timeoutMs;
    maxWaiting_ = maxWaiting;
  }

  // Runs on the main thread for every request that arrives.
  void setRequestHandler(std::function<Answer(const Request&)> handler) {
    handler_ = std::move(handler);
  }
  // Runs instead for requests that ask for their outcome; the answer is sent
  // when reply is called (at most once; dropped when the asker has gone).
  using Reply = std::function<void(Answer)>;
  void setOutcomeHandler(std::function<void(const Request&, Reply reply)> handler) {
    outcomeHandler_ = std::move(handler);
  }

 private:
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);

  QString applicationId_;
  QLocalServer* server_ = nullptr;
  int waiting_ = 0;  // connections whose request is not whole yet
  int requestTimeoutMs_ = kRequestTimeoutMs;
  int maxWaiting_ = kMaxWaitingRequests;
  std::function<Answer(const Request&)> handler_;
  std::function<void(const Request&, Reply)> outcomeHandler_;
};

// The sending side. True when a running instance took the request and
// answered (answer set). False, error set, when none runs or it did not
// answer in time: timeoutMs to connect, send and hear back, answerTimeoutMs
// (when not negative, else timeoutMs) for the answer to a request that was
// taken and waits for its outcome. That wait ends as well when the process
// of the instance that took the request ends (error code 7), even if the
// connection stays open (a process it started may hold it).
bool forwardToRunningInstance(const QString& applicationId, const Request& request, Answer* answer,
                              int timeoutMs = 10000, Error* error = nullptr, int answerTimeoutMs = -1);

}  // namespace platform::instance
