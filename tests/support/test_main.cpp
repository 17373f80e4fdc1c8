// Every test process runs with its own HOME and XDG folders, so no test reads
// or writes the real user's settings, movies or caches, and ctest runs each
// test case in a process of its own. Built twice: with VIMMERLY_TEST_WIDGETS
// for the suites of windows (a QApplication), without it for the rest (a
// QGuiApplication, so those suites link no Qt Widgets). Media plays through
// the same Qt Multimedia back end as in the application.
#include <gtest/gtest.h>

#ifdef VIMMERLY_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QDir>
#include <QTemporaryDir>
#include <clocale>
#include <memory>

#include "platform/media/player_backend.h"

int main(int argc, char** argv) {
  media::selectPlayerBackend();
  auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vimmerly-test-XXXXXX");
  if (!home->isValid()) return 2;
  const QByteArray h = home->path().toUtf8();
  qputenv("HOME", h);
  qputenv("XDG_CONFIG_HOME", h + "/.config");
  qputenv("XDG_DATA_HOME", h + "/.local/share");
  qputenv("XDG_CACHE_HOME", h + "/.cache");
  qputenv("XDG_STATE_HOME", h + "/.local/state");
  qputenv("XDG_RUNTIME_DIR", h + "/.run");
  qputenv("TMPDIR", h + "/.tmp");
  for (const char* d : {"/.config", "/.local/share", "/.cache", "/.local/state", "/.tmp"})
    QDir().mkpath(home->path() + d);
  QDir().mkpath(home->path() + "/.run");
  QFile::setPermissions(home->path() + "/.run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  ::testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Quorvale");
  QCoreApplication::setApplicationName("Vimmerly");
  std::setlocale(LC_NUMERIC, "C");
  const int rc = RUN_ALL_TESTS();
  return rc;
}
