/*
 * Carries dictionaries over a connected local socket. send encodes a message to CBOR and writes a
 * 4-byte big-endian length before it. readFrames gathers incoming bytes in buffer_, cuts out each
 * whole frame, decodes it, and emits received or refused. closedEmitted_ marks the channel as
 * finished: it stops frame handling, makes send refuse, and lets closed() go out only once.
 */
#include "platform/ipc/message_channel.h"

#include <QLocalSocket>
#include <QtEndian>

#include "platform/ipc/cbor_archive.h"
#include "platform/log/log.h"

namespace platform::ipc {

MessageChannel::MessageChannel(int fd, QObject* parent)
    : QObject(parent), socket_(new QLocalSocket(this)) {
  connect(socket_, &QLocalSocket::readyRead, this, &MessageChannel::readFrames);
  connect(socket_, &QLocalSocket::disconnected, this, &MessageChannel::onDisconnected);
  if (!socket_->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
    QVS_LOG(QStringLiteral("cannot use descriptor %1: %2").arg(fd).arg(socket_->errorString()));
    // The flag is set without emitting closed(), so a channel that never connected reports itself
    // not open and refuses every send.
    closedEmitted_ = true;
  }
}

MessageChannel::~MessageChannel() {
  // Closing from the destructor must not call back into a half-destroyed owner.
  socket_->disconnect(this);
  socket_->abort();
}

bool MessageChannel::isOpen() const {
  return socket_->state() == QLocalSocket::ConnectedState && !closedEmitted_;
}

bool MessageChannel::send(const ArchiveDictionary& message) {
  if (!isOpen()) return false;
  const QByteArray payload = cborFromArchiveValue(ArchiveValue(message));
  // This is the same limit readFrames applies to incoming frames.
  if (payload.size() > qsizetype(kMaxFrameSize)) {
    QVS_LOG(QStringLiteral("message \"%1\" of %2 bytes is too large to send")
                .arg(messageType(message))
                .arg(payload.size()));
    return false;
  }
  char header[4];
  // For example, a 300-byte payload gets the header bytes 00 00 01 2C.
  qToBigEndian(quint32(payload.size()), header);
  socket_->write(header, 4);
  socket_->write(payload);
  return true;
}

bool MessageChannel::flush(int timeoutMs) {
  // The loop stops once the channel closes. A wait that times out returns false while bytes remain
  // queued.
  while (isOpen() && socket_->bytesToWrite() > 0)
    if (!socket_->waitForBytesWritten(timeoutMs)) return false;
  return socket_->bytesToWrite() == 0;
}

void MessageChannel::close() {
  // onDisconnected is called directly so closed() goes out whether or not abort emits
  // disconnected; its guard keeps it to one emission.
  if (socket_->state() != QLocalSocket::UnconnectedState) socket_->abort();
  onDisconnected();
}

void MessageChannel::readFrames() {
  buffer_.append(socket_->readAll());
  // Every complete frame is handled before control returns to the event
  // loop, so messages that arrived together act in their order.
  while (!closedEmitted_ && buffer_.size() >= 4) {
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    if (length > kMaxFrameSize) {
      Error e{QStringLiteral("ipc"), 0,
              QStringLiteral("refused a frame of %1 bytes (at most %2)").arg(length).arg(kMaxFrameSize)};
      emit refused(e, true);
      flush(1000);  // whatever was said about it goes out before the end
      close();
      return;
    }
    // buffer_ holds at least 4 bytes here, so the subtraction cannot wrap. With 10 buffered bytes
    // and a length of 20, only 6 bytes have arrived, so the frame waits for more data.
    if (quint32(buffer_.size()) - 4 < length) return;
    const QByteArray payload = buffer_.mid(4, length);
    buffer_.remove(0, 4 + qsizetype(length));
    Error error;
    auto value = archiveValueFromCbor(payload, &error);
    // A bad payload costs only its own frame; the length prefix still marks where the next frame
    // starts, so reading goes on.
    if (!value) {
      emit refused(error, false);
      continue;
    }
    const ArchiveDictionary* dict = value->dictionary();
    if (!dict || messageType(*dict).isEmpty()) {
      emit refused(Error{QStringLiteral("ipc"), 0,
                         QStringLiteral("malformed message: not a dictionary with a \"type\"")},
                   false);
      continue;
    }
    emit received(*dict);
  }
}

void MessageChannel::onDisconnected() {
  if (closedEmitted_) return;
  // Frames the peer wrote just before it closed still count.
  if (socket_->bytesAvailable() > 0) readFrames();
  if (closedEmitted_) return;
  closedEmitted_ = true;
  emit closed();
}

QString messageType(const ArchiveDictionary& message) {
  auto it = message.find(QStringLiteral("type"));
  // A missing or non-text "type" gives an empty string, which readFrames treats as a refused
  // message.
  if (it == message.end() || !it->string()) return {};
  return *it->string();
}

}  // namespace platform::ipc
