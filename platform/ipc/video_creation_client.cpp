#include "platform/ipc/video_creation_client.h"

#include "platform/bookmark/bookmark.h"
#include "platform/ipc/message_channel.h"
#include "platform/ipc/partial_movie.h"
#include "platform/ipc/service_process.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"

#include <sys/types.h>
#include <sys/wait.h>

namespace platform::ipc {

VideoCreationClient::VideoCreationClient(QObject* parent) : QObject(parent) {}

VideoCreationClient::~VideoCreationClient() {
  running_ = false;
  // A prepared service nobody used has nothing to finish: it exits on the
  // closed connection, and nobody waits for it.
  if (!requestSent_) {
    letServiceGo();
    return;
  }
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
  // A run that never replied may have left its partial movie behind.
  if (!replied_) removeAbandonedPartialMovies(saveFolder_);
}

void VideoCreationClient::setServiceStandardErrorFile(const QString& path) { stderrFile_ = path; }

bool VideoCreationClient::launch(const QString& serviceExecutable, Error* error, bool forRun) {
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
  QString systemText;
  const int fd = startServiceProcess(process_.get(), serviceExecutable, error, &systemText);
  if (fd < 0) {
    process_.reset();
    // Told once, by the run that needed it (a prepared start that fails is
    // tried again by the run).
    if (forRun) QVS_LOG(systemText);
    return false;
  }
  executable_ = serviceExecutable;
  channel_ = new MessageChannel(fd, this);
  connect(channel_, &MessageChannel::received, this, &VideoCreationClient::onMessage);
  connect(channel_, &MessageChannel::refused, this, [this](const Error& e, bool) {
    QVS_LOG(QStringLiteral("refused a message from the service: %1").arg(e.text()));
  });
  // Before the request this is a prepared service that went away: the run
  // starts another one, and nobody needs to hear of it.
  connect(channel_, &MessageChannel::closed, this, [this] {
    if (!running_) return;
    QVS_LOG(QStringLiteral("the rendering service was interrupted before it replied"));
    endInterrupted(Error{QStringLiteral("ipc"), 0, localizedString(QStringLiteral("CreateFailureServiceEnded"))});
  });
  return true;
}

bool VideoCreationClient::preparedServiceIsAlive() const {
  if (!process_ || !channel_ || !channel_->isOpen() || process_->state() != QProcess::Running) return false;
  // The process may have ended since the last event was handled (its end
  // and the closed connection are still queued): ask the kernel, leaving
  // the exit status for QProcess to collect.
  const auto pid = static_cast<pid_t>(process_->processId());
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
    return false;
  return true;
}

void VideoCreationClient::letServiceGo() {
  if (channel_) {
    channel_->disconnect(this);
    channel_->close();
    delete channel_;
    channel_ = nullptr;
  }
  executable_.clear();
  if (!process_) return;
  QProcess* process = process_.release();
  if (process->state() == QProcess::NotRunning) {
    delete process;
    return;
  }
  // Reaped when it ends; its exit is nobody's concern any more.
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

bool VideoCreationClient::prepareService(const QString& serviceExecutable, Error* error) {
  if (requestSent_) return false;
  if (process_) {
    if (executable_ == serviceExecutable && preparedServiceIsAlive()) return true;
    letServiceGo();
  }
  return launch(serviceExecutable, error, false);
}

bool VideoCreationClient::hasPreparedService() const { return !requestSent_ && preparedServiceIsAlive(); }

bool VideoCreationClient::startCreation(const QString& serviceExecutable, const CreateRequest& request,
                                        Error* error) {
  if (requestSent_) {
    setError(error, QStringLiteral("ipc"), 0, QStringLiteral("a client serves one run"));
    return false;
  }
  if (process_ && (executable_ != serviceExecutable || !preparedServiceIsAlive())) {
    QVS_LOG(QStringLiteral("the prepared rendering service cannot take the run; starting another"));
    letServiceGo();
  }
  if (!process_ && !launch(serviceExecutable, error, true)) return false;
  requestSent_ = true;
  running_ = true;
  saveFolder_ = request.saveURL.isEmpty() ? QString() : resolveBookmark(request.saveURL);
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
    endInterrupted(Error{QStringLiteral("ipc"), 0,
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
      reply = CreateReply{{}, Error{error.domain, error.code,
                                    localizedString(QStringLiteral("CreateFailureServiceAnswer"))}, false};
    }
    replied_ = true;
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

namespace platform::ipc {

void VideoCreationClient::endInterrupted(const Error& error) {
  end();
  // A service that went without replying may have left its partial movie
  // in the save folder, and only its end frees the file's claim: the run
  // ends once the process has, the file removed. One still there (it
  // closed the connection but lives on) is ended first: it broke the run.
  auto afterExit = [this, error] {
    removeAbandonedPartialMovies(saveFolder_);
    replied_ = true;  // nothing more to remove for this run
    emit interrupted(error);
  };
  if (!process_ || process_->state() == QProcess::NotRunning) {
    afterExit();
    return;
  }
  connect(process_.get(), &QProcess::finished, this, afterExit, Qt::SingleShotConnection);
  process_->kill();
}

}  // namespace platform::ipc
