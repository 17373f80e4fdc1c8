#pragma once
// The application's side of one creation run. It shows the creation progress
// accessory in the main window at once (from then on the application is
// busy), builds the request from the current project off the UI thread,
// starts the rendering service, relays its progress reports to the
// accessory, forwards the user's confirmed cancel, and ends the run exactly
// once: it removes the accessory and calls its completion with the movie's
// path, or with nothing.
//
// How a run ends, and what the completion gets:
//   the service made a movie                       path, no error (and the
//                                                  photos it could not show)
//   the user confirmed the cancel                  nothing, cancelled
//   the service failed, or ended without a movie   nothing, the service's error (or none)
//   the service could not be started, died, or
//   stopped answering                              nothing, an error saying so
// Every failure is logged once (the service connection logs its own end).
//
// The service can be started while the user is still deciding (a sheet of
// the create command is open): prepareService() starts one that waits, and
// the next run takes it; releasePreparedService() lets it go (it exits). A
// run starts its service at once in any case, so that the service's own
// start overlaps the making of the request.
//
// Threads: main thread only; progress and replies arrive on the main thread.
// Ownership: the controller keeps itself for the run (its creator keeps no
// reference) and deletes itself after the completion has run. The window is
// held weakly.
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/error.h"
#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "platform/ipc/video_creation_protocol.h"

class QVSTalloryWindow;
namespace platform::ipc {
class VideoCreationClient;
}

class QVSStillMotionVideoCreationController : public QObject {
  Q_OBJECT
 public:
  struct Outcome {
    QString videoPath;                   // the finished movie, or empty
    std::optional<platform::Error> error;  // a failure, when it was one
    bool cancelledByUser = false;
    // Photos the movie leaves out (gone, damaged, too large), in movie
    // order, with their titles; the user is told which and why.
    QList<platform::ipc::PhotoLeftOut> photosNotShown = {};
  };
  using CompletionHandler = std::function<void(const Outcome& outcome)>;

  // Null when the window or the completion is missing.
  static QVSStillMotionVideoCreationController* initWithWindow(QVSTalloryWindow* window,
                                                               CompletionHandler completionHandler);
  ~QVSStillMotionVideoCreationController() override;

  // "h264" or "jpeg" (QVSCreationRequest's names).
  QString desiredCodec() const { return desiredCodec_; }
  void setDesiredCodec(const QString& codec) { desiredCodec_ = codec; }
  // The service program; the application's helper path unless set (tests).
  void setServiceExecutable(const QString& path) { serviceExecutable_ = path; }

  // Starts the run (once).
  void startCreation();

  // Starts the service ahead of the next run (the application's service
  // unless one is named); nothing when one of that program is waiting. The
  // keeper holds it until a run takes it: one nobody took goes with it.
  static void prepareService(QObject* keeper, const QString& serviceExecutable = QString());
  // The user chose not to create after all: the waiting service exits.
  static void releasePreparedService();
  // The service waiting for the next run, or null (tests: its pid).
  static platform::ipc::VideoCreationClient* preparedService();

  QVSCreationProgressTitlebarAccessoryViewController* progCtr() const { return progCtr_; }
  // The service connection while the run lasts (tests: the service's pid).
  platform::ipc::VideoCreationClient* connection() const { return connection_; }

  // The time the accessory shows for a reported one: the two special values
  // (-1 calculating, -2 none) as they are, any other a second more.
  static double shownTimeInterval(double reported);
  // The picture of a report: its PNG, else the theme's icon for its file
  // type (a generic video or file icon when the theme has none).
  static QPixmap imageForProgress(const platform::ipc::ProgressCall& call);

  // The progress relay: shows one report on the accessory; dropped once the
  // run has ended.
  void updateProgress(const platform::ipc::ProgressCall& call);

 signals:
  // After the completion has run.
  void runEnded();

 private:
  QVSStillMotionVideoCreationController(QVSTalloryWindow* window, CompletionHandler completionHandler);
  void sendRequest(std::optional<platform::ipc::CreateRequest> request, const platform::Error& error);
  void onCancelledChanged(bool cancelled);
  void onReply(const platform::ipc::CreateReply& reply);
  void onInterrupted(const platform::Error& error);
  void end(Outcome outcome);

  QPointer<QVSTalloryWindow> window_;
  CompletionHandler completionHandler_;
  QString desiredCodec_;
  QString serviceExecutable_;
  QPointer<QVSCreationProgressTitlebarAccessoryViewController> progCtr_;
  platform::ipc::VideoCreationClient* connection_ = nullptr;
  bool started_ = false;
  bool ended_ = false;
  bool cancelRequested_ = false;
};
