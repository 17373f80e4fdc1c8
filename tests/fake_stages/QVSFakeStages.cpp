#include "tests/fake_stages/QVSFakeStages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QUuid>
#include <csignal>

namespace {

QString modeOf(const QString& stage) {
  const QStringList parts = qEnvironmentVariable("VIMMERLY_FAKE_STAGES").split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& p : parts) {
    const QStringList kv = p.split(QLatin1Char('='));
    if (kv.size() == 2 && kv[0].trimmed() == stage) return kv[1].trimmed();
  }
  return QStringLiteral("ok");
}

void log(const QString& line) {
  const QString path = qEnvironmentVariable("VIMMERLY_FAKE_STAGES_LOG");
  if (path.isEmpty()) return;
  QFile f(path);
  if (f.open(QIODevice::Append | QIODevice::Text)) f.write((line + QLatin1Char('\n')).toUtf8());
}

bool writeFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  f.write("placeholder movie data\n");
  log(QStringLiteral("file ") + path);
  return true;
}

QString freshSubfolder(QVSRendererContext& context) {
  return QDir(context.temporaryURL()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QVSProgressReport report(const QString& stage) {
  QVSProgressReport r;
  if (stage == QLatin1String("soundtrack")) {
    r.title = QStringLiteral("VideoCreationTitleConvertingAndTrimmingAssets");
    r.image.fileType = QStringLiteral("m4a");
    r.total = 1.0;
  } else if (stage == QLatin1String("video")) {
    r.title = QStringLiteral("VideoCreationTitleRenderingVideo");
    QImage icon(53, 53, QImage::Format_RGB32);
    icon.fill(Qt::darkCyan);
    QBuffer buffer(&r.image.png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    r.determinate = true;
    r.total = 3;
    r.progress = 1;
    r.timeInterval = 41.3;
  } else {
    r.title = QStringLiteral("VideoCreationCompositingVideoAndSoundtrack");
    r.image.fileType = QStringLiteral("mov");
    r.determinate = true;
    r.total = 1.0;
  }
  return r;
}

// Reports until the run is cancelled; false when it never was.
bool waitForCancel(QVSRendererContext& context, const QString& stage) {
  for (int i = 0; i < 400 && !context.isCancelled(); ++i) {
    context.reportProgress(report(stage));
    context.cancelToken().sleepFor(std::chrono::milliseconds(50));
  }
  return context.isCancelled();
}

// The renderer as the real stages see it, except that every progress report
// is followed by a pause: a test can then cancel while a real stage is half
// way through its work, however small its files.
class SlowReportingContext : public QVSRendererContext {
 public:
  explicit SlowReportingContext(QVSRendererContext& renderer) : renderer_(renderer) {}
  platform::CancelToken& cancelToken() const override { return renderer_.cancelToken(); }
  QString destinationURL() const override { return renderer_.destinationURL(); }
  QString temporaryURL() const override { return renderer_.temporaryURL(); }
  void reportProgress(const QVSProgressReport& report) override {
    renderer_.reportProgress(report);
    QThread::msleep(50);
  }
  QString URLForFinalVideoAtDocumentURL(const QString& documentPath) override {
    return renderer_.URLForFinalVideoAtDocumentURL(documentPath);
  }
  void deleteAsset(const QString& path) override { renderer_.deleteAsset(path); }
  void notePhotosNotShown(const QList<platform::ipc::PhotoLeftOut>& photos) override {
    renderer_.notePhotosNotShown(photos);
  }
  QList<platform::ipc::PhotoLeftOut> photosNotShown() const override { return renderer_.photosNotShown(); }

 private:
  QVSRendererContext& renderer_;
};

// The renderer as the real stages see it, except that the process dies (as
// from SIGKILL) half way through the writing of the final movie.
class DyingContext : public SlowReportingContext {
 public:
  using SlowReportingContext::SlowReportingContext;
  void reportProgress(const QVSProgressReport& report) override {
    SlowReportingContext::reportProgress(report);
    if (report.title == QLatin1String("VideoCreationWritingFinalVideo") && report.progress > 0 &&
        report.progress < 1)
      ::raise(SIGKILL);
  }
};

// Runs the real stage for the modes "real", "slow", "gated" and "killed";
// false for the others.
template <typename Stage>
bool runReal(QVSRendererContext& context, const QString& stage, QString* result, Stage&& real) {
  const QString mode = modeOf(stage);
  if (mode == QLatin1String("real")) {
    log(QStringLiteral("stage ") + stage);
    *result = real(context);
    return true;
  }
  if (mode == QLatin1String("slow")) {
    log(QStringLiteral("stage ") + stage);
    SlowReportingContext slow(context);
    *result = real(slow);
    return true;
  }
  if (mode == QLatin1String("gated")) {
    // Waits until the test opens the gate (makes the file named by
    // VIMMERLY_FAKE_STAGES_GATE), so it can change the disk between the
    // request and the stage; then runs the real stage.
    log(QStringLiteral("waiting ") + stage);
    const QString gate = qEnvironmentVariable("VIMMERLY_FAKE_STAGES_GATE");
    while (!gate.isEmpty() && !QFileInfo::exists(gate) && !context.isCancelled()) QThread::msleep(10);
    log(QStringLiteral("stage ") + stage);
    *result = real(context);
    return true;
  }
  if (mode == QLatin1String("killed")) {
    log(QStringLiteral("stage ") + stage);
    DyingContext dying(context);
    *result = real(dying);
    return true;
  }
  return false;
}

// One scripted stage: target is where an "ok" result goes.
QString run(QVSRendererContext& context, const QString& stage, const QString& target,
            platform::Error* error) {
  const QString mode = modeOf(stage);
  log(QStringLiteral("stage ") + stage);
  context.reportProgress(report(stage));
  if (mode == QLatin1String("ok")) return writeFile(target) ? target : QString();
  if (mode == QLatin1String("fail")) {
    platform::setError(error, QStringLiteral("fake"), 1, QStringLiteral("fake %1 failure").arg(stage));
    return {};
  }
  if (mode == QLatin1String("nothing")) return {};
  if (mode == QLatin1String("abort")) {
    writeFile(target);
    context.setCancelled();
    QFile::remove(target);
    platform::setError(error, QStringLiteral("fake"), 2,
                       QStringLiteral("fake %1 ended without completing").arg(stage));
    return {};
  }
  if (mode == QLatin1String("wait")) {
    writeFile(target);
    waitForCancel(context, stage);
    QFile::remove(target);
    return {};
  }
  if (mode == QLatin1String("late")) {
    waitForCancel(context, stage);
    return writeFile(target) ? target : QString();
  }
  if (mode == QLatin1String("flood")) {
    // As fast as a stage can: 20000 reports, progress 0 to 19999.
    QVSProgressReport r = report(stage);
    r.total = 19999;
    for (int i = 0; i < 20000; ++i) {
      r.progress = i;
      context.reportProgress(r);
    }
    // The next step's first report right behind the last one, as a real
    // stage's next step does: it must not take the last one's place.
    QVSProgressReport next = r;
    next.title = QStringLiteral("FakeStageNextStep");
    next.progress = 0;
    context.reportProgress(next);
    return writeFile(target) ? target : QString();
  }
  if (mode == QLatin1String("hang")) {
    // A stage stuck somewhere that never looks at the cancel flag.
    QThread::sleep(60);
    return {};
  }
  if (mode == QLatin1String("outside")) {
    const QString beside = QDir::cleanPath(context.temporaryURL()) + QStringLiteral("Sibling/") +
                           QFileInfo(target).fileName();
    return writeFile(beside) ? beside : QString();
  }
  if (mode == QLatin1String("link")) {
    const QString outside = QDir(context.destinationURL()).filePath(QStringLiteral("linked-") + QFileInfo(target).fileName());
    if (!writeFile(outside)) return {};
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::link(outside, target);
    return target;
  }
  platform::setError(error, QStringLiteral("fake"), 3, QStringLiteral("unknown fake mode %1").arg(mode));
  return {};
}

}  // namespace

namespace QVSFakeStages {

QVSServiceStageSet fromEnvironment() {
  QVSServiceStageSet s;
  s.finishedSoundtrack = [](QVSRendererContext& c, const QList<QVSSoundtrackPtr>& soundtracks, double v,
                            double total, bool loop, platform::Error* e) {
    QString real;
    if (runReal(c, QStringLiteral("soundtrack"), &real, [&](QVSRendererContext& r) {
          return finishedSoundtrackWithSoundtracks(r, soundtracks, v, total, loop, e);
        }))
      return real;
    return run(c, QStringLiteral("soundtrack"),
               QDir(freshSubfolder(c)).filePath(QStringLiteral("vimmerlyFinishedAudio.m4a")), e);
  };
  s.video = [](QVSRendererContext& c, const QList<QVSPhotoPtr>& photos, qint64 quality, bool reduce,
               double perPhoto, const QString& codec, platform::Error* e, double fill) {
    QString real;
    if (runReal(c, QStringLiteral("video"), &real, [&](QVSRendererContext& r) {
          return videoWithPhotos(r, photos, quality, reduce, perPhoto, codec, e, fill);
        }))
      return real;
    return run(c, QStringLiteral("video"),
               QDir(freshSubfolder(c)).filePath(QStringLiteral("videoWithoutSound.mov")), e);
  };
  s.combine = [](QVSRendererContext& c, const QString& video, const QString& sound,
                 const QString& documentPath, platform::Error* e) {
    QString real;
    if (runReal(c, QStringLiteral("combine"), &real, [&](QVSRendererContext& r) {
          return movieByCombiningVideo(r, video, sound, documentPath, e);
        }))
      return real;
    return run(c, QStringLiteral("combine"), c.URLForFinalVideoAtDocumentURL(documentPath), e);
  };
  return s;
}

}  // namespace QVSFakeStages
