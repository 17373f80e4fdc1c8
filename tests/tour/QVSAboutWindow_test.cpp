/*
 * Google tests for the About window, all driven through the one shared instance from
 * sharedWindow(), which lives across tests. The fixture swaps the window's URL opener and
 * quick-help handler for recorders, so clicks land in opened and tourRequests instead of leaving
 * the process. Tests check mail-link encoding, window reuse, the acknowledgements lookup across
 * resource directories, the social menu, credit links, the strip, placement, painting and
 * focus-mark contrast. Each test that shows the window closes it at the end, so the next test
 * starts from a hidden window.
 */
#include "tour/QVSAboutWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrlQuery>

#include "platform/ui/focus_ring.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "tests/platform/ui/focus_mark_measure.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_environment.h"

namespace {

class AboutWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window reads the application name and version from here; later tests expect "Vimmerly"
    // and a "Version 1.2 (" prefix.
    QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
    // Records each URL instead of opening it, so a test can count and inspect what would have been
    // opened.
    QVSAboutWindow::setUrlOpener([this](const QUrl& url) {
      opened.append(url);
      return true;
    });
    QVSAboutWindow::setQuickHelpHandler([this] { ++tourRequests; });
  }
  // The shared window outlives this fixture, so the hooks must be cleared here. Otherwise the
  // lambdas would keep a this pointer to a destroyed fixture.
  void TearDown() override {
    QVSAboutWindow::setUrlOpener({});
    QVSAboutWindow::setQuickHelpHandler({});
    QVSAboutWindow::setResourceDirectories({});
  }
  // URLs handed to the opener during one test, in click order.
  QList<QUrl> opened;
  // Counts calls to the quick-help handler.
  int tourRequests = 0;
};

// Decoding fully means a subject carrying %26 or %23 compares as plain text. It returns an empty
// string when no subject item exists.
QString subjectOf(const QUrl& url) {
  return QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
}

TEST_F(AboutWindowTest, MailSubjectSurvivesNamesThatWouldBreakTheLink) {
  struct Case {
    QString name;
    QString subject;
  };
  // Each name would break an unencoded link: '&' would split the query, '#' would start a
  // fragment, '%' would read as an escape. An empty name leaves just "Support".
  const Case cases[] = {
      {QStringLiteral("Vimmerly"), QStringLiteral("Vimmerly for Linux Support")},
      {QStringLiteral("Tom & Jerry"), QStringLiteral("Tom & Jerry for Linux Support")},
      {QStringLiteral("No#1 Movies?"), QStringLiteral("No#1 Movies? for Linux Support")},
      {QStringLiteral("Ünïcode 50%"), QStringLiteral("Ünïcode 50% for Linux Support")},
      {QString(), QStringLiteral("Support")},
  };
  for (const Case& c : cases) {
    const QUrl url = QVSAboutWindow::supportMailUrl(c.name);
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(url.path().isEmpty());
    // Only one query item: nothing of the name leaked into a second one.
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 1);
    // An empty fragment shows that a '#' in the name stayed inside the subject.
    EXPECT_EQ(url.fragment(), QString());
    EXPECT_EQ(subjectOf(url), c.subject);
    // The encoded form round-trips through text, as the mail client gets it.
    EXPECT_EQ(subjectOf(QUrl(url.toString(QUrl::FullyEncoded))), c.subject);
  }
}

TEST_F(AboutWindowTest, MailButtonOpensTheMailClientWithTheLinuxSubject) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  // The button is found by object name, so renaming it breaks this lookup.
  auto* mail = about->window()->findChild<QPushButton*>(QStringLiteral("supportMailButton"));
  ASSERT_NE(mail, nullptr);
  QTest::mouseClick(mail, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(subjectOf(opened[0]), QStringLiteral("Vimmerly for Linux Support"));
  about->window()->close();
}

// Closing only hides the window; the next showAboutWindow shows the same widget again rather than
// a new one.
TEST_F(AboutWindowTest, SecondAboutReusesTheWindow) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  QWidget* first = about->window();
  first->close();
  QVSAboutWindow::sharedWindow()->showAboutWindow();
  EXPECT_EQ(QVSAboutWindow::sharedWindow(), about);
  EXPECT_EQ(QVSAboutWindow::sharedWindow()->window(), first);
  EXPECT_TRUE(first->isVisible());
  // Counts top-level widgets by object name, to catch a second About window created beside the
  // first.
  int aboutWindows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("aboutWindow")) ++aboutWindows;
  EXPECT_EQ(aboutWindows, 1);
  EXPECT_EQ(about->appNameField()->text(), QStringLiteral("Vimmerly"));
  // Only the prefix is checked, because the text continues after the parenthesis.
  EXPECT_TRUE(about->versionInfoField()->text().startsWith(QStringLiteral("Version 1.2 (")));
  EXPECT_FALSE(about->copyrightField()->text().isEmpty());
  first->close();
}

