#pragma once
// The renderer: serves the one creation run of one connection. The create
// entry resolves the folders, takes the idle-sleep lock and starts the job on
// a thread of its own; the job runs the stages in order, checks the cancel
// flag between them, removes intermediate files on the ways out that leave
// no movie, and replies exactly once.
//
// Threads: create, cancel and the connection's end arrive on the main thread;
// the job runs on its own thread; stages report progress from any thread;
// progress and the reply are handed to the main thread, where the sinks run.
#include <QObject>
#include <QMutex>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>
#include <thread>

#include "platform/core/error.h"
#include "platform/power/idle_sleep_assertion.h"
#include "service/QVSRendererContext.h"
#include "service/QVSServiceStageSet.h"

// What a create call carries, the records already decoded.
struct QVSCreateArguments {
  QList<QVSPhotoPtr> photos;
  QList<QVSSoundtrackPtr> soundtracks;
  double totalVideoDuration = 0;
  double totalSoundtrackDuration = 0;
  bool shouldLoopSoundtrack = false;
  double durationPerPhoto = 0;
  // The project fits its photos to its soundtracks; unknown for a client that
  // does not say (then the lengths decide).
  std::optional<bool> durationBasedOnSoundtrack;
  QString desiredCodec;  // "h264" or "jpeg"; empty means jpeg
  qint64 quality = -1;
  bool shouldReduceBorders = true;
  QByteArray documentURL;   // bookmark data; empty for a project never saved
  QByteArray saveURL;       // bookmark data of the save folder
  QByteArray temporaryURL;  // bookmark data of the temporary folder
};

// The reply of a create call: (bookmark of the movie, error, cancelled).
using QVSVideoCreationReplyBlock =
    std::function<void(const QByteArray&, const std::optional<platform::Error>&, bool)>;
using QVSProgressSink = std::function<void(const QVSProgressReport&)>;

class qvsVimmerlyVideoCreator : public QObject, public QVSRendererContext {
  Q_OBJECT
 public:
  qvsVimmerlyVideoCreator(QVSServiceStageSet stages, QVSProgressSink progressSink,
                          QObject* parent = nullptr);
  // Cancels a job still running and waits for it to end.
  ~qvsVimmerlyVideoCreator() override;

  // Main thread. Returns at once; reply is called later on the main thread,
  // exactly once. A renderer serves one run: a second call is answered with
  // an error at once.
  void createStillMotionVideoWithPhotos(const QVSCreateArguments& arguments, QVSVideoCreationReplyBlock reply);
  // Any thread. A cancel from the user (or from the end of the connection).
  void cancelCreation();
  // Main thread: a run was started and has not replied yet.
  bool isRunning() const { return running_; }

  // QVSRendererContext
  QString destinationURL() const override { return destinationURL_; }
  QString temporaryURL() const override { return temporaryURL_; }
  void reportProgress(const QVSProgressReport& report) override;
  QString URLForFinalVideoAtDocumentURL(const QString& documentPath) override;
  void deleteAsset(const QString& path) override;

 signals:
  // After the reply of a run was handed to its sink.
  void runEnded();

 private:
  void job();
  // From the job thread: releases the lock and replies on the main thread.
  void finish(const QByteArray& bookmark, std::optional<platform::Error> error);
  void deliverProgress();

  const QVSServiceStageSet stages_;
  const QVSProgressSink progressSink_;

  // Only the user's cancel: the one thing that makes a reply say "cancelled".
  std::atomic<bool> userCancelled_{false};

  // Written by the create entry before the job starts, read-only afterwards.
  QVSCreateArguments arguments_;
  QVSVideoCreationReplyBlock reply_;
  QString destinationURL_;
  QString temporaryURL_;
  QString documentPath_;
  platform::IdleSleepAssertion sleepAssertion_;

  bool started_ = false;  // main thread
  bool running_ = false;  // main thread
  std::thread jobThread_;

  // The progress reports waiting for the main thread; a newer one of the same
  // stage replaces the one waiting.
  QMutex progressMutex_;
  std::vector<QVSProgressReport> pendingProgress_;  // at most one a stage, oldest first
  bool progressScheduled_ = false;
};
