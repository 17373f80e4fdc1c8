#pragma once
// The set-up the Flickr journeys of the built application share: a home of
// the journey's own whose settings point the Flickr source at the local
// stand-in (key and secret set, no tour), the import panel open on Flickr at
// the last quit, and a stand-in browser as xdg-open, first on the PATH.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "tests/support/journey.h"

namespace testenv {

// Fails the test (and ends it) when a file cannot be written.
inline void prepareFlickrJourney(Journey& journey, const QString& home, const QString& serviceBase,
                                 const char* browser) {
  journey.keyring = true;
  journey.tools << QStringLiteral("curl") << QStringLiteral("import");
  journey.screen = QSize(1600, 1000);
  journey.useHome(home);
  {
    QSettings settings(home + "/config/Quorvale/Vimmerly.ini", QSettings::IniFormat);
    settings.setValue("qvsflickrAPIBase", serviceBase);
    settings.setValue("qvsflickrWebBase", serviceBase);
    settings.setValue("qvsflickrImageHostPattern", serviceBase);
    settings.setValue("qvsflickrAPIKey", "key");
    settings.setValue("qvsflickrSharedSecret", "secret");
    settings.setValue("showSplash", false);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }
  QDir(home).mkpath("state/vimmerly");
  QFile state(home + "/state/vimmerly/import-panel-state.json");
  ASSERT_TRUE(state.open(QIODevice::WriteOnly));
  state.write(R"({"importPanel":{"sourceSelection":0}})");
  state.close();
  QFile xdgOpen(home + "/bin/xdg-open");
  ASSERT_TRUE(xdgOpen.open(QIODevice::WriteOnly));
  xdgOpen.write(browser);
  xdgOpen.close();
  ASSERT_TRUE(xdgOpen.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace testenv
