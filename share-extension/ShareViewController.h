#pragma once
// The share helper's one window: a small sheet with a progress bar that
// fills as the shared items resolve, then hands them to the application and
// reports its answer.
//
// Stages: collecting (each item resolved on a worker thread; the bar moves
// to the number resolved), handing over (the one-instance channel; the
// application is started when none runs), then done. The whole run has one
// time limit: an item or an application that never answers ends it with a
// message, never a wait without end.
//
// Outcome, as the process's exit status, told once it is known (the
// application answers when the project has opened, or the user kept the one
// shown, or when the import has finished): 0 when the files were imported or
// a project among them opened; 1 when something failed, some item was
// refused, the project was not opened or nothing could be imported; 2 when
// the application refused because it is busy (a movie, an import or a save
// runs, or its quit question waits for an answer).
// While the application works on the files (the user may be answering its
// save alert) the wait is bounded by outcomeMs, not by the time limit.
//
// Threads: main thread only; workers hand their results back through
// QFutureWatcher, which belongs to this window.
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "platform/instance/single_instance.h"
#include "share-extension/ShareItems.h"

class QLabel;
class QTimer;

namespace platform::ui {
class AnimatedProgressBar;
}

class ShareViewController : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString applicationId = QStringLiteral("vimmerly");
    QString applicationPath;  // started when no instance runs; empty: none is started
    int timeLimitMs = 60000;
    int outcomeMs = 3600000;  // how long the application may take to tell what became of the files
    int messageMs = 6000;  // how long a message stays on screen before the helper ends
  };

  ShareViewController(QStringList arguments, QString workingDirectory, Options options,
                      QWidget* parent = nullptr);
  ~ShareViewController() override;

  // Starts collecting; the run ends with finished(exitStatus).
  void start();
  int exitStatus() const { return exitStatus_; }

 signals:
  void finished(int exitStatus);

 private:
  void _itemResolved(int index, const share::Item& item);
  void _handOver();
  void _tryForward();
  void _forwardAnswered(bool reached, platform::instance::Answer answer, const QString& error);
  void _timedOut();
  void _finish(int status, const QString& message);
  int _remainingMs() const;

  QStringList arguments_;
  QString workingDirectory_;
  Options options_;
  QVector<share::Item> items_;
  QVector<bool> resolved_;
  int resolvedCount_ = 0;
  bool handingOver_ = false;
  bool forwarding_ = false;  // a request is with the application, its answer awaited
  bool applicationStarted_ = false;
  bool done_ = false;
  int exitStatus_ = 1;
  qint64 startedAtMs_ = 0;
  QStringList sentPaths_;
  QStringList refused_;  // one line per refused item

  QLabel* label_ = nullptr;
  platform::ui::AnimatedProgressBar* bar_ = nullptr;
  QTimer* deadline_ = nullptr;
};
