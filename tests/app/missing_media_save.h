#pragma once
// What the save tests over media that went share: Trip.vimmerly written with
// the photos and song named, and Ctrl+S asking about the media that went.
#include <gtest/gtest.h>

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "tests/app/app_waits.h"
#include "tests/app/save_test_fixture.h"
#include "tests/model/project_fixtures.h"

namespace savetest {

// Trip.vimmerly in folder: the photos named (drawn under folder/src), and
// the song (under folder/music) when given.
inline QString writeTrip(const QString& folder, const QStringList& photos, const QString& song = {}) {
  const QString package = folder + "/Trip.vimmerly";
  QVSCurrentDocument doc;
  int hue = 0;
  for (const QString& name : photos)
    doc.photos() << drawnPhoto(folder + "/src/" + name, QColor::fromHsv(hue += 40, 200, 200));
  if (!song.isEmpty()) {
    fixtures::writeWav(folder + "/music/" + song, 0.5);
    doc.soundtracks() << QVSSoundtrack::soundtrackWithURL(folder + "/music/" + song, QVSSoundtrackSelectionNone);
  }
  platform::Error error;
  EXPECT_TRUE(doc.saveAtURL(package, &error)) << error.text().toStdString();
  return package;
}

// The buttons of the alert a save shows over media that went: Remove and
// Save, then Cancel.
inline QStringList mediaMissingKeys() {
  return {QStringLiteral("SaveMediaMissingRemoveButton"), QStringLiteral("CancelSaveButton")};
}

// Ctrl+S over a project some of whose media went: the alert asks with
// mediaMissingKeys() and names them as `named` has it (e.g. “b.png”,
// “song.wav”), and nothing in the package is written. The alert into *alert.
inline void saveAsksAboutMissingMedia(TalloryAppDelegate* d, const QString& package, const QString& named,
                                      QMessageBox** alert) {
  const auto before = fixtures::tree(package);
  d->save();
  ASSERT_EVENTUALLY_EQ(d->openAlertButtonKeys(), mediaMissingKeys());
  *alert = visibleBox(d, QStringLiteral("mediaMissingAlert"));
  ASSERT_TRUE(*alert);
  EXPECT_TRUE((*alert)->informativeText().contains(named)) << (*alert)->informativeText().toStdString();
  EXPECT_EQ(fixtures::tree(package), before);
}

}  // namespace savetest
