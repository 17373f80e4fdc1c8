// What a screen reader is told by the built application, over the
// accessibility bus under Xvfb and a window manager, with a listener for the
// events a reader acts on (tests/tour/reader_events.py): the first-run
// tour's page 2 and its next detail view each come as one change of the
// dialog's description holding their text; in About, Tab from link to link
// in the credits gives one focus event per link, of role link, named by its
// text; in the soundtrack editor, each Shift+Right is told once. What was heard is kept in the test's folder (and in
// $VIMMERLY_JOURNEY_SHOTS when set).
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include "platform/strings/localized_strings.h"
#include "tests/support/journey.h"
#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// Ahead of both journeys: found PATTERN, a visible window whose name
// matches, its id in $w; closed PATTERN, none, in a search read whole. (A
// search that meets a window going away as it walks the windows ends with an
// X error, which tells neither: it is asked again.)
const char* kWindowHelpers = R"SH(
found() { w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1); [ -n "$w" ]; }
closed() { local err; err=$(xdotool search --onlyvisible --name "$1" 2>&1 >/dev/null) && return 1; [ -z "$err" ]; }
)SH";

// $1 the application, $2 the folder for what is kept, $3 the listener, $4 the
// tour's title, $5 About's, $6 a line of page 1, $7 the heading of page 2,
// $8 its second detail's caption, $9 the credits' links, "|" between them.
const char* kJourney = R"SH(
app=$1; shots=$2; ev=$3; tour=$4; about=$5; page1=$6; page2=$7; detail2=$8; links=$9
log="$shots/events.log"; pid=; lpid=
fail() {
  echo "FAILED: $1"; import -window root "$shots/failed.png"
  echo "--- what a reader was told"; cat "$log"; echo "--- the listener"; cat "$shots/listener.err"
  echo "--- the application's output"; cat "$HOME/app.log"
  kill $pid $lpid 2>/dev/null; exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
ev() { /usr/bin/python3 "$ev" "$@" 2>>"$shots/listener.err"; }
# The dialog's description changes so far, and the last one's text.
told() { grep -cP '^description\tdialog\t' "$log"; }
lastTold() { grep -P '^description\tdialog\t' "$log" | tail -1 | cut -f4; }
focusCount() { grep -cP '^focus\t' "$log"; }

ev listen "$log" "$shots/ready" & lpid=$!
within 60 test -s "$shots/ready" || fail "the listener did not start" 10

"$app" 2>"$HOME/app.log" & pid=$!
within 90 found "^$tour\$" || fail "no tour" 11
tw=$w
xdotool windowactivate --sync "$tw"
# Page 1's text is on the dialog as it shows.
within 60 eval 'ev description "$tour" | grep -qF "$page1"' || fail "page 1's text is not on the tour's dialog" 12
before=$(told)
key Right
within 60 eval 'lastTold | grep -qF "$page2"' || fail "page 2 was not told" 13
# Once page 2 has built itself up (its detail arrow shows), Right goes to its
# next detail view.
within 60 eval '[ "$(ev count "push button" Next)" -ge 2 ]' ||
  fail "page 2 shows no detail arrow" 14
key Right
within 60 eval 'lastTold | grep -qF "$detail2"' || fail "page 2's second detail was not told" 15
key Escape
within 60 closed "^$tour\$" || fail "Escape did not close the tour" 16
# One change per move: page 2, then its detail.
[ $(($(told) - before)) = 2 ] || fail "the tour told $(($(told) - before)) changes for two moves" 17

within 90 found '^Untitled' || fail "no main window" 18
wid=$w
xdotool windowactivate --sync "$wid"
# The Help menu's first item is heard before the key that picks About: a key
# that comes before the menu has opened goes to the main window. Opened once:
# it stays open until a key closes it.
menus() { grep -cP '^focus\tmenu item\t' "$log"; }
m=$(menus)
key alt+h
within 60 eval '[ "$(menus)" -ge $((m + 2)) ]' || fail "the Help menu did not open" 23
key a
within 90 found "^$about\$" || fail "no About window" 19
aw=$w
xdotool windowactivate --sync "$aw"
# The window takes the keyboard on its credits as it opens; that event is
# heard before the first Tab, so it is never taken for the Tab's own.
within 30 eval 'grep -qP "^focus\t[^\t]*\tCredits\t" "$log"' || fail "About's credits did not take the keyboard" 19
# Tab up to the credits' first link, then on through every link: one focus
# event each, of role link.
# Each Tab is heard before the next is pressed.
for i in $(seq 12); do
  n=$(focusCount)
  key Tab
  within 30 eval '[ "$(focusCount)" -gt "$n" ]' || fail "Tab $i in About was not heard" 20
  grep -qP "^focus\tlink\t" "$log" && break
done
grep -qP "^focus\tlink\t" "$log" || fail "Tab reached no link a reader heard" 20
count=$(echo "$links" | tr '|' '\n' | wc -l)
for i in $(seq 2 "$count"); do
  n=$(focusCount)
  key Tab
  within 30 eval '[ "$(focusCount)" -gt "$n" ]' || fail "Tab to link $i was not heard" 21
done
heard=$(sed -n '/^focus\tlink\t/,$p' "$log" | grep -P '^focus\t' | cut -f2,3 | tr '\t' ' ' | paste -sd'|')
want=$(echo "$links" | tr '|' '\n' | sed 's/^/link /' | paste -sd'|')
[ "$heard" = "$want" ] || fail "heard '$heard', not '$want'" 22
key Escape
within 60 closed "^$about\$" || fail "Escape did not close About" 24
kill $pid; wait $pid 2>/dev/null
kill $lpid; wait $lpid 2>/dev/null
exit 0
)SH";

