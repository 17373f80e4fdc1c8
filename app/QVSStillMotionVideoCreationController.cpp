#include "app/QVSStillMotionVideoCreationController.h"

#include <QApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "app/QVSHelperExecutables.h"
#include "app/QVSTalloryWindow.h"
#include "model/QVSCreationRequest.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/ipc/video_creation_client.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"

namespace {

constexpr int kIconSide = 64;

// What the background part of the start needs of the project: its lists and
// settings as they were when Create was chosen. The records themselves are
// safe from any thread.
std::shared_ptr<QVSCurrentDocument> snapshotOf(const QVSCurrentDocument& document) {
  auto copy = std::make_shared<QVSCurrentDocument>();
  copy->setPhotos(document.photos());
  copy->setSoundtracks(document.soundtracks());
  copy->setShouldLoopSoundtrack(document.shouldLoopSoundtrack());
  copy->setDurationPerPhoto(document.durationPerPhoto());
  copy->setDurationBasedOnSoundtrack(document.durationBasedOnSoundtrack());
  copy->setReduceBorders(document.reduceBorders());
  copy->setQuality(document.quality());
  copy->setFileURL(document.fileURL());
  return copy;
}

// The service started ahead of the next run; its keeper's child, so one that
// nobody took goes at the latest with its keeper.
QPointer<platform::ipc::VideoCreationClient>& waitingService() {
  static QPointer<platform::ipc::VideoCreationClient> client;
  return client;
}

QString serviceOrDefault(const QString& serviceExecutable) {
  return serviceExecutable.isEmpty() ? helpers::serviceExecutablePath() : serviceExecutable;
}

}  // namespace

void QVSStillMotionVideoCreationController::prepareService(QObject* keeper, const QString& serviceExecutable) {
  const QString service = serviceOrDefault(serviceExecutable);
  if (service.isEmpty()) return;  // the run says so, if it comes
  QPointer<platform::ipc::VideoCreationClient>& waiting = waitingService();
  if (!waiting)
    waiting = new platform::ipc::VideoCreationClient(keeper);
  else
    waiting->setParent(keeper);
  // A start that fails is tried again by the run, which reports it.
  waiting->prepareService(service);
}

void QVSStillMotionVideoCreationController::releasePreparedService() {
  delete waitingService().data();  // it closes the connection; the service exits
}

platform::ipc::VideoCreationClient* QVSStillMotionVideoCreationController::preparedService() {
  return waitingService().data();
}

QVSStillMotionVideoCreationController* QVSStillMotionVideoCreationController::initWithWindow(
    QVSTalloryWindow* window, CompletionHandler completionHandler) {
  if (!window || !completionHandler) return nullptr;
  return new QVSStillMotionVideoCreationController(window, std::move(completionHandler));
}

QVSStillMotionVideoCreationController::QVSStillMotionVideoCreationController(QVSTalloryWindow* window,
                                                                             CompletionHandler completionHandler)
    : QObject(nullptr),
      window_(window),
      completionHandler_(std::move(completionHandler)),
      desiredCodec_(QVSCreationRequest::kCodecJPEG) {}

QVSStillMotionVideoCreationController::~QVSStillMotionVideoCreationController() {
  // Normally the run has ended; an application that quits mid-run still
  // takes the accessory down and closes the connection (the service then
  // cancels and cleans up).
  if (progCtr_) {
    progCtr_->closeDown();
    if (window_) window_->removeTitlebarAccessoryViewController(progCtr_);
    delete progCtr_;
  }
  delete connection_;
}

double QVSStillMotionVideoCreationController::shownTimeInterval(double reported) {
  if (reported == platform::ipc::kTimeIntervalCalculating || reported == platform::ipc::kTimeIntervalNone)
    return reported;
  return reported + 1.0;
}

QPixmap QVSStillMotionVideoCreationController::imageForProgress(const platform::ipc::ProgressCall& call) {
  if (!call.imagePng.isEmpty()) {
    QPixmap picture;
    if (picture.loadFromData(call.imagePng, "PNG")) return picture;
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(
      QStringLiteral("file.") + (call.imageFileType.isEmpty() ? QStringLiteral("mov") : call.imageFileType),
      QMimeDatabase::MatchExtension);
  const QIcon fallback = qApp->style()->standardIcon(
      type.name().startsWith(QLatin1String("audio/")) ? QStyle::SP_MediaVolume : QStyle::SP_FileIcon);
  const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
  return icon.pixmap(kIconSide, kIconSide);
}

void QVSStillMotionVideoCreationController::startCreation() {
  if (started_) return;
  started_ = true;
  const std::shared_ptr<QVSCurrentDocument> document = QVSCurrentDocument::currentDocument();
  if (!document || !window_) {
    end(Outcome{});
    return;
  }

  // The accessory goes up at once: from here on the application is busy.
  progCtr_ = new QVSCreationProgressTitlebarAccessoryViewController;
  platform::ipc::ProgressCall first;
  first.imageFileType = QStringLiteral("mov");
  progCtr_->updateWithTitle(platform::localizedString(QStringLiteral("VideoCreationTitleInitializing")),
                            imageForProgress(first), false, 0.0, 0.0, platform::ipc::kTimeIntervalCalculating);
  window_->addTitlebarAccessoryViewController(progCtr_);
  connect(progCtr_, &QVSCreationProgressTitlebarAccessoryViewController::cancelledChanged, this,
          &QVSStillMotionVideoCreationController::onCancelledChanged);

  // The service: the one started while the user decided, else one started
  // now, so that its start overlaps the making of the request.
  connection_ = waitingService().data();
  waitingService().clear();
  if (connection_)
    connection_->setParent(this);
  else
    connection_ = new platform::ipc::VideoCreationClient(this);
  connect(connection_, &platform::ipc::VideoCreationClient::progress, this,
          &QVSStillMotionVideoCreationController::updateProgress);
  connect(connection_, &platform::ipc::VideoCreationClient::finished, this,
          &QVSStillMotionVideoCreationController::onReply);
  connect(connection_, &platform::ipc::VideoCreationClient::interrupted, this,
          &QVSStillMotionVideoCreationController::onInterrupted);
  // A start that fails here is tried again with the request, and reported then.
  if (const QString service = serviceOrDefault(serviceExecutable_); !service.isEmpty())
    connection_->prepareService(service);

  // The folders are made and the soundtracks measured off the UI thread.
  auto* watcher = new QFutureWatcher<std::pair<std::optional<platform::ipc::CreateRequest>, platform::Error>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    auto [request, error] = watcher->result();
    watcher->deleteLater();
    sendRequest(std::move(request), error);
  });
  watcher->setFuture(QtConcurrent::run([snapshot = snapshotOf(*document), codec = desiredCodec_] {
    platform::Error error;
    const QString save = QVSTalloryCommons::customSaveDirectory();
    const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
    auto request = QVSCreationRequest::requestForDocument(*snapshot, codec, save, temporary, &error);
    return std::make_pair(std::move(request), error);
  }));
}

