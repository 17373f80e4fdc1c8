// Renders a few hundred real-size photos into a movie at 1080p and 2160p and
// compares the movie writer with the equivalent ffmpeg command line (same
// photos, scaled and cropped to the frame, one frame per photo, same codec
// settings), run in the same invocation.
//
//   build/bench/movie_writer_bench [--photos N] [--dir FOLDER] [--codec h264|jpeg]
//                                  [--fit] [--repeat R]
//   build/bench/movie_writer_bench --fidelity OUT [--against EARLIER] [--photos N] [--dir FOLDER]
//   build/bench/movie_writer_bench --end-to-end [--tool VIMMERLY_RENDER] [--photos N] [--dir FOLDER]
//                                  [--codec h264|jpeg] [--fit] [--repeat R] [--quality Q]
//   build/bench/movie_writer_bench --draw-only [--photos N] [--dir FOLDER]
//
// With --repeat, each side runs R times, alternating, and its best time (and
// the peak memory of that run) is reported: on a shared machine the best of a
// few runs is the figure least disturbed by other work.
// --fidelity renders every fifth photo in five settings (H.264 and
// Photo-JPEG, fill and fit, 1080p and 2160p) into OUT as
// <codec>-<lines>-<fill|fit>.mov and, with --against, prints the PSNR of each
// movie against the one of the same name in EARLIER (movies kept from
// another build): a change meant to make rendering faster must leave the
// frames as they were (45 dB or more on every frame, or identical).
// --end-to-end measures what a user waits for: vimmerly-render (this build's,
// or --tool's) drives the rendering service from the photo files to the
// finished movie, against the same command line, alternating. Its row adds
// the peak of the tool and the service together (sampled every 10 ms) and
// the run's timeline, read from the tool's progress lines: the photo check
// done, the sizing done (its last report), the first and the last frame
// appended, and the end; before them, when the service (started at once by
// the tool) was first seen waiting for its request, when a sample caught it.
// --dir takes any folder of photo0001.jpg...; to measure on two cores, run
// the whole bench under taskset -c 0,1 (both sides inherit it).
// The photos (4000x3000 JPEGs of a few MB, as a camera makes them, a third
// of them with a face) are drawn once into FOLDER and reused; --draw-only
// draws them and ends (bench/face_photos.sh). Each render runs in a child process
// so its peak memory (maximum resident set) is its own. The peak must not
// grow with the photo count: compare --photos 60 with --photos 300 (at 2160p
// every mode stays within 512 MiB).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <map>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "bench/bench_photos.h"
#include "platform/image/image_source.h"
#include "platform/strings/localized_strings.h"
#include "service/QVSFrameGeometry.h"
#include "service/QVSFrameWorkerPool.h"
#include "service/QVSServiceStages.h"
#include "tests/support/drawn_photos.h"

extern char** environ;

