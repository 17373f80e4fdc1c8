// The folder walk of a local import: a sub-folder that cannot be read is
// listed among the failures and skipped, and the walk goes on with what
// follows it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/QVSFileImportWalk.h"
#include "import/QVSImportItems.h"
#include "platform/strings/localized_strings.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

void writePhoto(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::yellow);
  ASSERT_TRUE(image.save(path, "JPEG"));
}

QJsonObject walkAsJson(const QString& folder) {
  const QVSFileImportWalk walk = QVSFileImportWalk::collect({folder}, true, true);
  QJsonArray failures;
  for (const auto& failure : walk.failures) failures << failure.value(QStringLiteral("url")).toString();
  return {{"files", QJsonArray::fromStringList(walk.files)}, {"failures", failures}};
}

// The walk as a user who may not read the folder: the superuser reads
// everything, so as the superuser the walk runs in a child process that
// has become nobody.
QJsonObject walkUnprivileged(const QString& folder) {
  if (geteuid() != 0) return walkAsJson(folder);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const QByteArray json = QJsonDocument(walkAsJson(folder)).toJson(QJsonDocument::Compact);
    const bool written = write(fds[1], json.constData(), size_t(json.size())) == json.size();
    _exit(written ? 0 : 3);
  }
  close(fds[1]);
  QByteArray json;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) json.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return QJsonDocument::fromJson(json).object();
}

}  // namespace