TEST(TourAndAboutReaderJourney, PagesAndCreditLinksAreHeard) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString() << " (build the application first)";

  const QString folder = testenv::makeTempDir(QStringLiteral("reader"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  // A first launch: the tour comes up.
  journey.useHome(folder + QStringLiteral("/home"));
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  const QString links = QStringList{QStringLiteral("Qt"), QStringLiteral("FFmpeg"), QStringLiteral("libcurl"),
                                    QStringLiteral("Exiv2"), QStringLiteral("LibRaw"), QStringLiteral("libheif"),
                                    QStringLiteral("OpenCV"), QStringLiteral("JSON for Modern C++"),
                                    QStringLiteral("GIO")}
                            .join(QLatin1Char('|'));
  const testenv::JourneyRun run =
      journey.run(QString::fromLatin1(kWindowHelpers) + QString::fromLatin1(kJourney),
                  {app, shots, QStringLiteral(VIMMERLY_SOURCE_DIR "/tests/tour/reader_events.py"),
                   text("TourWindowTitle"), text("AboutWindowTitle"), text("TourPage1Footer"),
                   text("TourPage2Header"), text("TourPage2Detail2"), links});
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log"), QStringLiteral("*.err")},
                     "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("tour-about-reader"));
}

// $1 the application, $2 the folder for what is kept, $3 the listener, $4 the
// tree printer (scripts/atspi-tree.py), $5 the tour's title, $6 the Soundtrack
// button's name, $7 the editor's Edit button, $8 the waveform's name, then
// the photo and the song.
const char* kWaveJourney = R"SH(
app=$1; shots=$2; ev=$3; tree=$4; tour=$5; soundtrack=$6; edit=$7; wave=$8; shift 8
log="$shots/events.log"; pid=; lpid=
fail() {
  echo "FAILED: $1"; import -window root "$shots/failed.png"
  echo "--- what a reader was told"; cat "$log"; echo "--- the listener"; cat "$shots/listener.err"
  echo "--- the application's output"; cat "$HOME/app.log"
  kill $pid $lpid 2>/dev/null; exit "$2"
}
key() { xdotool key --clearmodifiers "$@"; }
ev() { /usr/bin/python3 "$ev" "$@" 2>>"$shots/listener.err"; }
waveTold() { grep -cP "^description\tpanel\t$wave\t" "$log"; }
waveFocused() { grep -qP "^focus\tpanel\t$wave\t" "$log"; }
# button NAME: the line of the showing push button NAME in the tree (its
# states: "disabled" when it cannot be pressed); enabled NAME: it shows and
# can be pressed.
button() { /usr/bin/python3 "$tree" --settle 0 2>>"$shots/listener.err" | grep -F "push button '$1' [showing"; }
enabled() { button "$1" | grep -qv disabled; }

ev listen "$log" "$shots/ready" & lpid=$!
within 60 test -s "$shots/ready" || fail "the listener did not start" 10
"$app" "$@" 2>"$HOME/app.log" & pid=$!
within 90 found "^$tour\$" || fail "no tour" 11
tw=$w
xdotool windowactivate --sync "$tw"
key Escape
within 60 closed "^$tour\$" || fail "Escape did not close the tour" 12
within 90 found '^Untitled' || fail "no main window" 13
wid=$w
xdotool windowactivate --sync "$wid"
within 60 enabled "$soundtrack" || fail "no $soundtrack button to press" 14
ev press "$soundtrack" || fail "$soundtrack could not be pressed" 14
within 60 button "$edit" >/dev/null || fail "$soundtrack opened no popover with $edit" 21
# Edit, once the song has been read (until then it is disabled): one press,
# and the editor shows with the keyboard on the waveform.
within 60 enabled "$edit" || fail "$edit stayed disabled: $(button "$edit")" 22
ev press "$edit" || fail "$edit could not be pressed" 15
within 30 waveFocused || fail "one press on $edit: the waveform never had the keyboard" 15
mark=$(wc -l <"$log")
for i in $(seq 10); do
  n=$(waveTold)
  key shift+Right
  within 30 eval '[ "$(waveTold)" -gt "$n" ]' || fail "Shift+Right $i was not told" 17
done
names() { tail -n +$((mark + 1)) "$log" | grep -cP '^name\t'; }
within 30 eval '[ "$(names)" -ge 10 ]' || fail "the selection's label changed $(names) times for ten keys" 18
[ "$(names)" = 10 ] || fail "ten keys changed names $(names) times" 19
tail -n +$((mark + 1)) "$log" | grep -P '^description\t' | tail -1 | grep -q $'\tSelection from ' ||
  fail "the last key's selection was not told with its start and length" 20
kill $pid; wait $pid 2>/dev/null
kill $lpid; wait $lpid 2>/dev/null
exit 0
)SH";

