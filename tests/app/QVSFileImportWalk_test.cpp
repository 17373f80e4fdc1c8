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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/QVSFileImportWalk.h"
#include "import/QVSImportItems.h"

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
