#include "tests/support/journey.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <memory>

namespace testenv {

const char* const kJourneyShellHelpers = R"SH(
set -u
unset QT_QPA_PLATFORM
# A step's bound is what it takes on an idle machine; two journeys sharing
# two processors (as CI runs them) take up to a few times that, so a wait
# runs out only after $JOURNEY_PATIENCE times its bound, with one last look
# taken after that (a look can take seconds there: it may have begun before
# what it waits for came).
JOURNEY_PATIENCE=${VIMMERLY_JOURNEY_PATIENCE:-3}
within() {
  local end=$((SECONDS + $1 * JOURNEY_PATIENCE)); shift
  until "$@"; do [ $SECONDS -lt $end ] || { "$@"; return; }; sleep 0.1; done
}
window() { timeout $((90 * JOURNEY_PATIENCE)) xdotool search --sync --onlyvisible --name "$1" | head -1; }
gone() { ! kill -0 $pid 2>/dev/null; }
wins() { xdotool search --onlyvisible --pid $pid 2>/dev/null | sort; }
added() { w=$(comm -13 <(echo "$1") <(wins) | head -1); [ -n "$w" ]; }
settle() {
  local end=$((SECONDS + 60)) now="$shots/.now.rgb" before="$shots/.before.rgb" done=1
  import -window root -depth 8 "rgb:$before"
  while [ $SECONDS -lt $end ]; do
    sleep 0.5
    import -window root -depth 8 "rgb:$now"
    if cmp -s "$now" "$before" && { [ -z "${2:-}" ] || ! cmp -s "$now" "$shots/.$2.rgb"; }; then done=0; break; fi
    mv "$now" "$before"
  done
  import -window root -depth 8 "rgb:$shots/.$1.rgb"
  import -window root "$shots/$1.png"
  return $done
}
)SH";

namespace {

// The displays the journeys take: far from those people and other tools
// pick by hand (:0 up, xvfb-run's :99 up).
constexpr int kFirstDisplay = 400;
constexpr int kDisplays = 500;
constexpr int kServerStartMs = 60000;
constexpr int kWindowManagerStartMs = 40000;
constexpr int kWindowManagerAttempts = 3;

// The process, once started, is killed when the test process ends, however
// it ends (a test killed by a signal or a time-out would otherwise leave its
// X server running); with ownGroup it leads a process group of its own.
void endWithTheTest(QProcess& process, bool ownGroup = false) {
  const pid_t test = ::getpid();
  process.setChildProcessModifier([test, ownGroup] {
    if (ownGroup) ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != test) ::raise(SIGKILL);  // the test ended before the line above
  });
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(10000);
  }
}