// One directory holds an acknowledgements file and one does not, so the test can tell whether the
// lookup finds the file.
TEST_F(AboutWindowTest, AcknowledgementsButtonFollowsTheInstalledFile) {
  const QString withFile = testenv::makeTempDir(QStringLiteral("ack"));
  const QString without = testenv::makeTempDir(QStringLiteral("noack"));
  {
    QFile f(QDir(withFile).filePath(QStringLiteral("Acknowledgements.html")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>thanks</body></html>");
  }
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();

  // With only the empty directory, the button stays hidden and a direct call opens nothing.
  QVSAboutWindow::setResourceDirectories({without});
  about->showAboutWindow();
  EXPECT_FALSE(about->hasAcknowledgementButton());
  EXPECT_FALSE(about->acknowledgementButton()->isVisible());
  about->openAcknowledgementsFile();
  EXPECT_TRUE(opened.isEmpty());

  // The file sits only in the second directory, so the lookup must move past a directory that
  // lacks it.
  QVSAboutWindow::setResourceDirectories({without, withFile});
  about->showAboutWindow();
  EXPECT_TRUE(about->acknowledgementButton()->isVisible());
  QTest::mouseClick(about->acknowledgementButton(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(withFile).filePath(QStringLiteral("Acknowledgements.html"))));
  about->window()->close();
}

TEST_F(AboutWindowTest, ShippedAcknowledgementsFileIsFoundFromTheBuildTree) {
  // Passes only when the acknowledgements file exists where the build tree puts it.
  EXPECT_TRUE(QFile::exists(QVSAboutWindow::acknowledgementsPath()));
}

TEST_F(AboutWindowTest, MenuStartsWithQuickTourAndOpensTheTour) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  // The first call builds the menu. The second call must return the same menu, showing it is kept
  // rather than rebuilt.
  about->showSocialMenu(about->moreButton());
  QMenu* menu = about->socialMenu();
  ASSERT_NE(menu, nullptr);
  about->showSocialMenu(about->moreButton());
  EXPECT_EQ(about->socialMenu(), menu);  // built once
  // Hidden so the popup left by showSocialMenu does not stay open.
  menu->hide();
  QStringList items;
  for (QAction* a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, (QStringList{QStringLiteral("Quick Tour"), QStringLiteral("-"),
                                QStringLiteral("Follow @quorvale on Twitter"),
                                QStringLiteral("Join us on Facebook"), QStringLiteral("-"),
                                QStringLiteral("Privacy Policy")}));
  // The first action is Quick Tour, which calls the help handler. The last action is the privacy
  // policy, which goes through the URL opener.
  menu->actions().first()->trigger();
  EXPECT_EQ(tourRequests, 1);
  menu->actions().last()->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].path(), QStringLiteral("/privacypolicy/"));
  about->window()->close();
}

TEST_F(AboutWindowTest, CreditLinksGoToTheDesktopAndOthersAreIgnored) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  // window() builds the widgets without showing them, which is enough to reach the credits view.
  about->window();
  QTextBrowser* credits = about->infoDetailView();
  ASSERT_TRUE(credits->toPlainText().contains(QStringLiteral("Qt")));
  // Emitting the signal directly tests the link handling without locating the anchor on screen.
  // Only the https link reaches the opener; the file: URL is dropped.
  emit credits->anchorClicked(QUrl(QStringLiteral("https://www.qt.io/")));
  emit credits->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.qt.io/")));
}

TEST_F(AboutWindowTest, StripShowsTheChannelsAndTheirButtonsWork) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  auto* strip = platform::ui::TouchBarStrip::forWindow(about->window());
  ASSERT_NE(strip, nullptr);
  // Every strip identifier shares this prefix. The test looks up items by prefix plus short name.
  const QString prefix = QStringLiteral("Quorvale.Vimmerly.AboutWindow.");
  const QStringList shown = strip->shownIdentifiers();
  EXPECT_TRUE(shown.contains(prefix + QStringLiteral("mail")));
  EXPECT_TRUE(shown.contains(prefix + QStringLiteral("website")));
  auto* web = qobject_cast<QAbstractButton*>(strip->controlForIdentifier(prefix + QStringLiteral("website")));
  ASSERT_NE(web, nullptr);
  web->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
  // The label is made on request although it is not among the defaults.
  EXPECT_NE(about->makeTouchBar()->itemForIdentifier(prefix + QStringLiteral("label")), nullptr);
  // An unknown identifier yields no item.
  EXPECT_EQ(about->makeTouchBar()->itemForIdentifier(prefix + QStringLiteral("nothing")), nullptr);
  about->window()->close();
}

