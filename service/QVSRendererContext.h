#pragma once
// What the stages of a creation run (soundtrack assembly, frame preparation,
// movie writing, final combination) share with the renderer that runs them.
// Implemented by the renderer; tests supply their own.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "platform/core/cancel_token.h"
#include "platform/ipc/video_creation_protocol.h"

// Special values of QVSProgressReport::timeInterval: the very values the
// connection carries, so a report is sent on as it is.
inline constexpr double QVSTimeIntervalCalculating = platform::ipc::kTimeIntervalCalculating;
inline constexpr double QVSTimeIntervalNone = platform::ipc::kTimeIntervalNone;

// A picture of what is being worked on: either the icon of a file type
// ("m4a", "mov") or a small PNG (a frame's 53x53 icon).
struct QVSProgressImage {
  QString fileType;
  QByteArray png;
};

struct QVSProgressReport {
  QString title;  // a localisation key; the application shows the text
  QVSProgressImage image;
  bool determinate = false;
  double progress = 0;
  double total = 0;
  double timeInterval = QVSTimeIntervalNone;
};

class QVSRendererContext {
 public:
  virtual ~QVSRendererContext() = default;

  // The run's cancel: set by a cancel from the application, by the end of
  // the connection, by the renderer's destruction or by a stage that cannot
  // go on; never cleared. Code that waits registers with it (or sleeps on it)
  // and is woken at the moment of the cancel. A context that stands in front
  // of another one answers the other's token.
  virtual platform::CancelToken& cancelToken() const { return cancelToken_; }

  // Shorthands for the token's flag. Thread-safe.
  bool isCancelled() const { return cancelToken().isCancelled(); }
  void setCancelled() { cancelToken().cancel(); }

  virtual QString destinationURL() const = 0;  // the save folder of this run
  virtual QString temporaryURL() const = 0;    // every intermediate file goes below it

  // From any thread. Reports reach the application in order; one that has not
  // been sent when a newer one arrives is dropped.
  virtual void reportProgress(const QVSProgressReport& report) = 0;

  // The final movie's path in the save folder, never an existing file.
  virtual QString URLForFinalVideoAtDocumentURL(const QString& documentPath) = 0;
  // Removes an intermediate file, only when it lies inside temporaryURL().
  virtual void deleteAsset(const QString& path) = 0;

  // Photos the movie could not show (gone, damaged, too large): the movie
  // writer leaves them out and notes them here, in movie order, with their
  // titles and why, and the renderer names them in its reply. Thread-safe.
  // A context that stands in front of another one notes them there.
  virtual void notePhotosNotShown(const QList<platform::ipc::PhotoLeftOut>& photos) {
    QMutexLocker lock(&notShownMutex_);
    notShown_ << photos;
  }
  virtual QList<platform::ipc::PhotoLeftOut> photosNotShown() const {
    QMutexLocker lock(&notShownMutex_);
    return notShown_;
  }

 private:
  mutable platform::CancelToken cancelToken_;
  mutable QMutex notShownMutex_;
  QList<platform::ipc::PhotoLeftOut> notShown_;
};