namespace {

constexpr double kSecondsPerPhoto = 0.1;

struct Measure {
  bool ok = false;
  double seconds = 0;
  double peakMiB = 0;
  double cpuSeconds = 0;  // user + system time of the process
};

// Runs a program to its end; wall time and its peak resident memory.
Measure runMeasured(const QStringList& argv) {
  std::vector<QByteArray> store;
  for (const QString& a : argv) store.push_back(a.toLocal8Bit());
  std::vector<char*> args;
  for (QByteArray& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Measure m;
  m.seconds = clock.nsecsElapsed() / 1e9;
  m.peakMiB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// Camera-sized photos drawn here (tests/support/drawn_photos.h): a scene with
// fine grain that differs from photo to photo, real detail for the decoders
// and encoders, unlike a flat synthetic pattern. A third of them hold a face
// for the face search: every sixth photo (1, 7, 13...) one in the upper
// middle, and the sixth after photo 4 one near the top edge, where a 4:3
// photo filled into a 16:9 frame is cropped away unless the face moves it.
QImage drawnCameraPhoto(int number) {
  QList<testenv::DrawnFace> faces;
  if (number % 6 == 1) faces = {testenv::DrawnFace{{0.45, 0.3}, 0.15}};
  if (number % 6 == 4) faces = {testenv::DrawnFace{{0.55, 0.09}, 0.09}};
  return testenv::drawnPhoto(QSize(4000, 3000), faces, number);
}

bool generatePhotos(const QString& dir, int count) {
  QDir().mkpath(dir);
  const QString last = bench::photoPath(dir, count);
  if (QFileInfo::exists(last)) return true;
  std::printf("drawing %d photos of 4000x3000 in %s ...\n", count, qPrintable(dir));
  std::fflush(stdout);
  std::atomic<bool> ok{true};
  bench::onThreads(QThread::idealThreadCount(), count, [&](int i, QImage&) {
    const QString path = bench::photoPath(dir, i + 1);
    if (QFileInfo::exists(path)) return;
    // Written under another name first: a photo that is there is whole.
    const QString part = path + ".part.jpg";
    if (!drawnCameraPhoto(i + 1).save(part, "JPEG", 92) || !QFile::rename(part, path)) ok = false;
  });
  return ok && QFileInfo::exists(last);
}

class BenchContext : public QVSRendererContext {
 public:
  explicit BenchContext(QString temporary) : temporary_(std::move(temporary)) {}
  QString destinationURL() const override { return temporary_; }
  QString temporaryURL() const override { return temporary_; }
  void reportProgress(const QVSProgressReport&) override {}
  QString URLForFinalVideoAtDocumentURL(const QString&) override { return {}; }
  void deleteAsset(const QString&) override {}

 private:
  QString temporary_;
};

// The child: one render with the movie writer stage.
int renderChild(const QString& dir, int count, qint64 quality, const QString& codec, bool fill,
                const QString& out) {
  QList<QVSPhotoPtr> photos;
  for (int i = 1; i <= count; ++i) {
    const QString path = bench::photoPath(dir, i);
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setSize(platform::orientedImageSize(path));
    photo->setFileSize(QFileInfo(path).size());
    photos << photo;
  }
  BenchContext context(out);
  platform::Error error;
  const QString movie = videoWithPhotos(context, photos, quality, fill, kSecondsPerPhoto, codec, &error);
  if (movie.isEmpty()) {
    std::fprintf(stderr, "render failed: %s\n", qPrintable(error.text()));
    return 1;
  }
  QFile::remove(movie);
  return 0;
}

// The average and lowest PSNR (dB) over the frame pairs of two movies, from
// ffmpeg's psnr filter; "inf" for identical frames.
QString psnrBetween(const QString& a, const QString& b) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "info", "-nostdin", "-i", a, "-i", b, "-lavfi", "[0:v][1:v]psnr", "-f",
                          "null", "-"});
  ffmpeg.waitForFinished(-1);
  const QString log = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
  const int at = log.lastIndexOf("PSNR y:");
  return at < 0 ? QStringLiteral("(no comparison)") : log.mid(at).section('\n', 0, 0).trimmed();
}

int fidelity(const QString& dir, int count, const QString& out, const QString& against) {
  QDir().mkpath(out);
  QList<QVSPhotoPtr> photos;
  for (int i = 1; i <= count; i += 5) {
    const QString path = bench::photoPath(dir, i);
    auto photo = std::make_shared<QVSPhoto>();
    photo->setPhotoURL(path);
    photo->setSize(platform::orientedImageSize(path));
    photo->setFileSize(QFileInfo(path).size());
    photos << photo;
  }
  struct Setting {
    const char* codec;
    qint64 quality;
    bool fill;
  };
  const Setting settings[] = {{"h264", 1080, true}, {"jpeg", 1080, true}, {"jpeg", 1080, false},
                              {"h264", 2160, true}, {"jpeg", 2160, false}};
  for (const Setting& s : settings) {
    const QString name = QString("%1-%2-%3.mov").arg(s.codec).arg(s.quality).arg(s.fill ? "fill" : "fit");
    BenchContext context(out);
    platform::Error error;
    const QString movie = videoWithPhotos(context, photos, s.quality, s.fill, 1.0, s.codec, &error);
    if (movie.isEmpty()) {
      std::fprintf(stderr, "%s: render failed: %s\n", qPrintable(name), qPrintable(error.text()));
      return 1;
    }
    QFile::remove(out + "/" + name);
    QFile::rename(movie, out + "/" + name);
    QDir().rmdir(QFileInfo(movie).path());
    if (against.isEmpty())
      std::printf("%s: %d frames\n", qPrintable(name), int(photos.size()));
    else
      std::printf("%s: %s\n", qPrintable(name), qPrintable(psnrBetween(out + "/" + name, against + "/" + name)));
    std::fflush(stdout);
  }
  return 0;
}


// Resident memory of a process and of its children, in KiB.
long residentKiB(pid_t pid) {
  long total = 0;
  QFile status(QString("/proc/%1/status").arg(pid));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) total += line.mid(6).trimmed().split(' ').value(0).toLong();
  QFile children(QString("/proc/%1/task/%1/children").arg(pid));
  if (children.open(QIODevice::ReadOnly))
    for (const QByteArray& child : children.readAll().split(' '))
      if (const long c = child.trimmed().toLong(); c > 0) total += residentKiB(pid_t(c));
  return total;
}

