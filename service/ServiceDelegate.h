#pragma once
// The service side of the connection: takes the end of the socket pair that
// the application handed over, makes one renderer for it, turns messages into
// renderer calls and the renderer's progress and reply into messages. Frames
// it cannot take are refused with an error; none of them can stop the
// process other than by closing the connection.
//
// The process ends (quit of the event loop) when the connection has closed
// and no run is active; a connection that closes during a run cancels it
// first and waits for its clean-up.
#include <QObject>

#include "platform/archive/archive_value.h"
#include "service/QVSServiceStageSet.h"

namespace platform::ipc {
class MessageChannel;
}
class qvsVimmerlyVideoCreator;

class ServiceDelegate : public QObject {
  Q_OBJECT
 public:
  explicit ServiceDelegate(QVSServiceStageSet stages, QObject* parent = nullptr);
  ~ServiceDelegate() override;

  // Accepts the connection on fd (taking ownership); false when fd is unusable.
  bool shouldAcceptNewConnection(int fd);

 signals:
  // The connection is gone and nothing runs any more: time to exit.
  void done();

 private:
  void onMessage(const platform::ArchiveDictionary& message);
  void onCreate(const platform::ArchiveDictionary& message);
  void onConnectionClosed();
  void refuse(const platform::Error& error);

  QVSServiceStageSet stages_;
  platform::ipc::MessageChannel* channel_ = nullptr;
  qvsVimmerlyVideoCreator* renderer_ = nullptr;
  bool createAnswered_ = false;  // this connection's one create was taken or refused
  bool connectionClosed_ = false;
};
