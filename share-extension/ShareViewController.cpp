#include "share-extension/ShareViewController.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animated_progress_bar.h"

namespace {

using platform::localizedFormat;
using platform::localizedString;

bool isProjectPackage(const QString& path) {
  return QFileInfo(path).suffix().compare(QLatin1String("vimmerly"), Qt::CaseInsensitive) == 0;
}

// A desktop notification, so the user hears of a refusal even when the
// helper was started from a file manager with no terminal. Without a session
// bus or a notification service it does nothing.
void notifyUser(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusInterface notifications(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"), bus);
  if (!notifications.isValid()) return;
  notifications.setTimeout(2000);
  notifications.call(QStringLiteral("Notify"), localizedString(QStringLiteral("ShareApplicationName")),
                     0u, QStringLiteral("vimmerly"), summary, body, QStringList(), QVariantMap(), -1);
}

struct ForwardResult {
  bool reached = false;
  platform::instance::Answer answer = platform::instance::Answer::Failed;
  QString error;
  int errorCode = 0;
};

// The channel's code for "no instance listens"; any other failure means an
// instance took the connection and did not answer.
constexpr int kNoInstanceRuns = 4;

}  // namespace

ShareViewController::ShareViewController(QStringList arguments, QString workingDirectory,
                                         Options options, QWidget* parent)
    : QWidget(parent),
      arguments_(std::move(arguments)),
      workingDirectory_(std::move(workingDirectory)),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("ShareViewController"));
  setWindowTitle(localizedString(QStringLiteral("ShareExtensionWindowTitle")));
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("shareMessage"));
  label_->setWordWrap(true);
  label_->setText(localizedString(QStringLiteral("ShareCollecting")));
  bar_ = new platform::ui::AnimatedProgressBar(this);
  bar_->setObjectName(QStringLiteral("progInd"));
  layout->addWidget(label_);
  layout->addWidget(bar_);
  // The window follows its message's height.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  label_->setMinimumWidth(360);

  deadline_ = new QTimer(this);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, &ShareViewController::_timedOut);
}

ShareViewController::~ShareViewController() = default;

int ShareViewController::_remainingMs() const {
  return int(qMax<qint64>(0, options_.timeLimitMs - (QDateTime::currentMSecsSinceEpoch() - startedAtMs_)));
}

void ShareViewController::start() {
  startedAtMs_ = QDateTime::currentMSecsSinceEpoch();
  deadline_->start(options_.timeLimitMs);
  const int n = int(arguments_.size());
  items_.resize(n);
  resolved_.fill(false, n);
  bar_->setDoubleRange(0.0, qMax(1, n));
  bar_->setDoubleValue(0.0);
  if (n == 0) {
    _finish(1, localizedString(QStringLiteral("ShareNothingGiven")));
    return;
  }
  for (int i = 0; i < n; ++i) {
    auto* watcher = new QFutureWatcher<share::Item>(this);
    connect(watcher, &QFutureWatcher<share::Item>::finished, this, [this, watcher, i] {
      watcher->deleteLater();
      _itemResolved(i, watcher->result());
    });
    // The worker gets copies only; its result comes back through the watcher,
    // which dies with this window.
    watcher->setFuture(QtConcurrent::run(share::resolveItem, arguments_[i], workingDirectory_));
  }
}

void ShareViewController::_itemResolved(int index, const share::Item& item) {
  if (done_ || resolved_[index]) return;
  resolved_[index] = true;
  items_[index] = item;
  ++resolvedCount_;
  bar_->animateToDoubleValue(resolvedCount_);
  if (resolvedCount_ == items_.size()) _handOver();
}

void ShareViewController::_handOver() {
  for (const share::Item& item : std::as_const(items_)) {
    if (item.path.isEmpty())
      refused_ << localizedFormat(QStringLiteral("ShareItemRefusedLine"), {item.argument, item.reason});
    else
      sentPaths_ << item.path;  // the order the user gave, whatever order they resolved in
  }
  for (const QString& line : std::as_const(refused_)) QVS_LOG(line);
  if (sentPaths_.isEmpty()) {
    _finish(1, localizedFormat(QStringLiteral("ShareNothingToAdd"), {refused_.join(QLatin1Char('\n'))}));
    return;
  }
  // The rest still goes; the user hears about the refused ones at the end.
  handingOver_ = true;
  label_->setText(localizedFormat(QStringLiteral("ShareHandingOver"), {QString::number(sentPaths_.size())}));
  _tryForward();
}

