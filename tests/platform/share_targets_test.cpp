// Share targets with real programs: a file manager of the test's own on a
// private session bus receives ShowItems, an application started through
// GIO and a stand-in for xdg-email receive the movie's path as one argument,
// whatever characters it holds.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "platform/share/share_targets.h"
#include "tests/platform/private_session_bus.h"
#include "tests/support/test_environment.h"

namespace {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  explicit FakeFileManager(QDBusConnection bus) {
    EXPECT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", this, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  }
  QList<QStringList> shown;
 public slots:
  void ShowItems(const QStringList& uris, const QString&) { shown << uris; }
};

// A program that writes each of its arguments on a line of its own.
QString argumentRecorder(const QString& dir, const QString& name, const QString& output) {
  const QString path = dir + "/" + name;
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n").arg(output).toUtf8());
  f.close();
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

QStringList linesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Names a shell would read as commands, quotes or separate words.
const QStringList kAwkwardNames = {"Trip.mov", "My Summer; rm -rf ~.mov", "It's \"ours\" $(id).mov",
                                   "--help.mov", "Été à Zürich.mov"};

TEST(ShareTargets, RevealSelectsTheFileInTheFileManager) {
  testenv::PrivateSessionBus bus;
  FakeFileManager manager(bus.connect("manager"));
  const QDBusConnection client = bus.connect("client");
  const QString dir = testenv::makeTempDir();
  for (const QString& name : kAwkwardNames) {
    SCOPED_TRACE(name.toStdString());
    const QString path = dir + "/" + name;
    QFile(path).open(QIODevice::WriteOnly);
    manager.shown.clear();
    ASSERT_TRUE(platform::share::revealInFileManager(path, client));
    ASSERT_TRUE(testenv::waitUntil([&] { return !manager.shown.isEmpty(); }));
    ASSERT_EQ(manager.shown[0].size(), 1);
    EXPECT_EQ(QUrl(manager.shown[0][0]).toLocalFile(), path);
  }
  EXPECT_FALSE(platform::share::revealInFileManager(dir + "/missing.mov", client));
}

TEST(ShareTargets, OpenWithAndEmailPassThePathAsOneArgument) {
  const QString dir = testenv::makeTempDir();
  const QString bin = testenv::makeTempDir("bin");
  const QString opened = dir + "/opened.txt";
  const QString mailed = dir + "/mailed.txt";
  const QString viewer = argumentRecorder(bin, "viewer", opened);
  argumentRecorder(bin, "xdg-email", mailed);
  const QString entry = bin + "/test-viewer.desktop";
  QFile e(entry);
  ASSERT_TRUE(e.open(QIODevice::WriteOnly));
  e.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 %f\nMimeType=video/quicktime;\n")
              .arg(viewer)
              .toUtf8());
  e.close();
  qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toUtf8());

  for (const QString& name : kAwkwardNames) {
    SCOPED_TRACE(name.toStdString());
    const QString path = dir + "/" + name;
    QFile(path).open(QIODevice::WriteOnly);
    QFile::remove(opened);
    QFile::remove(mailed);
    platform::Error error;
    ASSERT_TRUE(platform::share::openWithApplication(entry, path, &error)) << error.text().toStdString();
    ASSERT_TRUE(platform::share::emailWithAttachment(path, &error)) << error.text().toStdString();
    ASSERT_TRUE(testenv::waitUntil([&] { return linesOf(opened).size() == 1 && linesOf(mailed).size() == 2; }));
    EXPECT_EQ(linesOf(opened), QStringList{path});
    EXPECT_EQ(linesOf(mailed), (QStringList{"--attach", path}));
  }

  platform::Error error;
  EXPECT_FALSE(platform::share::openWithApplication(bin + "/nothing.desktop", dir + "/Trip.mov", &error));
  EXPECT_TRUE(error.isSet());
  EXPECT_FALSE(platform::share::emailWithAttachment(dir + "/Trip.mov", &error, "no-such-mailer"));
  EXPECT_TRUE(error.text().contains("no-such-mailer"));
}

}  // namespace

#include "share_targets_test.moc"