TEST(FileImportWalk, AnUnreadableSubFolderIsAFailureAndTheWalkGoesOn) {
  // Outside the test's private home, which nobody may enter.
  QByteArray pattern("/tmp/vimmerly-walk-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const QString root = QString::fromLocal8Bit(pattern);
  ASSERT_EQ(chmod(pattern.constData(), 0755), 0);
  writePhoto(root + "/a/1.jpg");
  writePhoto(root + "/b/hidden.jpg");
  writePhoto(root + "/c/3.jpg");
  writePhoto(root + "/d.jpg");
  for (const char* folder : {"/a", "/c"}) ASSERT_EQ(chmod(QFile::encodeName(root + folder).constData(), 0755), 0);
  for (const char* file : {"/a/1.jpg", "/b/hidden.jpg", "/c/3.jpg", "/d.jpg"})
    ASSERT_EQ(chmod(QFile::encodeName(root + file).constData(), 0644), 0);
  ASSERT_EQ(chmod(QFile::encodeName(root + "/b").constData(), 0), 0);

  const QJsonObject walk = walkUnprivileged(root);
  QStringList files;
  for (const auto& v : walk.value("files").toArray()) files << v.toString();
  QStringList failures;
  for (const auto& v : walk.value("failures").toArray()) failures << v.toString();
  EXPECT_EQ(files, (QStringList{root + "/a/1.jpg", root + "/c/3.jpg", root + "/d.jpg"}));
  EXPECT_EQ(failures, (QStringList{root + "/b"}));

  chmod(QFile::encodeName(root + "/b").constData(), 0755);
  QDir(root).removeRecursively();
}

// Names that are not UTF-8 text: Qt cannot open such a file by name nor
// list it, so each one the import would have taken is a failure with that
// reason (given directly, or in a folder), never dropped without a word.
TEST(FileImportWalk, FilesWhoseNamesAreNotTextAreFailuresWithTheReason) {
  const QString root = testenv::makeTempDir("walk-names");
  writePhoto(root + "/in/good.jpg");
  const QByteArray raw = QFile::encodeName(root);
  for (const QByteArray& name : {QByteArray("/in/bad\xff\xfename.jpg"), QByteArray("/in/bad\xffmusic.mp3"),
                                 QByteArray("/in/notes\xff.txt"), QByteArray("/in/.hidden\xff.jpg"),
                                 QByteArray("/given\xff.jpg")}) {
    QFile f(QFile::decodeName(raw + "/in/good.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    FILE* out = fopen((raw + name).constData(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(jpeg.constData(), 1, size_t(jpeg.size()), out);
    fclose(out);
  }
  ASSERT_EQ(mkdir((raw + "/in/folder\xfe").constData(), 0755), 0);

  const QChar bad = QChar::ReplacementCharacter;
  // The path of a given file, as it reaches the application: the command
  // line and the one-instance channel carry text.
  const QString given = root + "/given" + bad + ".jpg";
  const QVSFileImportWalk walk = QVSFileImportWalk::collect({root + "/in", given, root + "/missing.jpg"}, true, true);
  EXPECT_EQ(walk.files, QStringList{root + "/in/good.jpg"});
  QStringList failed;
  for (const auto& failure : walk.failures) {
    failed << QVSImportItems::failedURL(failure);
    // A path given that is not there is listed too, with its own reason.
    const bool missing = QVSImportItems::failedURL(failure) == root + "/missing.jpg";
    EXPECT_TRUE(failure.value(QVSImportItems::kReason).toString().contains(missing ? "does not exist" : "not valid UTF-8"))
        << failure.value(QVSImportItems::kReason).toString().toStdString();
  }
  EXPECT_EQ(failed, (QStringList{root + "/in/bad" + bad + "music.mp3", root + "/in/bad" + bad + bad + "name.jpg",
                                 root + "/in/folder" + bad, given, root + "/missing.jpg"}));

  // Qt cannot remove what it cannot list.
  for (const char* name : {"/in/bad\xff\xfename.jpg", "/in/bad\xffmusic.mp3", "/in/notes\xff.txt",
                           "/in/.hidden\xff.jpg", "/given\xff.jpg"})
    ::unlink((raw + name).constData());
  ::rmdir((raw + "/in/folder\xfe").constData());
}

// A file given directly that the import does not take is a failure that
// says why, in the words of the kind of file: a sound file of a kind the
// soundtrack does not take (FLAC) names that kind, a picture of a kind the
// photos do not take likewise, anything else is neither photo nor music
// (or not what the panel imports).
TEST(FileImportWalk, AGivenFileOfAKindNotTakenIsAFailureThatSaysWhy) {
  const QString root = testenv::makeTempDir("walk-kinds");
  const QString flac = root + "/Song.flac";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:a",
                               "flac", flac}));
  const QString pcx = root + "/Scan.pcx";
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=16x12", "-frames:v", "1", pcx}));
  const QString text = root + "/notes.txt";
  QFile notes(text);
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("words");
  notes.close();
  const QString jpeg = root + "/photo.jpg";
  writePhoto(jpeg);

  const auto format = [](const char* key, const char* kind) {
    return platform::localizedFormat(QString::fromLatin1(key), {QString::fromLatin1(kind)});
  };
  const auto plain = [](const char* key) { return platform::localizedString(QString::fromLatin1(key)); };
  struct Case {
    const char* name;
    QString file;
    bool photos, audio;
    QString reason;
  };
  const std::vector<Case> cases{
      {"FLAC, photos and music", flac, true, true, format("ImportKindNotSoundtrack", "FLAC audio")},
      {"FLAC, the soundtrack panel", flac, false, true, format("ImportKindNotSoundtrack", "FLAC audio")},
      {"FLAC, the photos panel", flac, true, false, plain("ImportKindNoPhoto")},
      {"PCX, photos and music", pcx, true, true, format("ImportKindNotPhoto", "PCX image")},
      {"text, photos and music", text, true, true, plain("ImportKindNeitherPhotoNorMusic")},
      {"JPEG, the soundtrack panel", jpeg, false, true, plain("ImportKindNoMusic")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QVSFileImportWalk walk = QVSFileImportWalk::collect({c.file}, c.photos, c.audio);
    EXPECT_TRUE(walk.files.isEmpty());
    ASSERT_EQ(walk.failures.size(), 1);
    EXPECT_EQ(QVSImportItems::failedURL(walk.failures[0]), c.file);
    const QString reason = walk.failures[0].value(QVSImportItems::kReason).toString();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(reason, c.reason);
  }
}