void ShareViewController::_tryForward() {
  if (done_) return;
  platform::instance::Request request;
  request.files = sentPaths_;
  // The answer comes when the application knows what became of the files.
  request.reportOutcome = true;
  const QString appId = options_.applicationId;
  // A short wait per attempt while the application may still be starting;
  // the whole run stays within its one time limit, except the wait for the
  // outcome once the application has the files.
  const int attemptMs = qBound(100, _remainingMs(), 15000);
  const int outcomeMs = qMax(attemptMs, options_.outcomeMs);
  forwarding_ = true;
  auto* watcher = new QFutureWatcher<ForwardResult>(this);
  connect(watcher, &QFutureWatcher<ForwardResult>::finished, this, [this, watcher] {
    watcher->deleteLater();
    forwarding_ = false;
    const ForwardResult r = watcher->result();
    if (!r.reached && r.errorCode != kNoInstanceRuns) {
      _finish(1, localizedString(QStringLiteral("ShareApplicationNeverAnswered")));
      return;
    }
    _forwardAnswered(r.reached, r.answer, r.error);
  });
  watcher->setFuture(QtConcurrent::run([appId, request, attemptMs, outcomeMs] {
    ForwardResult r;
    platform::Error error;
    r.reached =
        platform::instance::forwardToRunningInstance(appId, request, &r.answer, attemptMs, &error, outcomeMs);
    r.error = error.text();
    r.errorCode = error.code;
    return r;
  }));
}

void ShareViewController::_forwardAnswered(bool reached, platform::instance::Answer answer,
                                           const QString& error) {
  if (done_) return;
  using platform::instance::Answer;
  if (!reached) {
    if (!applicationStarted_ && !options_.applicationPath.isEmpty()) {
      applicationStarted_ = true;
      qint64 pid = 0;
      if (!QProcess::startDetached(options_.applicationPath, {}, workingDirectory_, &pid)) {
        _finish(1, localizedFormat(QStringLiteral("ShareCannotStartApplication"), {options_.applicationPath}));
        return;
      }
      QVS_LOG(QStringLiteral("started %1 (pid %2)").arg(options_.applicationPath).arg(pid));
    } else if (!applicationStarted_) {
      _finish(1, localizedFormat(QStringLiteral("ShareApplicationNotRunning"), {error}));
      return;
    }
    // Not listening yet: try again shortly, until the time limit says no.
    QTimer::singleShot(250, this, &ShareViewController::_tryForward);
    return;
  }
  bar_->animateToDoubleValue(bar_->doubleMaximum());
  // Refused items make the run a partial failure, whatever the answer.
  QStringList notes;
  if (!refused_.isEmpty())
    notes << localizedFormat(QStringLiteral("ShareSomeRefused"), {refused_.join(QLatin1Char('\n'))});
  const int partial = refused_.isEmpty() ? 0 : 1;
  switch (answer) {
    case Answer::Accepted:
      _finish(partial, notes.join(QLatin1Char('\n')));
      return;
    case Answer::OpenedProject: {
      // The application opens the project and adds nothing else: say so.
      int others = 0;
      for (const QString& p : std::as_const(sentPaths_))
        if (!isProjectPackage(p)) ++others;
      if (others > 0)
        notes.prepend(localizedFormat(QStringLiteral("ShareOthersNotAdded"), {QString::number(others)}));
      _finish(partial, notes.join(QLatin1Char('\n')));
      return;
    }
    case Answer::RefusedBusy:
      _finish(2, localizedString(QStringLiteral("ShareRefusedBusy")));
      return;
    case Answer::Failed:
      _finish(1, localizedString(QStringLiteral("ShareFailed")));
      return;
    case Answer::NotOpened:
      _finish(1, localizedString(QStringLiteral("ShareProjectNotOpened")));
      return;
    case Answer::NothingImported:
      _finish(1, localizedString(QStringLiteral("ShareNothingImported")));
      return;
  }
}

void ShareViewController::_timedOut() {
  if (done_) return;
  // The application has the files and works on them (an alert may wait for
  // the user): its answer, or the end of the wait for it, ends the run.
  if (forwarding_) return;
  if (!handingOver_) {
    QStringList pending;
    for (int i = 0; i < resolved_.size(); ++i)
      if (!resolved_[i]) pending << arguments_[i];
    _finish(1, localizedFormat(QStringLiteral("ShareItemsNeverAnswered"), {pending.join(QLatin1Char('\n'))}));
  } else {
    _finish(1, localizedString(QStringLiteral("ShareApplicationNeverAnswered")));
  }
}

void ShareViewController::_finish(int status, const QString& message) {
  if (done_) return;
  done_ = true;
  exitStatus_ = status;
  deadline_->stop();
  if (message.isEmpty()) {
    emit finished(status);
    return;
  }
  std::fprintf(stderr, "vimmerly-share: %s\n", qPrintable(message));
  label_->setText(message);
  if (status != 0) bar_->hide();
  adjustSize();
  notifyUser(localizedString(status == 2 ? QStringLiteral("ShareRefusedBusyTitle")
                                         : QStringLiteral("ShareMessageTitle")),
             message);
  // Leave the message on screen for a moment; the notification keeps it after.
  QTimer::singleShot(options_.messageMs, this, [this] { emit finished(exitStatus_); });
}
