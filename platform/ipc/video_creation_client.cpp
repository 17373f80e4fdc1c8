#include "platform/ipc/video_creation_client.h"

#include "platform/ipc/message_channel.h"
#include "platform/ipc/service_process.h"
#include "platform/log/log.h"

namespace platform::ipc {

VideoCreationClient::VideoCreationClient(QObject* parent) : QObject(parent) {}

VideoCreationClient::~VideoCreationClient() {
  running_ = false;
  if (channel_) {
    channel_->disconnect(this);
    channel_->flush(1000);
    delete channel_;
    channel_ = nullptr;
  }
  if (process_ && process_->state() != QProcess::NotRunning) {
    if (!process_->waitForFinished(5000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
}

void VideoCreationClient::setServiceStandardErrorFile(const QString& path) { stderrFile_ = path; }

bool VideoCreationClient::startCreation(const QString& serviceExecutable, const CreateRequest& request,
                                        Error* error) {
  if (process_) {
    setError(error, QStringLiteral("ipc"), 0, QStringLiteral("a client serves one run"));
    return false;
  }
  process_ = std::make_unique<QProcess>();
  // The service's stdout is nobody's business (a tool's own stdout carries
  // its result); its diagnostics go to our stderr.
  process_->setStandardInputFile(QProcess::nullDevice());
  if (stderrFile_.isEmpty()) {
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
  } else {
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardOutputFile(stderrFile_, QIODevice::Append);
    process_->setStandardErrorFile(stderrFile_, QIODevice::Append);
  }
  const int fd = startServiceProcess(process_.get(), serviceExecutable, error);
  if (fd < 0) return false;
  channel_ = new MessageChannel(fd, this);
  connect(channel_, &MessageChannel::received, this, &VideoCreationClient::onMessage);
  connect(channel_, &MessageChannel::refused, this, [this](const Error& e, bool) {
    QVS_LOG(QStringLiteral("refused a message from the service: %1").arg(e.text()));
  });
  connect(channel_, &MessageChannel::closed, this, [this] {
    if (!running_) return;
    QVS_LOG(QStringLiteral("the rendering service was interrupted before it replied"));
    end();
    emit interrupted(Error{QStringLiteral("ipc"), 0,
                           QStringLiteral("The rendering service ended unexpectedly.")});
  });
  running_ = true;
  channel_->send(encodeCreate(request));
  return true;
}

void VideoCreationClient::cancelCreation() {
  if (!running_ || !channel_) return;
  channel_->send(encodeCancelCreation());
  if (cancelTimer_) return;  // the first cancel's grace period runs on
  cancelTimer_ = new QTimer(this);
  cancelTimer_->setSingleShot(true);
  connect(cancelTimer_, &QTimer::timeout, this, [this] {
    if (!running_) return;
    QVS_LOG(QStringLiteral("the rendering service did not answer the cancel; ending it"));
    if (process_) process_->kill();
    end();
    emit interrupted(Error{QStringLiteral("ipc"), 0,
                           QStringLiteral("The rendering service did not answer the cancel.")});
  });
  cancelTimer_->start(cancelGraceMs_);
}

void VideoCreationClient::closeConnection() {
  if (channel_) {
    channel_->disconnect(this);
    channel_->close();
  }
  running_ = false;
}

qint64 VideoCreationClient::servicePid() const { return process_ ? process_->processId() : 0; }

bool VideoCreationClient::waitForServiceExit(int timeoutMs) {
  return !process_ || process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
}

int VideoCreationClient::serviceExitCode() const { return process_ ? process_->exitCode() : -1; }

QProcess::ExitStatus VideoCreationClient::serviceExitStatus() const {
  return process_ ? process_->exitStatus() : QProcess::NormalExit;
}

void VideoCreationClient::onMessage(const ArchiveDictionary& m) {
  if (!running_) return;  // a late progress call after the run ended
  const QString type = messageType(m);
  Error error;
  if (type == message::progress) {
    if (auto call = decodeProgress(m, &error))
      emit progress(*call);
    else
      QVS_LOG(error.text());
  } else if (type == message::reply) {
    auto reply = decodeReply(m, &error);
    if (!reply) {
      QVS_LOG(error.text());
      reply = CreateReply{{}, error, false};
    }
    end();
    emit finished(*reply);
  } else if (type == message::refused) {
    auto refused = decodeRefused(m, &error);
    QVS_LOG(QStringLiteral("the service refused a message: %1")
                .arg(refused ? refused->text() : error.text()));
  } else {
    QVS_LOG(QStringLiteral("unknown message \"%1\" from the service").arg(type));
  }
}

void VideoCreationClient::end() {
  running_ = false;
  if (cancelTimer_) cancelTimer_->stop();
  // The run is over: closing our end lets the service exit.
  if (channel_) {
    channel_->flush(1000);
    channel_->close();
  }
}

}  // namespace platform::ipc
