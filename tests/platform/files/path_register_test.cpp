// A register of paths in a file: each path listed once, in the order added,
// by its bytes; read back by a later start; no file, nothing listed; and
// processes that change one register at once lose no path.
#include "platform/files/path_register.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <memory>
#include <vector>

#include "tests/support/test_environment.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PathRegister, ListsEachPathOnceInOrderAndALaterStartReadsThem) {
  const QString root = testenv::makeTempDir();
  const QString file = root + "/state/not made yet/unfinished-packages";
  const QString trip = root + "/Trip.vimmerly";
  const QString spaces = root + "/My Projects/Summer  2024 .vimmerly";
  const QString accents = root + QStringLiteral("/Ferien é ü/日本.vimmerly");

  platform::PathRegister paths(file);
  paths.add(trip);
  paths.add({spaces, trip, QString(), accents});  // trip again, an empty path
  EXPECT_EQ(paths.paths(), (QStringList{trip, spaces, accents}));
  // One line a path, by its bytes.
  EXPECT_EQ(readAll(file), QFile::encodeName(trip) + '\n' + QFile::encodeName(spaces) + '\n' +
                               QFile::encodeName(accents) + '\n');

  paths.remove(trip);
  paths.remove(root + "/Never listed.vimmerly");
  // A later start, with a register of its own on the same file.
  platform::PathRegister later(file);
  EXPECT_EQ(later.paths(), (QStringList{spaces, accents}));

  // The whole list replaced by what is still needed.
  later.update([&](const QStringList& listed) {
    EXPECT_EQ(listed, (QStringList{spaces, accents}));
    return QStringList{accents, trip};
  });
  EXPECT_EQ(paths.paths(), (QStringList{accents, trip}));
  paths.remove(accents);
  paths.remove(trip);
  EXPECT_TRUE(paths.paths().isEmpty());
  EXPECT_TRUE(readAll(file).isEmpty());
}

TEST(PathRegister, WithoutAFileOrWithOneNotOursNothingIsListed) {
  const QString root = testenv::makeTempDir();
  platform::PathRegister none;
  none.add(root + "/Trip.vimmerly");
  EXPECT_TRUE(none.paths().isEmpty());
  EXPECT_TRUE(QDir(root).isEmpty());

  // A file far larger than any register: read as empty, not into memory.
  const QString big = root + "/temporary-folders";
  QFile f(big);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray line = QByteArray(1000, 'x') + '\n';
  for (int i = 0; i < 1100; ++i) f.write(line);
  f.close();
  EXPECT_TRUE(platform::PathRegister(big).paths().isEmpty());
}

// Run in child processes by the test below: adds its own paths one by one
// once the start file is there, and removes every other one again.
TEST(PathRegister, ChildChangesTheRegister) {
  const QString file = qEnvironmentVariable("VIMMERLY_TEST_PATH_REGISTER");
  if (file.isEmpty()) GTEST_SKIP() << "runs only as a child of ProcessesChangingItAtOnceLoseNoPath";
  const QString name = qEnvironmentVariable("VIMMERLY_TEST_CHILD");
  const QString start = QFileInfo(file).absolutePath() + "/start";
  while (!QFileInfo::exists(start)) QThread::msleep(1);  // the parent's signal
  platform::PathRegister paths(file);
  for (int i = 0; i < 150; ++i) paths.add(QStringLiteral("/data/%1/%2.vimmerly").arg(name).arg(i));
  for (int i = 0; i < 150; i += 2) paths.remove(QStringLiteral("/data/%1/%2.vimmerly").arg(name).arg(i));
}

TEST(PathRegister, ProcessesChangingItAtOnceLoseNoPath) {
  const QString root = testenv::makeTempDir();
  const QString file = root + "/unfinished-packages";
  std::vector<std::unique_ptr<QProcess>> children;
  const QStringList names{"a", "b", "c", "d"};
  for (const QString& name : names) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIMMERLY_TEST_PATH_REGISTER", file);
    env.insert("VIMMERLY_TEST_CHILD", name);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PathRegister.ChildChangesTheRegister"});
    ASSERT_TRUE(child->waitForStarted());
    children.push_back(std::move(child));
  }
  QFile(root + "/start").open(QIODevice::WriteOnly);
  for (auto& child : children) {
    ASSERT_TRUE(child->waitForFinished(300000));
    EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
  }
  QStringList expected;
  for (const QString& name : names)
    for (int i = 1; i < 150; i += 2) expected << QStringLiteral("/data/%1/%2.vimmerly").arg(name).arg(i);
  QStringList listed = platform::PathRegister(file).paths();
  listed.sort();
  expected.sort();
  EXPECT_EQ(listed.size(), expected.size());
  EXPECT_EQ(listed, expected);
}

}  // namespace
