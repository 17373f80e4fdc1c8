#pragma once
// What the save tests on the real controller share: drawn photos, the
// visible alert of a name, and a fixture that starts each test with the
// registered defaults, no splash and no restored state, and launches the
// controller and adds photos as an import does.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <memory>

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

  // The controller launched, its window shown at a small size.
  static std::unique_ptr<TalloryAppDelegate> launched() {
    auto d = std::make_unique<TalloryAppDelegate>();
    d->window()->resize(460, 360);
    d->window()->show();
    d->applicationDidFinishLaunching();
    return d;
  }

  // A photo added to the current project, as an import adds one: the
  // project is edited.
  static void addPhoto(TalloryAppDelegate* d, const QString& path) {
    QVSCurrentDocument::currentDocument()->photos() << drawnPhoto(path, Qt::yellow);
    d->updateDocumentEditedFromProject();
    d->activateOrHideInterfaceElements();
    ASSERT_TRUE(d->isDocumentEdited());
  }
};

}  // namespace savetest