// True when a child of the process (the tool's service) has its main thread
// asleep waiting for input: started and idle in its event loop.
bool childWaitsForInput(pid_t pid) {
  QFile children(QString("/proc/%1/task/%1/children").arg(pid));
  if (!children.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& child : children.readAll().split(' ')) {
    const long c = child.trimmed().toLong();
    if (c <= 0) continue;
    QFile wchan(QString("/proc/%1/wchan").arg(c));
    if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll")) return true;
  }
  return false;
}

// One run of vimmerly-render: the Measure (peak = tool and service
// together) and when each step of the run ended, in seconds from the start.
struct Timeline {
  double serviceReady = -1;   // the service first waits for its request (sampled; "-" when not seen)
  double photosChecked = -1;  // the tool's photo check ("photos: N/N")
  double sized = -1;          // the service's last sizing report
  double firstFrame = -1;     // the first frame appended
  double lastFrame = -1;      // the last frame appended
  double end = -1;            // the tool has exited
};

Measure runEndToEnd(const QStringList& argv, Timeline* timeline) {
  std::vector<QByteArray> store;
  for (const QString& a : argv) store.push_back(a.toLocal8Bit());
  std::vector<char*> args;
  for (QByteArray& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    return {};
  }
  Measure m;
  long peak = 0;
  QByteArray pending;
  *timeline = {};
  // The tool's progress lines carry the application's texts.
  const QByteArray sizingText =
      "progress: " + platform::localizedString(QStringLiteral("VideoCreationTitleCalculatingVideoSize")).toUtf8();
  const QByteArray renderingText =
      "progress: " + platform::localizedString(QStringLiteral("VideoCreationTitleRenderingVideo")).toUtf8();
  for (;;) {
    pollfd p{err[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    peak = std::max(peak, residentKiB(pid));
    if (timeline->serviceReady < 0 && timeline->sized < 0 && childWaitsForInput(pid))
      timeline->serviceReady = clock.nsecsElapsed() / 1e9;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(err[0], chunk, sizeof chunk);
    if (n <= 0) break;  // the tool and the service have closed it
    const double now = clock.nsecsElapsed() / 1e9;
    pending.append(chunk, n);
    for (qsizetype at; (at = pending.indexOf('\n')) >= 0; pending.remove(0, at + 1)) {
      const QByteArray line = pending.left(at);
      if (line.startsWith("photos: ")) timeline->photosChecked = now;
      if (line.contains(sizingText)) timeline->sized = now;
      if (line.contains(renderingText)) {
        if (timeline->firstFrame < 0) timeline->firstFrame = now;
        timeline->lastFrame = now;
      }
    }
  }
  ::close(err[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  m.seconds = clock.nsecsElapsed() / 1e9;
  timeline->end = m.seconds;
  m.peakMiB = peak / 1024.0;
  m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

QString timelineText(const Timeline& t) {
  auto at = [](double s) { return s < 0 ? QStringLiteral("  -  ") : QString::number(s, 'f', 2); };
  return QString("service ready %1, check %2, sized %3, first frame %4, last frame %5, end %6")
      .arg(at(t.serviceReady), at(t.photosChecked), at(t.sized), at(t.firstFrame), at(t.lastFrame), at(t.end));
}

}  // namespace

int main(int argc, char** argv) {
  // Fonts for the caption need a GUI application; no display is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  auto option = [&](const QString& n, const QString& f) { return bench::option(args, n, f); };
  const int count = option("--photos", "300").toInt();
  const QString dir = option("--dir", QDir::tempPath() + "/vimmerly-bench-photos");
  const QString codec = option("--codec", "h264");
  const int repeat = std::max(1, option("--repeat", "1").toInt());
  const bool fit = args.contains("--fit");
  const QString work = QDir::tempPath() + "/vimmerly-bench-out";
  QDir().mkpath(work);

  if (args.contains("--fidelity")) {
    if (!generatePhotos(dir, count)) return 1;
    return fidelity(dir, count, option("--fidelity", work + "/fidelity"), option("--against", {}));
  }
  if (args.contains("--render-child"))
    return renderChild(dir, count, option("--quality", "1080").toLongLong(), codec,
                       !args.contains("--fit"), work);

  if (!generatePhotos(dir, count)) {
    std::fprintf(stderr, "could not write the photos to %s\n", qPrintable(dir));
    return 1;
  }
  if (args.contains("--draw-only")) return 0;
  const bool endToEnd = args.contains("--end-to-end");
  const QString tool =
      option("--tool", QDir(app.applicationDirPath()).filePath("../tools/render/vimmerly-render"));
  std::printf("%d photos from %s, %s, %s, %d processors, %d preparation workers, best of %d%s\n", count,
              qPrintable(dir), fit ? "fit" : "fill", qPrintable(codec), QThread::idealThreadCount(),
              QVSFrameWorkerPool::workerCount(), repeat,
              endToEnd ? qPrintable(" end to end: " + QFileInfo(tool).canonicalFilePath()) : "");
  std::printf("%-6s | %-40s | %-40s | %s\n", "size",
              endToEnd ? "vimmerly-render (wall, rate, peak, cpu)" : "movie writer (wall, rate, peak, cpu)",
              "ffmpeg command line (wall, rate, peak, cpu)", "ratio");
  QList<qint64> qualities{1080, 2160};
  if (args.contains("--quality")) qualities = {option("--quality", "1080").toLongLong()};
  for (qint64 quality : qualities) {
    const QSize frame = frameSizeForQuality(quality);
    QStringList ours{app.applicationFilePath(), "--render-child", "--photos", QString::number(count),
                     "--dir", dir, "--quality", QString::number(quality), "--codec", codec};
    if (fit) ours << "--fit";
    if (endToEnd) {
      ours = QStringList{tool, "--quality", QString::number(quality), "--codec", codec, "--seconds-per-photo",
                         QString::number(kSecondsPerPhoto), "--save-folder", work + "/end-to-end"};
      if (fit) ours << "--no-reduce-borders";
      for (int i = 1; i <= count; ++i) ours << bench::photoPath(dir, i);
    }
    // Fill crops to the frame; fit pads to it.
    const QString filter =
        fit ? QString("scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2")
                  .arg(frame.width())
                  .arg(frame.height())
            : QString("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2")
                  .arg(frame.width())
                  .arg(frame.height());
    QStringList ff{"ffmpeg", "-v", "error", "-y", "-framerate", QString::number(1 / kSecondsPerPhoto),
                   "-i", dir + "/photo%04d.jpg", "-frames:v", QString::number(count), "-vf", filter};
    if (codec == "h264")
      ff << "-c:v" << "libx264" << "-preset" << "veryfast" << "-crf" << "20" << "-bf" << "0"
         << "-x264-params" << "sliced-threads=1" << "-pix_fmt" << "yuv420p";
    else
      ff << "-c:v" << "mjpeg" << "-q:v" << "3" << "-pix_fmt" << "yuvj420p";
    ff << "-movflags" << "+faststart" << work + "/ffmpeg.mov";

    Measure best, theirs;
    Timeline bestTimeline;
    bool oursOk = true, theirsOk = true;
    auto keepBest = [](Measure& best, bool& allOk, const Measure& m) {
      allOk = allOk && m.ok;
      if (m.ok && (!best.ok || m.seconds < best.seconds)) {
        best = m;
        return true;
      }
      return false;
    };
    for (int r = 0; r < repeat; ++r) {
      if (endToEnd) {
        Timeline timeline;
        if (keepBest(best, oursOk, runEndToEnd(ours, &timeline))) bestTimeline = timeline;
        QDir(work + "/end-to-end").removeRecursively();
      } else {
        keepBest(best, oursOk, runMeasured(ours));
      }
      keepBest(theirs, theirsOk, runMeasured(ff));
      QFile::remove(work + "/ffmpeg.mov");
    }
    best.ok = oursOk;
    theirs.ok = theirsOk;
    if (!best.ok || !theirs.ok) {
      std::fprintf(stderr, "%lld: a render failed (ours %d, ffmpeg %d)\n", quality, best.ok, theirs.ok);
      return 1;
    }
    std::printf("%-6lld | %6.2f s %6.1f ph/s %5.0f MiB %6.1f cpu-s | %6.2f s %6.1f ph/s %5.0f MiB %6.1f cpu-s | %.2f\n",
                quality, best.seconds, count / best.seconds, best.peakMiB, best.cpuSeconds,
                theirs.seconds, count / theirs.seconds, theirs.peakMiB, theirs.cpuSeconds,
                best.seconds / theirs.seconds);
    if (endToEnd) std::printf("       | %s\n", qPrintable(timelineText(bestTimeline)));
    std::fflush(stdout);
  }
  return 0;
}