// In each case the window is centred across the area, and three quarters of the spare height lies
// below it. In the second case the spare height is 770 − 471 = 299, so the top sits about 75 below
// y 30, at 105. Across, (1280 − 441) / 2 = 419.5 is expected as 419. A window as large as the area
// sits at the area's corner, even at x 1920.
TEST_F(AboutWindowTest, WindowStandsCentredAtThreeQuartersAboveTheBottom) {
  struct Case {
    QRect area;
    QSize size;
    QPoint origin;
  };
  const Case cases[] = {
      // free height 400: 300 above the bottom, so the top is 100 from the area's top.
      {QRect(0, 0, 1000, 800), QSize(400, 400), QPoint(300, 100)},
      {QRect(0, 30, 1280, 770), QSize(441, 471), QPoint(419, 105)},
      {QRect(1920, 0, 1024, 768), QSize(1024, 768), QPoint(1920, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(QVSAboutWindow::centeredOrigin(c.area, c.size), c.origin);
}

}  // namespace

namespace {
// Run under Xvfb with VIMMERLY_SCREENSHOT_DIR set to keep the picture.
TEST_F(AboutWindowTest, WindowPaintsOnItsPurpleBackground) {
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  // Waits for the window to be exposed so that the grab captures a painted window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about->window(), testenv::kEventWait));
  const QImage shot = about->window()->grab().toImage();
  // A pixel near the corner shows the background colour, away from any child widget.
  EXPECT_EQ(QColor(shot.pixel(3, 3)), QColor(91, 54, 114));
  const QString dir = qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR");
  if (!dir.isEmpty()) shot.save(QDir(dir).filePath(QStringLiteral("about-window.png")));
  about->window()->close();
}
}  // namespace

namespace {
// The keyboard's marks on the purple: the ring around each button and the
// mark of each credit link reached by Tab stand out at 3:1 or more from what
// was there before.
TEST_F(AboutWindowTest, FocusMarksStandOutOnThePurple) {
  // Installs the focus ring before the window shows, so the ring can mark the buttons.
  platform::ui::installFocusRing();
  QVSAboutWindow* about = QVSAboutWindow::sharedWindow();
  about->showAboutWindow();
  QWidget* window = about->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testenv::kEventWait));
  window->activateWindow();
  // Activation comes back from the window system asynchronously, hence the polling.
  ASSERT_TRUE(testenv::waitUntil([&] { return window->isActiveWindow(); }));
  QTextBrowser* credits = about->infoDetailView();
  // Icon-only and unfocusable buttons are left out; only buttons with text that Tab can reach are
  // measured.
  QList<QPushButton*> buttons;
  for (auto* b : window->findChildren<QPushButton*>())
    if (b->isVisible() && b->focusPolicy() != Qt::NoFocus && !b->text().isEmpty()) buttons << b;
  ASSERT_FALSE(buttons.isEmpty());
  // Clears focus and lets pending paints finish, so the before image holds no mark to compare
  // against.
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  QApplication::processEvents();
  const QImage before = window->grab().toImage();

  // The keyboard in use: a key press, then the focus moves by Tab.
  QTest::keyClick(window, Qt::Key_Tab);
  for (QPushButton* b : buttons) {
    // TabFocusReason makes the focus look keyboard-driven. The wait lets the ring move to this
    // button before the grab.
    b->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testenv::waitUntil([&] { return platform::ui::focusRingTarget() == b; }));
    QApplication::processEvents();
    // At least 90% of the ring must differ from the before image by the 3:1 contrast.
    EXPECT_GE(focusmark::markedShare(b, before, window->grab().toImage()), 0.9) << b->text().toStdString();
  }

  // Into the credits, then from link to link.
  credits->setFocus(Qt::TabFocusReason);
  int links = 0;
  // Capped at 20 presses, so the loop ends even if Tab never leaves the credits. It also stops as
  // soon as focus moves out.
  for (int i = 0; i < 20 && credits->hasFocus(); ++i) {
    QTest::keyClick(credits, Qt::Key_Tab);
    const QTextCursor link = credits->textCursor();
    // Presses that leave the credits, or land on text that is not a link, are not counted.
    if (!credits->hasFocus() || !link.hasSelection() || !link.charFormat().isAnchor()) continue;
    ++links;
    QTextCursor start(link), end(link);
    start.setPosition(link.selectionStart());
    end.setPosition(link.selectionEnd());
    // A link broken over two lines is measured as the others are, on one.
    if (credits->cursorRect(start).top() != credits->cursorRect(end).top()) continue;
    // The cursor rectangles at the two ends of the selection bound the link in viewport
    // coordinates. Mapping to the window matches the coordinates of the grabs.
    const QRect inView = credits->cursorRect(start).united(credits->cursorRect(end));
    const QRect r(credits->viewport()->mapTo(window, inView.topLeft()), inView.size());
    QApplication::processEvents();
    // The outline lies on the purple around the word: most of it changed, and
    // by 3:1 or more.
    const focusmark::BackgroundMark mark =
        focusmark::markOnBackground(r, before, window->grab().toImage());
    // The count of changed pixels must reach at least width plus height. For a 60 × 14 link that
    // is 74.
    EXPECT_GE(mark.changed, r.width() + r.height()) << "the link " << link.selectedText().toStdString();
    EXPECT_GE(mark.share, 0.9) << "the link " << link.selectedText().toStdString();
  }
  // At least five links must be measured, which proves Tab moved from link to link.
  EXPECT_GE(links, 5) << "Tab did not go from link to link, each on one line";
  window->close();
}
}  // namespace
