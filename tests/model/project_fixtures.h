#pragma once
// Real files for the project document and contact-sheet tests: solid-colour
// photos, short WAV files, and a python3 runner for the independent
// reader and writer of packages.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QColor>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <cmath>

#include "model/QVSCurrentDocument.h"
#include "model/QVSPhoto.h"
#include "model/QVSSoundtrack.h"
#include "tests/support/test_environment.h"

namespace fixtures {

// A photo file of one colour; PNG keeps the colour exact.
inline void writeSolidImage(const QString& path, QSize size, QColor colour) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// A mono 16-bit WAV file of a quiet tone.
inline void writeWav(const QString& path, double seconds, int rate = 8000) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const quint32 frames = quint32(seconds * rate);
  QByteArray pcm;
  QDataStream samples(&pcm, QIODevice::WriteOnly);
  samples.setByteOrder(QDataStream::LittleEndian);
  for (quint32 i = 0; i < frames; ++i)
    samples << qint16(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
  QByteArray wav;
  QDataStream out(&wav, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + pcm.size());
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
      << quint16(2) << quint16(16);
  out.writeRawData("data", 4);
  out << quint32(pcm.size());
  wav += pcm;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(wav);
}

inline QVSPhotoPtr makePhoto(const QString& path, QSize pixels) {
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setTitle(QFileInfo(path).fileName());
  photo->setSize(QSizeF(pixels));
  photo->setFileSize(QFileInfo(path).size());
  return photo;
}

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Writes a file another process waits for: to a temporary name beside it,
// then renamed into place, so the reader never finds it half-written.
inline void writeWhole(const QString& path, const QByteArray& data) {
  const QString part = path + QStringLiteral(".part");
  QFile file(part);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << part.toStdString();
  ASSERT_EQ(file.write(data), data.size());
  file.close();
  ASSERT_TRUE(QFile::rename(part, path)) << path.toStdString();
}

// Every file below root with its content's hash: what "nothing changed" means.
inline QMap<QString, QByteArray> tree(const QString& root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    files.insert(QDir(root).relativeFilePath(path),
                 info.isFile() ? QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha1)
                               : QByteArray("dir"));
  }
  return files;
}

// A tree as lines "path sha1" (folders "path/"), for readable failures.
inline QStringList listing(const QMap<QString, QByteArray>& files) {
  QStringList lines;
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    lines << (it.value() == "dir" ? it.key() + '/' : it.key() + ' ' + QString::fromLatin1(it.value().toHex().left(12)));
  return lines;
}

// The files below root, links shown with where they lead.
inline QStringList linkListing(const QString& root) {
  QStringList lines;
  const auto files = tree(root);
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    const QFileInfo info(root + '/' + it.key());
    lines << (info.isSymLink() ? it.key() + " -> " + info.symLinkTarget() : it.key());
  }
  return lines;
}

// The titles of a project's photos, in its order.
inline QStringList titlesOf(const QVSCurrentDocument& document) {
  QStringList titles;
  for (const QVSPhotoPtr& photo : document.photos()) titles << photo->title();
  return titles;
}

// The entries directly inside a folder.
inline QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Runs a Python 3 script with arguments; its standard output on success.
inline QByteArray runPython(const QString& script, const QStringList& args) {
  QByteArray out, err;
  const int rc = testenv::run(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args,
                              &out, &err, 60000);
  EXPECT_EQ(rc, 0) << err.toStdString();
  return out;
}

// Runs Python's lines `rest` on the package's record, after lines that read
// it with plistlib and give them `path` (the record's), `times` (as given),
// `archive`, its table of `objects` and `photos`, the photo list's object.
inline void rewriteRecordPhotos(const QString& package, qint64 times, const char* rest) {
  static const char* start = R"(
import plistlib, sys
path, times = sys.argv[1], int(sys.argv[2])
with open(path, 'rb') as f: archive = plistlib.load(f)
objects = archive['$objects']
root = objects[archive['$top']['root'].data]
keys = [objects[k.data] for k in root['NS.keys']]
photos = objects[root['NS.objects'][keys.index('photos')].data]
)";
  runPython(QString::fromLatin1(start) + QString::fromLatin1(rest),
            {package + QStringLiteral("/Info.plist"), QString::number(times)});
}

// Rewrites the package's record so that its photo list names its first
// photo's record `times` times (references to one object, as a small file
// can: a million take 2 MB). Written with Python's plistlib, which writes
// such a list at once.
inline void repeatFirstPhoto(const QString& package, qint64 times) {
  rewriteRecordPhotos(package, times, R"(
photos['NS.objects'] = [photos['NS.objects'][0]] * times
with open(path, 'wb') as f: plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
)");
}

// A project saved as root/Trip.vimmerly: photoCount small photos (from
// root/Pictures) and, with songs, two short soundtracks (from root/Music),
// all copied into the package; its file set and its snapshot taken.
inline std::shared_ptr<QVSCurrentDocument> savedProject(const QString& root, int photoCount, bool songs = false) {
  auto document = std::make_shared<QVSCurrentDocument>();
  for (int i = 0; i < photoCount; ++i) {
    const QString path = root + QStringLiteral("/Pictures/photo %1.png").arg(i);
    writeSolidImage(path, {30, 20}, QColor::fromHsv(i * 35 % 360, 200, 200));
    document->photos().append(makePhoto(path, {30, 20}));
  }
  for (const char* name : {"first.wav", "second.wav"}) {
    if (!songs) break;
    const QString path = root + "/Music/" + name;
    writeWav(path, 0.5);
    document->soundtracks().append(QVSSoundtrack::soundtrackWithURL(path, {0.1, 0.3, 0.2}));
  }
  const QString package = root + "/Trip.vimmerly";
  platform::Error error;
  EXPECT_TRUE(document->saveAtURL(package, &error)) << error.text().toStdString();
  document->setFileURL(package);
  document->updateOriginalDocument();
  return document;
}

// The same with its two soundtracks.
inline std::shared_ptr<QVSCurrentDocument> savedProjectWithSongs(const QString& root, int photoCount) {
  return savedProject(root, photoCount, true);
}

// One test of this test program run in a child process with an extra
// environment variable, within a time limit: whether it ended in time, and
// then whether that one test passed; output holds what it printed.
struct ChildRun {
  bool ended = false;
  bool passed = false;
  QByteArray output;
};
inline ChildRun runChildTest(const QString& test, const QString& variable, const QString& value,
                             int limitMs = 60000) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(variable, value);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  ChildRun run;
  if (!child.waitForStarted()) return run;
  run.ended = child.waitForFinished(limitMs);
  if (!run.ended) {
    child.kill();
    child.waitForFinished();
  }
  run.output = child.readAllStandardOutput();
  run.passed = run.ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               run.output.contains("[  PASSED  ] 1 test");
  return run;
}

}  // namespace fixtures
