#pragma once
// What the save tests on the real controller share: drawn photos, the
// visible alert of a name, and a fixture that starts each test with the
// registered defaults, no splash and no restored state.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>

#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/defaults/user_defaults.h"
#include "tests/model/project_fixtures.h"

namespace savetest {

inline QVSPhotoPtr drawnPhoto(const QString& path, QColor colour, QSize size = {64, 48}) {
  fixtures::writeSolidImage(path, size, colour);
  return fixtures::makePhoto(path, size);
}

// The alert of that object name shown on the window, or null.
inline QMessageBox* visibleBox(TalloryAppDelegate* d, const QString& name) {
  for (auto* box : d->window()->findChildren<QMessageBox*>(name))
    if (box->isVisible()) return box;
  return nullptr;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TalloryAppDelegate::registerDefaults();
    platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
    QFile::remove(TalloryAppDelegate::restorationStateFile());
  }
  void TearDown() override { QVSCurrentDocument::setCurrentDocument(nullptr); }
};

}  // namespace savetest