// An Xvfb of its own, and openbox on it when asked; both end with the object.
class XServer {
 public:
  XServer(QSize screen, bool windowManager, QString* error) {
    // Start where another process of the suite is unlikely to be.
    int next = int(QCoreApplication::applicationPid() % kDisplays);
    // A window manager that does not come up (seen on a loaded machine, its
    // cause outside the test) gets a new server and another try: this is the
    // test's own set-up, nothing the user does.
    for (int attempt = 0; attempt < kWindowManagerAttempts; ++attempt) {
      if (!startServer(screen, &next, error)) return;
      if (!windowManager || startWindowManager()) return;
      *error = QStringLiteral("openbox did not come up on ") + display_;
      qWarning("%s; the journey's screen starts again", qPrintable(*error));
      stop(*wm_);
      stop(*server_);
      display_.clear();
    }
  }
  ~XServer() {
    if (wm_) stop(*wm_);
    if (server_) stop(*server_);
  }
  QProcessEnvironment environment() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), display_);
    e.remove(QStringLiteral("XAUTHORITY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return e;
  }
  bool isUp() const { return !display_.isEmpty(); }

 private:
  // Xvfb on the first free display from *next on (which moves past it).
  bool startServer(QSize screen, int* next, QString* error) {
    for (int i = 0; i < kDisplays; ++i) {
      const int number = kFirstDisplay + (*next)++ % kDisplays;
      server_ = std::make_unique<QProcess>();
      endWithTheTest(*server_);
      server_->setStandardErrorFile(QProcess::nullDevice());
      // With -displayfd the server writes its display number once it takes
      // connections; on a display that is taken it exits at once. Without
      // -noreset it resets whenever its last client leaves (a script's
      // xdotool between two looks), dropping a connection that arrived
      // meanwhile: an application starting then could not open the display.
      server_->start(QStringLiteral("Xvfb"),
                     {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                      QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
      if (!server_->waitForStarted(kServerStartMs)) {
        *error = QStringLiteral("Xvfb did not start: ") + server_->errorString();
        return false;
      }
      const QDeadlineTimer deadline(kServerStartMs);
      while (!server_->canReadLine() && server_->state() == QProcess::Running && !deadline.hasExpired())
        server_->waitForReadyRead(500);
      if (server_->canReadLine() && server_->readLine().trimmed().toInt() == number) {
        display_ = QStringLiteral(":%1").arg(number);
        return true;
      }
      stop(*server_);
    }
    *error = QStringLiteral("no display free for Xvfb");
    return false;
  }
  // openbox on the display, up once it answers for the desktops it manages.
  bool startWindowManager() {
    wm_ = std::make_unique<QProcess>();
    endWithTheTest(*wm_);
    wm_->setProcessEnvironment(environment());
    wm_->setStandardOutputFile(QProcess::nullDevice());
    wm_->setStandardErrorFile(QProcess::nullDevice());
    wm_->start(QStringLiteral("openbox"), {});
    const QDeadlineTimer deadline(kWindowManagerStartMs);
    while (!deadline.hasExpired() && wm_->state() != QProcess::NotRunning) {
      QProcess ask;
      ask.setProcessEnvironment(environment());
      ask.setStandardOutputFile(QProcess::nullDevice());
      ask.setStandardErrorFile(QProcess::nullDevice());
      ask.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
      if (ask.waitForFinished(kWindowManagerStartMs) && ask.exitStatus() == QProcess::NormalExit &&
          ask.exitCode() == 0)
        return true;
      if (ask.state() != QProcess::NotRunning) stop(ask);
      QThread::msleep(100);
    }
    return false;
  }

  std::unique_ptr<QProcess> server_, wm_;
  QString display_;
};

}  // namespace

std::string JourneyRun::report() const {
  return "journey exit status " + std::to_string(code) + "\n--- stdout\n" + out.toStdString() + "\n--- stderr\n" +
         err.toStdString();
}

QString Journey::missingTools() const {
  QStringList needed{QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("bash"),
                     QStringLiteral("dbus-run-session")};
  if (windowManager) needed << QStringLiteral("openbox");
  if (keyring) needed << QStringLiteral("gnome-keyring-daemon");
  needed << tools;
  QStringList missing;
  for (const QString& tool : needed)
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  if (missing.isEmpty()) return {};
  return missing.join(QStringLiteral(", ")) + QStringLiteral(" not installed (scripts/deps)");
}

void Journey::useHome(const QString& home) {
  for (const char* sub : {"config", "cache", "data", "state", "bin", "run"})
    QDir(home).mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/cache");
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
  environment.insert(QStringLiteral("XDG_STATE_HOME"), home + "/state");
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
  environment.insert(QStringLiteral("PATH"), home + "/bin:" + qEnvironmentVariable("PATH"));
}

JourneyRun Journey::run(const QString& script, const QStringList& args) const {
  JourneyRun result;
  QString error;
  XServer x(screen, windowManager, &error);
  if (!x.isUp()) {
    result.err = error.toUtf8();
    return result;
  }
  QString whole = QString::fromLatin1(kJourneyShellHelpers);
  // Should the test be killed, the script's first process goes with it (see
  // below), and this watcher takes the rest of its group: the application,
  // the session bus, anything the script started.
  whole += QStringLiteral("( tail --pid=%1 -f /dev/null; kill -KILL 0 ) </dev/null >/dev/null 2>&1 &\n")
               .arg(QCoreApplication::applicationPid());
  if (keyring)
    whole += QStringLiteral(
        "echo -n journey | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n");
  whole += script;
  // bash on a session bus of its own.
  const QString program = QStringLiteral("dbus-run-session");
  QStringList arguments{QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"), whole,
                        QStringLiteral("journey")};
  arguments << args;
  QProcessEnvironment environment = x.environment();
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  for (auto it = this->environment.cbegin(); it != this->environment.cend(); ++it)
    environment.insert(it.key(), it.value());

  QProcess process;
  process.setProcessEnvironment(environment);
  // A group of its own: whatever the script started goes with it.
  endWithTheTest(process, true);
  process.start(program, arguments);
  if (!process.waitForStarted(60000)) {
    result.err = (program + QStringLiteral(" did not start: ") + process.errorString()).toUtf8();
    return result;
  }
  const pid_t group = pid_t(process.processId());
  process.closeWriteChannel();
  const bool finished = process.waitForFinished(timeoutMs);
  ::kill(-group, SIGKILL);
  if (!finished) process.waitForFinished(10000);
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  if (!finished)
    result.err += "\nthe journey ran out of its " + QByteArray::number(timeoutMs / 1000) + " s";
  else if (process.exitStatus() == QProcess::NormalExit)
    result.code = process.exitCode();
  return result;
}

void keepFiles(const QString& folder, const QStringList& filters, const char* variable, const QString& subfolder) {
  QString keep = qEnvironmentVariable(variable);
  if (keep.isEmpty()) return;
  if (!subfolder.isEmpty()) keep += "/" + subfolder;
  if (!QDir().mkpath(keep)) return;
  for (const QString& name : QDir(folder).entryList(filters, QDir::Files)) {
    QFile::remove(keep + "/" + name);
    QFile::copy(folder + "/" + name, keep + "/" + name);
  }
}

}  // namespace testenv
