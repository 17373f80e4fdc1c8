/*
 * Serves the one connection the process is handed and bridges it to a single renderer. Incoming
 * messages become create or cancel calls, and the renderer's progress reports and final reply are
 * encoded and sent back on the same channel. A connection takes one create; any other frame it
 * cannot take is refused with a message. The channel and renderer are made in
 * shouldAcceptNewConnection, and the handlers use both without checking. done is emitted only
 * after the connection has closed and no run is active.
 */
#include "service/ServiceDelegate.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/ipc/message_channel.h"
#include "platform/ipc/video_creation_protocol.h"
#include "platform/log/log.h"
#include "service/qvsVimmerlyVideoCreator.h"

namespace ipc = platform::ipc;

ServiceDelegate::ServiceDelegate(QVSServiceStageSet stages, QObject* parent)
    : QObject(parent), stages_(std::move(stages)) {}

ServiceDelegate::~ServiceDelegate() {
  // Cancelling first lets the job stop at its next check instead of rendering to the end while the
  // delete waits.
  if (renderer_) {
    renderer_->cancelCreation();
    delete renderer_;  // waits for its job
  }
}

bool ServiceDelegate::shouldAcceptNewConnection(int fd) {
  // Only a connected stream socket is a connection; anything else (nothing
  // open there, a file, a terminal) would leave the process waiting forever.
  struct stat st {};
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage peer {};
  socklen_t peerLength = sizeof peer;
  // The checks short-circuit in order, so getsockopt runs only on a socket and getpeername only on
  // a stream socket; getpeername fails on a socket with no peer.
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    QVS_LOG(QStringLiteral("descriptor %1 is no connected stream socket").arg(fd));
    return false;
  }
  channel_ = new ipc::MessageChannel(fd, this);
  // On false renderer_ stays null and main exits without running the event loop.
  if (!channel_->isOpen()) return false;

  renderer_ = new qvsVimmerlyVideoCreator(
      stages_,
      [this](const QVSProgressReport& r) {
        // Reports can still come from a cancelled run after the peer has gone; they are dropped.
        if (!channel_->isOpen()) return;
        channel_->send(ipc::encodeProgress(ipc::ProgressCall{r.title, r.image.fileType, r.image.png,
                                                             r.determinate, r.progress, r.total,
                                                             r.timeInterval}));
      },
      this);
  // A run that ends while the connection is still open ends nothing; onConnectionClosed emits done
  // later.
  connect(renderer_, &qvsVimmerlyVideoCreator::runEnded, this, [this] {
    if (connectionClosed_) emit done();
  });

  connect(channel_, &ipc::MessageChannel::received, this, &ServiceDelegate::onMessage);
  connect(channel_, &ipc::MessageChannel::refused, this,
          [this](const platform::Error& error, bool) { refuse(error); });
  connect(channel_, &ipc::MessageChannel::closed, this, &ServiceDelegate::onConnectionClosed);
  return true;
}

void ServiceDelegate::onMessage(const platform::ArchiveDictionary& message) {
  const QString type = ipc::messageType(message);
  platform::Error error;
  if (type == ipc::message::create) {
    onCreate(message);
  } else if (type == ipc::message::cancelCreation) {
    if (ipc::decodeCancelCreation(message, &error))
      renderer_->cancelCreation();
    else
      refuse(error);
  } else {
    refuse(platform::Error{QStringLiteral("ipc"), 0,
                           QStringLiteral("unknown message type \"%1\"").arg(type)});
  }
}

void ServiceDelegate::onCreate(const platform::ArchiveDictionary& message) {
  if (createAnswered_) {
    refuse(platform::Error{QStringLiteral("ipc"), 0,
                           QStringLiteral("a connection serves one create call")});
    return;
  }
  // Set before decoding, so a create that fails to decode still uses up the connection's one
  // create.
  createAnswered_ = true;

  auto replyWithError = [this](const platform::Error& error) {
    QVS_LOG(error.text());
    // The reply carries no bookmark and is not marked cancelled; flushing sends it at once.
    channel_->send(ipc::encodeReply(ipc::CreateReply{{}, error, false}));
    channel_->flush();
  };

  platform::Error error;
  auto request = ipc::decodeCreate(message, &error);
  if (!request) return replyWithError(error);

  QVSCreateArguments args;
  for (const platform::ArchiveValue& v : request->photos) {
    auto photo = QVSPhoto::initWithCoder(*v.object());
    // One undecodable record fails the whole request, and the photos decoded so far are dropped.
    if (!photo)
      return replyWithError(platform::Error{QStringLiteral("ipc"), 0,
                                            QStringLiteral("a photo record could not be decoded")});
    args.photos.append(photo);
  }
  for (const platform::ArchiveValue& v : request->soundtracks) {
    auto soundtrack = QVSSoundtrack::initWithCoder(*v.object());
    if (!soundtrack)
      return replyWithError(platform::Error{QStringLiteral("ipc"), 0,
                                            QStringLiteral("a soundtrack record could not be decoded")});
    args.soundtracks.append(soundtrack);
  }
  args.totalVideoDuration = request->totalVideoDuration;
  args.totalSoundtrackDuration = request->totalSoundtrackDuration;
  args.shouldLoopSoundtrack = request->shouldLoopSoundtrack;
  args.durationPerPhoto = request->durationPerPhoto;
  args.durationBasedOnSoundtrack = request->durationBasedOnSoundtrack;
  args.desiredCodec = request->desiredCodec;
  args.quality = request->quality;
  args.shouldReduceBorders = request->shouldReduceBorders;
  args.documentURL = request->documentURL;
  args.saveURL = request->saveURL;
  args.temporaryURL = request->temporaryURL;

  renderer_->createStillMotionVideoWithPhotos(
      args, [this](const QByteArray& bookmark, const std::optional<platform::Error>& error, bool cancelled) {
        // A reply for a peer that has gone is dropped, but runEnded still follows and ends the
        // process.
        if (!channel_->isOpen()) return;
        channel_->send(ipc::encodeReply(
            ipc::CreateReply{bookmark, error, cancelled, renderer_->photosNotShown()}));
        channel_->flush();
      });
}

void ServiceDelegate::refuse(const platform::Error& error) {
  QVS_LOG(QStringLiteral("refused: %1").arg(error.text()));
  if (channel_->isOpen()) channel_->send(ipc::encodeRefused(error));
}

void ServiceDelegate::onConnectionClosed() {
  connectionClosed_ = true;
  // While a run is active, done waits for runEnded, which fires after the job's clean-up.
  if (renderer_->isRunning()) {
    // Nobody is waiting for this run any more: stop it; the job removes its
    // intermediate files, and runEnded then ends the process.
    QVS_LOG(QStringLiteral("the connection closed during a run; cancelling it"));
    renderer_->cancelCreation();
    return;
  }
  // main connects done to quit queued, so the process quits after this handler returns.
  emit done();
}
