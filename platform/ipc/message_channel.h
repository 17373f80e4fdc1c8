#pragma once
// One end of the private connection between the application (or a tool) and
// the rendering service: a connected Unix stream socket carrying messages as
// frames of a 4-byte big-endian length followed by that many bytes of CBOR
// (cbor_archive.h). A message is a dictionary whose "type" names it.
//
// Lives on the thread that created it (the socket's notifiers do); call it
// only there. Other threads hand work over with a queued invocation.
#include <QObject>
#include <memory>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

class QLocalSocket;

namespace platform::ipc {

// Bytes of CBOR a frame may carry. A create message with a few thousand
// photo records stays far below it.
inline constexpr quint32 kMaxFrameSize = 16u * 1024u * 1024u;

class MessageChannel : public QObject {
  Q_OBJECT
 public:
  // Takes ownership of fd (a connected AF_UNIX SOCK_STREAM socket).
  explicit MessageChannel(int fd, QObject* parent = nullptr);
  ~MessageChannel() override;

  bool isOpen() const;
  // Queues the message for writing; false when the channel is closed.
  bool send(const ArchiveDictionary& message);
  // Writes what is queued, waiting up to timeoutMs.
  bool flush(int timeoutMs = 5000);
  void close();

 signals:
  void received(const platform::ArchiveDictionary& message);
  // A frame that is no message (bad CBOR, no dictionary, no "type"). With
  // fatal set the stream cannot be followed any further (an oversized frame)
  // and the channel closes right after the signal.
  void refused(const platform::Error& error, bool fatal);
  // The peer closed its end or the channel was closed; emitted once.
  void closed();

 private:
  void readFrames();
  void onDisconnected();

  QLocalSocket* socket_;
  QByteArray buffer_;
  bool closedEmitted_ = false;
};

// The "type" of a message, empty when it has none or it is not text.
QString messageType(const ArchiveDictionary& message);

}  // namespace platform::ipc