// Ten Shift+Right presses in the soundtrack editor: each is told once, as the
// waveform's description (its start and length), and the popover's duration
// line changes its name once per key, not once per frame of the markers'
// slide.
TEST(WaveformReaderJourney, EachShiftRightIsToldOnce) {
  testenv::Journey journey;
  journey.windowManager = true;
  journey.tools = {QStringLiteral("import"), QStringLiteral("/usr/bin/python3")};
  if (const QString missing = journey.missingTools(); !missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
  if (testenv::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
    GTEST_SKIP() << "python3-pyatspi is not installed (scripts/deps)";
  const QString app = testenv::binaryPath(QStringLiteral("app/vimmerly"));
  ASSERT_TRUE(QFileInfo(app).isExecutable()) << app.toStdString() << " (build the application first)";

  const QString folder = testenv::makeTempDir(QStringLiteral("reader"));
  const QString shots = folder + QStringLiteral("/shots");
  ASSERT_TRUE(QDir().mkpath(shots));
  journey.useHome(folder + QStringLiteral("/home"));
  journey.environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  QImage photo(640, 480, QImage::Format_RGB32);
  photo.fill(QColor(230, 140, 40));
  const QString photoPath = folder + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(photo.save(photoPath, "JPEG"));
  const QString song = folder + QStringLiteral("/song.wav");
  ASSERT_TRUE(testenv::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t):s=44100:d=30", "-ac", "2", song}));
  const testenv::JourneyRun run = journey.run(
      QString::fromLatin1(kWindowHelpers) + QString::fromLatin1(kWaveJourney),
      {app, shots, QStringLiteral(VIMMERLY_SOURCE_DIR "/tests/tour/reader_events.py"),
       QStringLiteral(VIMMERLY_SOURCE_DIR "/scripts/atspi-tree.py"), text("TourWindowTitle"), text("SoundtrackButton"), text("SoundtrackPopoverEditButton"), text("SoundtrackWaveformName"), photoPath,
       song});
  EXPECT_EQ(run.code, 0) << run.report();
  testenv::keepFiles(shots, {QStringLiteral("*.png"), QStringLiteral("*.log"), QStringLiteral("*.err")},
                     "VIMMERLY_JOURNEY_SHOTS", QStringLiteral("waveform-reader"));
}

}  // namespace
