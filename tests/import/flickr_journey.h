#pragma once
// The set-up the Flickr journeys of the built application share: a home of
// the journey's own whose settings point the Flickr source at the local
// stand-in (key and secret set, no tour), the import panel open on Flickr at
// the last quit, and a stand-in browser as xdg-open, first on the PATH.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrlQuery>
#include <string>

#include "tests/support/http_test_server.h"
#include "tests/support/journey.h"

namespace testenv {

// Bash ahead of a Flickr journey's script (after the journey helpers); the
// script keeps the panel's window in $pwid and the application in $pid.
//   keyboard NAME  gives the panel the keyboard (the input focus, waited for:
//                  a window shown later may have taken it), then waits for the
//                  screen to settle, shot as NAME
//   why            what a failure needs to explain itself: which window has
//                  the keyboard, whether the application still runs and its
//                  windows, app.log, rest.log, the pages the browser opened,
//                  the second launch's output, and the whole screen as
//                  $shots/failure.png
inline const char* const kFlickrJourneyShell = R"SH(
panelHasKeyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "${pwid:-}" ]; }
keyboard() {
  timeout 60 xdotool windowfocus --sync "$pwid"
  within 60 panelHasKeyboard || { echo "the panel did not get the keyboard"; why; exit 9; }
  settle "$1" || { echo "the panel never settled with the keyboard"; why; exit 9; }
}
why() {
  local focus; focus=$(xdotool getwindowfocus 2>/dev/null)
  echo "--- the keyboard is with window $focus \"$(xdotool getwindowname "$focus" 2>/dev/null)\" (the panel: ${pwid:-none})"
  echo "--- the application $( [ -n "${pid:-}" ] && ! gone && echo runs || echo "has ended"); its windows:"
  [ -n "${pid:-}" ] && for w in $(wins); do echo "$w \"$(xdotool getwindowname "$w" 2>/dev/null)\""; done
  for log in app rest opened second; do echo "--- $log.log"; cat "$HOME/$log.log" 2>/dev/null; done
  import -window root "$shots/failure.png"
}
)SH";

// The stand-in browser of a user who agrees: records the page in
// $HOME/opened.log, follows the authorization page's redirect and hands the
// callback address to a second launch of the application ($VIMMERLY_APP).
inline const char* const kAgreeingBrowser = R"SH(#!/bin/bash
echo "$1" >> "$HOME/opened.log"
location=$(curl -s -D - -o /dev/null "$1" | sed -n 's/^[Ll]ocation: //p' | tr -d '\r')
[ -n "$location" ] && "$VIMMERLY_APP" "$location" >> "$HOME/second.log" 2>&1
exit 0
)SH";

// For a failed journey: what the stand-in of the service was asked, in
// order (the sign-in's token calls, the REST methods), and how many images.
inline std::string requestsReport(const HttpTestServer& server) {
  std::string out = "--- the service was asked:\n";
  int images = 0;
  for (const HttpTestServer::Request& r : server.requests()) {
    if (r.path.startsWith("/img/")) {
      ++images;
      continue;
    }
    const QString method = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("method"));
    out += (r.method + " " + r.path + " " + method.toLatin1()).toStdString() + "\n";
  }
  return out + std::to_string(images) + " images\n";
}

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
