#pragma once
// The caller's side of one creation run over the service connection: starts
// the service process, sends the create message, relays progress calls, sends
// a cancel on request and ends the run exactly once, either with the
// service's reply (finished) or, when the service goes away before replying,
// with interrupted. The application's creation controller and vimmerly-render
// both drive the service through it. Main thread only.
//
// The service can be started ahead of the run (prepareService), so that its
// start overlaps what the caller does before it has a request: the run then
// takes the prepared process when it is the same program and still alive,
// and otherwise starts another as if none had been prepared. A prepared
// service waits for its request doing nothing; when the connection closes
// first (closeConnection, or the client goes) it exits cleanly, having made
// nothing.
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "platform/ipc/video_creation_protocol.h"

namespace platform::ipc {

class MessageChannel;

class VideoCreationClient : public QObject {
  Q_OBJECT
 public:
  explicit VideoCreationClient(QObject* parent = nullptr);
  // Closes the connection; a service still running then cancels its run,
  // cleans up and exits. Waits briefly for it, then kills it.
  ~VideoCreationClient() override;

  // Where the service's diagnostics go: the caller's stderr unless set.
  void setServiceStandardErrorFile(const QString& path);

  // Starts the service ahead of the run; true when a prepared service of
  // that program is running afterwards. Once the run has started it does
  // nothing (and answers false).
  bool prepareService(const QString& serviceExecutable, Error* error = nullptr);
  // A prepared service is waiting for its request (as far as is known now).
  bool hasPreparedService() const;

  // Sends the request to the prepared service when it is serviceExecutable's
  // and alive, else starts the service first (a prepared one that died or is
  // another program's is let go, without a word to the caller).
  [[nodiscard]] bool startCreation(const QString& serviceExecutable, const CreateRequest& request, Error* error);
  // Sends "cancelCreation"; the run then ends with the service's reply. A
  // service that has not replied within the grace period after the cancel
  // is ended (killed), and the run ends with interrupted: a hung service
  // never keeps its caller busy.
  void cancelCreation();
  void setCancelGracePeriod(int milliseconds) { cancelGraceMs_ = milliseconds; }
  // Closes the connection without waiting for the reply (the service cancels;
  // a prepared service that had no request yet exits).
  void closeConnection();

  bool isRunning() const { return running_; }
  qint64 servicePid() const;
  // Waits up to timeoutMs for the service process to end.
  bool waitForServiceExit(int timeoutMs);
  int serviceExitCode() const;
  QProcess::ExitStatus serviceExitStatus() const;

 signals:
  void progress(const platform::ipc::ProgressCall& call);
  void finished(const platform::ipc::CreateReply& reply);
  // The connection ended before a reply: the service died or broke the
  // protocol. Emitted once the service process has ended, any partial movie
  // it left in the save folder removed.
  void interrupted(const platform::Error& error);

 private:
  // forRun: the start is the run's own (a failure is logged), not a prepared one.
  bool launch(const QString& serviceExecutable, Error* error, bool forRun);
  bool preparedServiceIsAlive() const;
  // Lets the service go without waiting for it: the connection closes, the
  // process ends by itself and is reaped when it does.
  void letServiceGo();
  void onMessage(const ArchiveDictionary& message);
  void end();
  // Ends the run without a reply: once the service process has ended, its
  // partial movie (if it left one) is removed and interrupted is emitted.
  void endInterrupted(const Error& error);

  std::unique_ptr<QProcess> process_;
  QString executable_;  // the program process_ runs
  MessageChannel* channel_ = nullptr;
  bool requestSent_ = false;
  bool replied_ = false;  // the run ended with the service's reply
  QString saveFolder_;    // where the run's movie goes (and its partial movie)
  QString stderrFile_;
  bool running_ = false;
  int cancelGraceMs_ = 30000;
  QTimer* cancelTimer_ = nullptr;
};

}  // namespace platform::ipc
