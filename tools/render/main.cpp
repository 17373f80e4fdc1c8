// vimmerly-render: builds a project (read from a package, or from photo and
// soundtrack files the way an import does), starts the rendering service over
// its private connection, shows its progress on stderr and prints the
// finished movie's path as the last line of stdout. Exit status: 0 made,
// 1 failed (with the error text), 2 cancelled (SIGINT, at any moment: during
// the check of the photos it stops the check, during the run it sends the
// cancel to the service).
//
// On a terminal the progress is one line, rewritten in place, in the
// application's own words; elsewhere every progress call is one line
// ("progress: TEXT ..."). The libraries' own notices, the service's included,
// and the internal log lines of the parts it shares with the application
// ("function - text") are shown only with --verbose.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/QVSFileImportTypes.h"
#include "model/QVSCreationRequest.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSPhotoFromFile.h"
#include "model/QVSSoundtrack.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/image/picture_verdict.h"
#include "platform/ipc/service_process.h"
#include "platform/ipc/video_creation_client.h"
#include "platform/media/audio_asset.h"
#include "platform/media/library_log.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"
#include "service/QVSQualityLadder.h"

namespace ipc = platform::ipc;

namespace {

int gSignalPipe[2] = {-1, -1};
// Set by SIGINT; the check of the photos stops at it.
std::atomic_bool gInterrupted{false};
static_assert(std::atomic_bool::is_always_lock_free);

void onSigint(int) {
  gInterrupted = true;
  const char c = 'c';
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// The temporary folder this tool chose itself (none given), claimed while
// the tool runs so the application's clean-ups leave it alone; it goes when
// the tool exits, whichever way, as the application's goes when it quits.
QString gOwnTemporaryFolder;

void removeOwnTemporaryFolder() {
  if (gOwnTemporaryFolder.isEmpty()) return;
  QVSTalloryCommons::removeClaimedWorkFolder(std::exchange(gOwnTemporaryFolder, QString()));
}

// Where the tool's own messages go: standard error, or, without --verbose,
// a copy of it, while standard error itself (where the log lines of the
// model and the libraries' notices go) leads nowhere.
FILE* gMessages = nullptr;
FILE* messages() { return gMessages ? gMessages : stderr; }

void keepOnlyOwnMessages() {
  std::fflush(stderr);
  const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* out = copy >= 0 ? ::fdopen(copy, "w") : nullptr;
  if (!out || nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
    if (out) std::fclose(out);
    else if (copy >= 0) ::close(copy);
    if (nowhere >= 0) ::close(nowhere);
    return;  // everything stays on standard error
  }
  ::close(nowhere);
  std::setvbuf(out, nullptr, _IONBF, 0);  // as standard error: nothing waits in a buffer
  gMessages = out;
}

// The progress line on a terminal: rewritten in place, ended before any
// other text.
bool gLineShown = false;
QString gLineText;
void endProgressLine() {
  if (gLineShown) std::fputc('\n', messages());
  gLineShown = false;
  gLineText.clear();
}
void showProgressLine(const QString& text) {
  if (gLineShown && text == gLineText) return;
  gLineText = text;
  std::fprintf(messages(), "\r%s\x1b[K", qPrintable(text));
  std::fflush(messages());
  gLineShown = true;
}

[[noreturn]] void exitWith(int status) {
  endProgressLine();
  removeOwnTemporaryFolder();
  std::exit(status);
}

[[noreturn]] void failWith(const QString& text, int status = 1) {
  endProgressLine();
  std::fprintf(messages(), "vimmerly-render: %s\n", qPrintable(text));
  exitWith(status);
}

void exitIfInterrupted() {
  if (!gInterrupted) return;
  endProgressLine();
  std::fprintf(messages(), "vimmerly-render: cancelled\n");
  exitWith(2);
}

// Drops Qt's and the libraries' notices; our own messages go to stderr
// directly.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg || type == QtCriticalMsg) std::fprintf(messages(), "%s\n", qPrintable(message));
}

// "FILE@START-END" with seconds in the C locale; FILE alone plays it whole.
// A file whose own name holds an "@" ("live @ home.mp3") is that file.
std::pair<QString, QVSSoundtrackSelection> parseSoundtrack(const QString& arg) {
  if (QFileInfo(arg).isFile()) return {arg, QVSSoundtrackSelectionNone};
  const qsizetype at = arg.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return {arg, QVSSoundtrackSelectionNone};
  const QString range = arg.mid(at + 1);
  const qsizetype dash = range.indexOf(QLatin1Char('-'), 1);
  bool okStart = false, okEnd = false;
  const double start = dash > 0 ? QLocale::c().toDouble(range.left(dash), &okStart) : 0;
  const double end = dash > 0 ? QLocale::c().toDouble(range.mid(dash + 1), &okEnd) : 0;
  if (!okStart || !okEnd || start < 0 || end <= start)
    failWith(QStringLiteral("--soundtrack %1: the range must be START-END in seconds, START < END").arg(arg));
  return {arg.left(at), QVSSoundtrackSelection{start, end, end - start}};
}

// Why a file named as a photo holds no picture the movie can show, in the
// words of the application's import list (never a library's text, which the
// log keeps): a kind the import does not take, an empty file, or the image
// reader's reason.
QString unreadablePhotoReason(const QString& path) {
  const QString type = platform::types::typeOfFile(path);
  if (!QVSFileImportTypes::typeIsSupportedImageType(type))
    return QVSFileImportTypes::reasonTypeNotTaken(type, true, false);
  const platform::PictureVerdict verdict = platform::pictureVerdict(path);
  return verdict.taken ? platform::localizedString(QStringLiteral("ImageErrorUnreadable")) : verdict.reason;
}

// The photos among `paths` the application's import would not take (a JPEG
// cut short, a PNG whose data is broken, a picture of a kind not taken
// whatever its name): what the run would leave out once it is under way,
// each with the import's reason (picture_verdict.h). On every core; stops
// at SIGINT.
QHash<QString, QString> undecodablePhotos(const QStringList& paths) {
  QHash<QString, QString> reasons;
  QMutex mutex;
  std::atomic_int next{0};
  const auto work = [&] {
    for (int i = next++; i < paths.size() && !gInterrupted; i = next++) {
      const QString& path = paths.at(i);
      const platform::PictureVerdict verdict = platform::pictureVerdict(path);
      if (verdict.taken) continue;
      const QMutexLocker lock(&mutex);
      reasons.insert(path, verdict.reason);
    }
  };
  std::vector<std::thread> threads;
  const int count = std::clamp(QThread::idealThreadCount(), 1, int(std::max<qsizetype>(1, paths.size())));
  for (int t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return reasons;
}

// A photo the finished movie leaves out, by title (and file), with why.
QString photoLeftOutLine(const ipc::PhotoLeftOut& photo) {
  const char* key = "PhotoLeftOutDamaged";
  if (photo.reason == ipc::PhotoLeftOut::Reason::Gone) key = "PhotoLeftOutGone";
  if (photo.reason == ipc::PhotoLeftOut::Reason::TooLarge) key = "PhotoLeftOutTooLarge";
  const QString title = photo.title.isEmpty() ? QFileInfo(photo.path).fileName() : photo.title;
  QString line = QStringLiteral("left out of the movie: ") + platform::localizedFormat(QString::fromLatin1(key), {title});
  if (!photo.path.isEmpty()) line += QStringLiteral(" (%1)").arg(photo.path);
  return line;
}

QString existingFile(const QString& path, const char* what) {
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) failWith(QStringLiteral("%1 %2: no readable file").arg(QLatin1String(what), path));
  return info.absoluteFilePath();
}

// "Rendering the movie… 42% About 1 minute remaining", in the application's
// words.
QString fullDurationText(double seconds) {
  const qint64 total = qint64(std::llround(seconds));
  const qint64 h = total / 3600, m = (total % 3600) / 60, sec = total % 60;
  QStringList parts;
  const auto unit = [&](qint64 n, const char* one, const char* many) {
    if (n == 1)
      parts << platform::localizedString(QString::fromLatin1(one));
    else if (n > 1)
      parts << platform::localizedFormat(QString::fromLatin1(many), {QString::number(n)});
  };
  unit(h, "TimeFullHour", "TimeFullHours");
  unit(m, "TimeFullMinute", "TimeFullMinutes");
  unit(sec, "TimeFullSecond", "TimeFullSeconds");
  QString text = parts.value(0);
  for (int i = 1; i < parts.size(); ++i)
    text = platform::localizedFormat(QStringLiteral("TimeFullJoin"), {text, parts[i]});
  return text;
}

QString progressLine(const ipc::ProgressCall& c) {
  QString line = platform::localizedString(c.title);
  // The soundtrack's conversion reports its fraction on a bar that runs
  // without one; the line shows it all the same.
  if (c.total > 0)
    line += QStringLiteral(" %1%").arg(int(std::clamp(c.progress / c.total, 0.0, 1.0) * 100));
  if (c.timeInterval == ipc::kTimeIntervalCalculating)
    line += QLatin1Char(' ') + platform::localizedString(QStringLiteral("VideoCreationTimeCalculating"));
  else if (std::isfinite(c.timeInterval) && c.timeInterval >= 1.0)
    line += QLatin1Char(' ') + platform::localizedFormat(QStringLiteral("VideoCreationTimeRemaining"),
                                                         {fullDurationText(c.timeInterval)});
  return line;
}

QString describe(const ipc::ProgressCall& c) {
  QString time;
  if (c.timeInterval == ipc::kTimeIntervalCalculating)
    time = QStringLiteral("calculating");
  else if (c.timeInterval == ipc::kTimeIntervalNone)
    time = QStringLiteral("none");
  else
    time = QString::number(c.timeInterval, 'f', 1) + QStringLiteral(" s");
  const QString image = c.imagePng.isEmpty() ? c.imageFileType
                                             : QStringLiteral("png %1 bytes").arg(c.imagePng.size());
  return QStringLiteral("progress: %1 [%2] %3 %4/%5 remaining %6")
      .arg(platform::localizedString(c.title), image, c.determinate ? QStringLiteral("determinate") : QStringLiteral("indeterminate"))
      .arg(c.progress, 0, 'f', 2)
      .arg(c.total, 0, 'f', 2)
      .arg(time);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  std::setlocale(LC_NUMERIC, "C");
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT from the start: a Ctrl-C during the check of the photos ends the
  // tool as cancelled, like one during the run.
  if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) failWith(QStringLiteral("pipe2 failed"));
  std::signal(SIGINT, onSigint);
  const QVSCurrentDocument defaults;

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Makes a still-motion movie through the rendering service."));
  parser.addHelpOption();
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the version and exit."));
  const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("Project package to render."),
                                   QStringLiteral("PACKAGE"));
  const QCommandLineOption soundtrack(QStringLiteral("soundtrack"),
                                      QStringLiteral("Soundtrack, optionally with a range in seconds."),
                                      QStringLiteral("FILE[@START-END]"));
  const QString qualityChoices = qualityladder::qualityChoicesText(QStringLiteral("auto"));
  const QCommandLineOption quality(
      QStringLiteral("quality"),
      QStringLiteral("Frame height in lines: %1 (default: the project's, else auto).").arg(qualityChoices),
      QStringLiteral("Q"));
  const QCommandLineOption secondsPerPhoto(
      QStringLiteral("seconds-per-photo"),
      QStringLiteral("Seconds each photo is shown (default: the project's, else %1).")
          .arg(QLocale::c().toString(defaults.durationPerPhoto())),
      QStringLiteral("D"));
  const QCommandLineOption fit(QStringLiteral("fit-to-soundtrack"),
                               QStringLiteral("Share the soundtracks' length among the photos."));
  const QCommandLineOption noReduce(QStringLiteral("no-reduce-borders"),
                                    QStringLiteral("Fit each photo into the frame instead of filling it."));
  const QCommandLineOption loop(QStringLiteral("loop"), QStringLiteral("Repeat the soundtracks to the movie's length."));
  const QCommandLineOption codec(QStringLiteral("codec"), QStringLiteral("jpeg or h264 (default: jpeg)."),
                                 QStringLiteral("C"));
  const QCommandLineOption saveFolder(
      QStringLiteral("save-folder"),
      QStringLiteral("Where the movie goes (default: %1).").arg(QVSTalloryCommons::customSaveDirectory()),
      QStringLiteral("DIR"));
  const QCommandLineOption temporaryFolder(
      QStringLiteral("temporary-folder"),
      QStringLiteral("Where intermediate files go (default: a new folder in the save folder's %1, "
                     "removed when the tool ends).")
          .arg(QVSTalloryCommons::kTemporaryFolderName),
      QStringLiteral("DIR"));
  const QCommandLineOption verbose(QStringLiteral("verbose"),
                                   QStringLiteral("Also show the notices of the libraries and of the service."));
  parser.addOptions({project, soundtrack, quality, secondsPerPhoto, fit, noReduce, loop, codec, saveFolder,
                     temporaryFolder, verbose, version});
  parser.addPositionalArgument(QStringLiteral("PHOTO"), QStringLiteral("Photos in movie order."),
                               QStringLiteral("[PHOTO...]"));
  if (!parser.parse(app.arguments())) failWith(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("vimmerly-render %s\n", VIMMERLY_VERSION);
    return 0;
  }
  const bool isVerbose = parser.isSet(verbose);
  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  if (!isVerbose) {
    qInstallMessageHandler(quietMessages);
    media::limitLibraryLogToErrors();
    keepOnlyOwnMessages();
  }

  // The service starts now and waits for its request while the photos are
  // checked, so its own start (loading its libraries, Qt) overlaps the
  // check. A tool that ends before the request closes the connection with
  // it, and the service exits having made nothing.
  const QString serviceExecutable = ipc::defaultServiceExecutable();
  ipc::VideoCreationClient client;
  if (!isVerbose) client.setServiceStandardErrorFile(QStringLiteral("/dev/null"));
  client.prepareService(serviceExecutable);

  // A project read from its package, or a new one with the default
  // settings; the options given here override its settings.
  std::shared_ptr<QVSCurrentDocument> document;
  if (parser.isSet(project)) {
    if (!parser.positionalArguments().isEmpty())
      failWith(QStringLiteral("--project and photo files do not go together"));
    platform::Error error;
    const QString package = QFileInfo(parser.value(project)).absoluteFilePath();
    document = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    if (!document) failWith(QStringLiteral("--project %1: %2").arg(package, error.text()));
    document->setFileURL(package);
  } else {
    document = std::make_shared<QVSCurrentDocument>();
    // Measured on every core, with a running count: hundreds of large
    // photos take a while. Only what the renderer reads is measured (the
    // size and the file's size, from the header): the application made its
    // records long before Create, and the average colour an import adds
    // (a decode of every photo) is only its colour sort's.
    QStringList paths;
    for (const QString& arg : parser.positionalArguments()) paths << existingFile(arg, "photo");
    // The kinds of picture the application's import takes, and no others.
    QStringList taken;
    for (const QString& path : paths)
      if (QVSFileImportTypes::typeIsSupportedImageType(platform::types::typeOfFile(path))) taken << path;
    std::atomic_int lastShown{0};
    QList<platform::Error> failures;
    const auto photos = QVSPhotoFromFile::photosWithFiles(
        taken, QVSPhotoFromFile::Options{},
        [&](int done, int total) {
          // Every tenth, and the last; the count only ever grows on screen.
          if (done != total && done % 10 != 0) return;
          int shown = lastShown.load();
          while (done > shown && !lastShown.compare_exchange_weak(shown, done)) {
          }
          if (done <= shown) return;
          if (onTerminal)
            showProgressLine(QStringLiteral("%1 %2/%3").arg(
                platform::localizedString(QStringLiteral("VideoCreationTitleInitializing"))).arg(done).arg(total));
          else
            std::fprintf(messages(), "photos: %d/%d\n", done, total);
        },
        &gInterrupted, &failures);
    exitIfInterrupted();
    endProgressLine();
    // The photos the application's import would refuse are refused here
    // too, with its words (picture_verdict.h): a picture cut short or of a
    // kind not taken, whatever its name.
    QSet<QString> read;
    QStringList measured;
    for (const QVSPhotoPtr& photo : photos) {
      read.insert(photo->photoURL());
      measured << photo->photoURL();
    }
    const QHash<QString, QString> undecodable = undecodablePhotos(measured);
    exitIfInterrupted();
    if (!failures.isEmpty() || taken.size() < paths.size() || !undecodable.isEmpty()) {
      // Every photo refused is named, with its reason, so that one run
      // tells the user all there is to mend.
      QStringList lines;
      for (const QString& path : paths)
        if (!read.contains(path))
          lines << QStringLiteral("photo %1: %2").arg(path, unreadablePhotoReason(path));
        else if (undecodable.contains(path))
          lines << QStringLiteral("photo %1: %2").arg(path, undecodable.value(path));
      if (lines.isEmpty()) lines << QStringLiteral("photo %1").arg(failures.first().text());
      for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        std::fprintf(messages(), "vimmerly-render: %s\n", qPrintable(lines.at(i)));
      failWith(lines.last());
    }
    document->setPhotos(photos);
  }
  if (parser.isSet(soundtrack)) {
    QList<QVSSoundtrackPtr> soundtracks;
    for (const QString& arg : parser.values(soundtrack)) {
      auto [file, selection] = parseSoundtrack(arg);
      const QString path = existingFile(file, "soundtrack");
      // The kinds of sound file the application's import takes, and no others.
      if (const QString type = platform::types::typeOfFile(path); !QVSFileImportTypes::typeIsSupportedAudioType(type))
        failWith(QStringLiteral("soundtrack %1: %2").arg(path, QVSFileImportTypes::reasonTypeNotTaken(type, false, true)));
      // What the application's import and waveform view make sure of: the
      // file has sound, and a range lies within it.
      const media::AudioAssetPtr asset = media::AudioAsset::open(path, true);
      if (!asset || !asset->hasAudioTrack())
        failWith(QStringLiteral("soundtrack %1: the file has no sound that can be played").arg(path));
      const double length = asset->duration();
      if (!selection.meansWholeFile() && std::isfinite(length) && selection.end > length + 0.05)
        failWith(QStringLiteral("--soundtrack %1: the range must lie within the file's %2 seconds")
                     .arg(arg)
                     .arg(length, 0, 'f', 2));
      soundtracks << QVSSoundtrack::soundtrackWithURL(path, selection);
    }
    document->setSoundtracks(soundtracks);
  }
  if (document->photos().isEmpty()) failWith(QStringLiteral("no photos: name photo files or a --project with photos"));

  if (parser.isSet(quality)) {
    const QString v = parser.value(quality);
    qint64 q = qualityladder::kAutomatic;
    if (v != QLatin1String("auto") && ((q = v.toLongLong()), !qualityladder::isStandardQuality(q)))
      failWith(QStringLiteral("--quality %1: %2").arg(v, qualityChoices));
    document->setQuality(q);
  }
  if (parser.isSet(secondsPerPhoto)) {
    bool ok = false;
    const double d = QLocale::c().toDouble(parser.value(secondsPerPhoto), &ok);
    if (!ok || !(d > 0))
      failWith(QStringLiteral("--seconds-per-photo %1: a positive number of seconds").arg(parser.value(secondsPerPhoto)));
    document->setDurationPerPhoto(d);
    document->setDurationBasedOnSoundtrack(false);
  }
  if (parser.isSet(fit)) document->setDurationBasedOnSoundtrack(true);
  if (parser.isSet(noReduce)) document->setReduceBorders(false);
  if (parser.isSet(loop)) document->setShouldLoopSoundtrack(true);
  // The codec is the application's setting, not the project's: jpeg unless asked.
  QString desiredCodec = QVSCreationRequest::kCodecJPEG;
  if (parser.isSet(codec)) {
    desiredCodec = parser.value(codec);
    if (desiredCodec != QVSCreationRequest::kCodecJPEG && desiredCodec != QVSCreationRequest::kCodecH264)
      failWith(QStringLiteral("--codec %1: jpeg or h264").arg(desiredCodec));
  }

  // The folders the application would send: the chosen save folder, and a
  // temporary folder given here or one of the tool's own in the save
  // folder's temporary folder. The save folder is checked before anything is
  // rendered.
  const QString save = QFileInfo(parser.isSet(saveFolder) ? parser.value(saveFolder)
                                                          : QVSTalloryCommons::customSaveDirectory())
                           .absoluteFilePath();
  if (!QDir().mkpath(save)) failWith(QStringLiteral("the save folder %1 cannot be made").arg(save));
  {
    QTemporaryFile probe(QDir(save).filePath(QStringLiteral(".vimmerly-render-XXXXXX")));
    if (!probe.open())
      failWith(QStringLiteral("the save folder %1 cannot be written: %2").arg(save, probe.errorString()));
  }
  {
    platform::Error nameError;
    if (!QVSTalloryCommons::checkMovieFileName(save, document->fileURL(), &nameError)) failWith(nameError.text());
  }
  QString temporary;
  if (parser.isSet(temporaryFolder)) {
    temporary = QFileInfo(parser.value(temporaryFolder)).absoluteFilePath();
    if (!QDir().mkpath(temporary))
      failWith(QStringLiteral("the temporary folder %1 cannot be made").arg(temporary));
  } else {
    platform::Error folderError;
    gOwnTemporaryFolder = QVSTalloryCommons::makeClaimedWorkFolder(save, QStringLiteral("render-"), &folderError);
    if (gOwnTemporaryFolder.isEmpty()) failWith(folderError.text());
    temporary = gOwnTemporaryFolder;
  }
  exitIfInterrupted();

  platform::Error requestError;
  const auto request = QVSCreationRequest::requestForDocument(*document, desiredCodec, save, temporary, &requestError);
  if (!request) failWith(requestError.text());

  // From here SIGINT asks the service to cancel; the run then ends with its
  // reply.
  QSocketNotifier sigint(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&sigint, &QSocketNotifier::activated, &client, [&] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], &c, 1);
    if (!onTerminal) std::fprintf(messages(), "vimmerly-render: cancelling\n");
    client.cancelCreation();
  });
  QObject::connect(&client, &ipc::VideoCreationClient::progress, &client, [onTerminal](const ipc::ProgressCall& c) {
    if (onTerminal)
      showProgressLine(progressLine(c));
    else
      std::fprintf(messages(), "%s\n", qPrintable(describe(c)));
  });
  int replyStatus = 1;
  QObject::connect(&client, &ipc::VideoCreationClient::finished, &client, [&](const ipc::CreateReply& reply) {
    endProgressLine();
    if (reply.cancelled) {
      std::fprintf(messages(), "vimmerly-render: cancelled\n");
      replyStatus = 2;
    } else if (const QString movie = platform::resolveBookmark(reply.resultBookmark); !movie.isEmpty()) {
      for (const ipc::PhotoLeftOut& photo : reply.photosNotShown)
        std::fprintf(messages(), "vimmerly-render: %s\n", qPrintable(photoLeftOutLine(photo)));
      std::fprintf(stdout, "%s\n", qPrintable(movie));
      replyStatus = 0;
    } else {
      std::fprintf(messages(), "vimmerly-render: %s\n",
                   qPrintable(reply.error ? reply.error->text() : QStringLiteral("no movie was made")));
      replyStatus = 1;
    }
    app.exit(replyStatus);
  });
  QObject::connect(&client, &ipc::VideoCreationClient::interrupted, &client, [&](const platform::Error& e) {
    endProgressLine();
    std::fprintf(messages(), "vimmerly-render: %s\n", qPrintable(e.text()));
    app.exit(1);
  });

  platform::Error error;
  if (!client.startCreation(serviceExecutable, *request, &error)) failWith(error.text());
  const int status = app.exec();
  endProgressLine();
  removeOwnTemporaryFolder();
  return status;
}