void QVSStillMotionVideoCreationController::sendRequest(std::optional<platform::ipc::CreateRequest> request,
                                                        const platform::Error& error) {
  if (ended_) return;
  if (cancelRequested_) {
    end(Outcome{{}, std::nullopt, true});
    return;
  }
  if (!request) {
    QVS_LOG(QStringLiteral("got error, %1").arg(error.text()));
    end(Outcome{{}, error, false});
    return;
  }
  const QString service = serviceOrDefault(serviceExecutable_);
  platform::Error startError;
  if (service.isEmpty() || !connection_->startCreation(service, *request, &startError)) {
    // The connection logs a start that fails; a service nowhere to be found
    // is logged here.
    if (!startError.isSet()) {
      startError = platform::Error{QStringLiteral("ipc"), 0,
                                   platform::localizedFormat(QStringLiteral("CreateFailureServiceMissing"),
                                                             {QStringLiteral("vimmerly-video-creator")})};
      QVS_LOG(QStringLiteral("qvsVimmerlyVideoCreator could not be started: %1").arg(startError.text()));
    }
    end(Outcome{{}, startError, false});
  }
}

void QVSStillMotionVideoCreationController::onCancelledChanged(bool cancelled) {
  if (!cancelled || ended_ || cancelRequested_) return;
  cancelRequested_ = true;
  // Before the service runs, the cancel ends the run when the request is
  // ready; after, the service replies cancelled.
  if (connection_) connection_->cancelCreation();
}

void QVSStillMotionVideoCreationController::updateProgress(const platform::ipc::ProgressCall& call) {
  if (ended_ || !progCtr_) return;
  progCtr_->updateWithTitle(platform::localizedString(call.title), imageForProgress(call), call.determinate,
                            call.progress, call.total, shownTimeInterval(call.timeInterval));
}

void QVSStillMotionVideoCreationController::onReply(const platform::ipc::CreateReply& reply) {
  if (ended_) return;
  if (reply.cancelled && cancelRequested_) {
    end(Outcome{{}, std::nullopt, true});
    return;
  }
  const QString movie = reply.resultBookmark.isEmpty() ? QString() : platform::resolveBookmark(reply.resultBookmark);
  if (!reply.cancelled && !movie.isEmpty() && !reply.error) {
    end(Outcome{movie, std::nullopt, false, reply.photosNotShown});
    return;
  }
  // A stage that stopped without a movie, an error, or a movie that is not
  // there: all failures the user should hear about.
  platform::Error error = reply.error.value_or(platform::Error{
      QStringLiteral("create"), 0, platform::localizedString(QStringLiteral("AlertCreationFailedUnknown"))});
  QVS_LOG(QStringLiteral("got error, %1").arg(error.text()));
  end(Outcome{{}, error, false});
}

void QVSStillMotionVideoCreationController::onInterrupted(const platform::Error& error) {
  if (ended_) return;
  // The connection has logged its end. After the user's cancel a service
  // that had to be ended is still just a cancelled run.
  if (cancelRequested_) {
    end(Outcome{{}, std::nullopt, true});
    return;
  }
  end(Outcome{{}, error, false});
}

void QVSStillMotionVideoCreationController::end(Outcome outcome) {
  if (ended_) return;
  ended_ = true;
  if (connection_) connection_->closeConnection();
  if (progCtr_) {
    progCtr_->closeDown();
    progCtr_->disconnect(this);
    if (window_) window_->removeTitlebarAccessoryViewController(progCtr_);
    progCtr_->deleteLater();
    progCtr_ = nullptr;
  }
  // The completion may start the next run or open windows: the accessory is
  // gone and the application is no longer busy by then.
  CompletionHandler completion = std::move(completionHandler_);
  if (completion) completion(outcome);
  emit runEnded();
  deleteLater();
}
