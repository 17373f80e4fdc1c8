// The Flickr source in the import panel, against a local stand-in of the
// service on a real HTTP server: sign-in, albums, previews, request items,
// the drag format, failing pages, a service that stops, sign-out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMutex>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWaitCondition>
#include <functional>
#include <iostream>
#include <memory>

#include "app/QVSFileImportDrop.h"
#include "flickr/QVSflickr.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSflickrImportViewController.h"
#include "platform/defaults/user_defaults.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "tests/import/FlickrAlbumsService.h"
#include "tests/support/accessible_tree.h"
#include "tests/support/test_environment.h"

namespace {

using Album = testenv::FlickrAlbumsService::Album;
using Panel = QVSImportContainerWindowController;
constexpr int kWait = testenv::kEventWait;

struct Delegate : QVSImportContainerWindowDelegate {
  QList<QList<QVSImportRequestItem>> imports;
  bool implementsImportContainerWantsToImportPhotos() const override { return true; }
  void importContainer(Panel*, const QList<QVSImportRequestItem>& items) override { imports << items; }
};

class FlickrSource : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().removeValue(QVSflickr::kAuthorizationsKey);
    service = std::make_unique<testenv::FlickrAlbumsService>();
    secrets = std::make_shared<platform::secrets::MemorySecretStore>();
    cacheRoot = testenv::makeTempDir(QStringLiteral("flickr-cache"));
    makeClient();
    QVSflickr::setBrowserOpener([this](const QUrl& page) {
      // The browser: the page answers with the callback address, which the
      // application receives.
      opened << page;
      QTimer::singleShot(0, qApp, [this, page] {
        if (flickr) flickr->handleGetFlickrOAuthURL(testenv::FlickrAlbumsService::callbackFor(page));
      });
    });
  }
  void TearDown() override {
    panel.reset();
    QThreadPool::globalInstance()->waitForDone();
    if (flickr) flickr->waitForBackgroundWork();
    QVSflickr::setBrowserOpener({});
    flickr.reset();
    platform::UserDefaults::standard().removeValue(QVSflickr::kAuthorizationsKey);
  }

  // A client as a new launch makes it: same settings, keyring and cache.
  void makeClient() {
    if (flickr) {
      QThreadPool::globalInstance()->waitForDone();
      flickr->waitForBackgroundWork();
    }
    QVSflickrSettings settings;
    settings.apiBase = settings.webBase = settings.imageHostPattern = service->base();
    settings.apiKey = QStringLiteral("key");
    settings.sharedSecret = QStringLiteral("secret");
    settings.requestTimeoutSeconds = 10;
    flickr = std::make_unique<QVSflickr>(settings, secrets, cacheRoot);
  }

  // A panel showing the Flickr source over the test's client.
  void openPanel() {
    panel = std::make_unique<Panel>(&delegate);
    panel->setSourceFactory(Panel::Flickr, [this](QWidget* parent) -> QVSImportSource* {
      return new QVSflickrImportViewController(parent, flickr.get());
    });
    panel->loadWindow();
    panel->window()->show();
    panel->switchToFlickr();
    view = qobject_cast<QVSflickrImportViewController*>(panel->currentSource());
    ASSERT_NE(view, nullptr);
  }

  void signIn() {
    openPanel();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
    QTest::mouseClick(view->authButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  }

  QStringList popupTitles() const {
    QStringList titles;
    for (int i = 0; i < panel->tagsAndAlbumsPopupButton()->count(); ++i)
      titles << panel->tagsAndAlbumsPopupButton()->itemText(i);
    return titles;
  }

  void chooseAlbum(const QString& title) {
    QComboBox* popup = panel->tagsAndAlbumsPopupButton();
    const int row = popup->findText(title);
    ASSERT_GT(row, 0) << title.toStdString();
    popup->setCurrentIndex(row);
    emit popup->activated(row);
  }

  std::unique_ptr<testenv::FlickrAlbumsService> service;
  std::shared_ptr<platform::secrets::MemorySecretStore> secrets;
  QString cacheRoot;
  std::unique_ptr<QVSflickr> flickr;
  QList<QUrl> opened;
  Delegate delegate;
  std::unique_ptr<Panel> panel;
  QPointer<QVSflickrImportViewController> view;
};

TEST_F(FlickrSource, NewUserSignsInSeesAlbumsSortedAndStaysSignedIn) {
  service->setAlbums({{"1", "b", 2}, {"2", "A", 1}, {"3", "a", 0}});
  signIn();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].toString().contains("perms=read"));
  EXPECT_EQ(popupTitles(), QStringList({platform::localizedString("FlickrAlbumsPopupMenuTitle"), "A", "a", "b"}));
  auto* model = qobject_cast<QStandardItemModel*>(panel->tagsAndAlbumsPopupButton()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(0)->isEnabled()) << "the title row cannot be chosen";
  const QString one = platform::localizedString("PhotoForTagAmount");
  const auto amount = [](int n) { return platform::localizedFormat("PhotosForTagAmount", {QString::number(n)}); };
  EXPECT_EQ(model->item(1)->toolTip(), platform::localizedFormat("AlbumTableCellViewToolTip", {one}));
  EXPECT_EQ(model->item(2)->toolTip(), platform::localizedFormat("AlbumTableCellViewToolTip", {amount(0)}));
  EXPECT_EQ(model->item(3)->toolTip(), platform::localizedFormat("AlbumTableCellViewToolTip", {amount(2)}));
  EXPECT_TRUE(view->instructionTextField()->isVisible());
  EXPECT_FALSE(panel->importMenuItem()->isEnabled()) << "no album chosen yet";

  // The next launch: the stored account, no browser, no sign-in request.
  const int tokenRequests = int(service->server().requestsFor("/services/oauth/request_token").size());
  panel.reset();
  makeClient();
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(service->server().requestsFor("/services/oauth/request_token").size(), tokenRequests);
  EXPECT_EQ(popupTitles().size(), 4);
}

TEST_F(FlickrSource, AnAlbumShowsItsPhotosWithoutVideosAndHandsThemOver) {
  service->setAlbums({{"big", "Holidays", 250, 3}});
  signIn();
  chooseAlbum("Holidays");
  EXPECT_TRUE(panel->importMenuItem()->isEnabled());
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 247, kWait);
  EXPECT_FALSE(view->isBusy());
  EXPECT_FALSE(view->loadingIndicator()->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(view->previewCount(), 247, 60000);

  // Two selected: their originals and their cached previews, in grid order.
  view->imageView()->setSelectionIndexes({5, 2});
  const QList<QVSImportRequestItem> selected = view->selectedURLs();
  ASSERT_EQ(selected.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const QString id = testenv::FlickrAlbumsService::photoID("big", k == 0 ? 2 : 5);
    EXPECT_EQ(QVSImportItems::downloadURL(selected[k]), service->server().url("/img/" + id + "_o.jpg"));
    EXPECT_TRUE(QFileInfo(QVSImportItems::thumbURL(selected[k])).isFile());
  }
  // The drag: one line per photo in the application's format.
  QMimeData data;
  EXPECT_EQ(view->imageBrowserWriteItemsAtIndexes(view->imageView(), {2, 5}, &data), 2);
  const QStringList lines = QString::fromUtf8(data.data("Quorvale.TalloryImportURL")).split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QVSImportItems::downloadURL(selected[0]) + "--!QVSBOUNDARY!--" +
                          QVSImportItems::thumbURL(selected[0]));
  // The main window's drop reads back exactly these two photos.
  EXPECT_EQ(QVSFileImportDrop::requestItemsFromImportURLData(data.data(QVSFileImportDrop::kImportURLType)), selected);

  // Import with a selection hands it over without a question.
  panel->import();
  ASSERT_EQ(delegate.imports.size(), 1);
  EXPECT_EQ(delegate.imports[0], selected);

  // Import All reads the album again (from the cache) in the background.
  delegate.imports.clear();
  panel->importAll();
  QTRY_COMPARE_WITH_TIMEOUT(delegate.imports.size(), 1, kWait);
  EXPECT_EQ(delegate.imports[0].size(), 247);
  EXPECT_EQ(delegate.imports[0], *view->allURLsForTagSelection());
  EXPECT_EQ(service->callsOf("flickr.photosets.getPhotos"), 1) << "the album's pages came from the cache";
}

TEST_F(FlickrSource, DragStringWithoutAPreviewHasNoPath) {
  const QString line = QVSflickrImportViewController::dragString(
      QVSImportItems::requestItem(QStringLiteral("http://127.0.0.1:1/img/x_o.jpg")));
  EXPECT_EQ(line, "http://127.0.0.1:1/img/x_o.jpg--!QVSBOUNDARY!--(null)");
  EXPECT_FALSE(line.section("--!QVSBOUNDARY!--", 1).contains('/'));
}

TEST_F(FlickrSource, AnAlbumWithAPageThatFailsIsNeverShownOrImportedShort) {
  service->setAlbums({{"long", "Long", 620, 0, 2}, {"ok", "Short", 3}});
  signIn();
  chooseAlbum("Long");
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
  EXPECT_EQ(view->imageView()->numberOfItems(), 0);
  EXPECT_FALSE(view->isBusy());
  EXPECT_EQ(view->errorTitleLabel()->text(), platform::localizedString("FlickrErrorPageFailed"));
  EXPECT_EQ(view->errAuthButton()->text(), platform::localizedString("FlickrErrorButton"));

  // Import All of that album: nothing is handed over.
  QPointer<QVSflickrImportViewController> guard(view);
  bool answered = false;
  QVSImportSource::GroupItems result;
  view->allURLsForClickedRow([&](const QVSImportSource::GroupItems& r) {
    answered = true;
    result = r;
  });
  QTRY_VERIFY_WITH_TIMEOUT(answered, kWait);
  EXPECT_FALSE(result.complete);
  EXPECT_TRUE(result.items.isEmpty());

  // Try Again reads the albums; the other album still works.
  QTest::mouseClick(view->errAuthButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  chooseAlbum("Short");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 3, kWait);
}

TEST_F(FlickrSource, AStoppedServiceShowsTheErrorViewAndReloadRecovers) {
  service->setAlbums({{"1", "Trip", 4}});
  signIn();
  service->setDown(true);
  panel->reload();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
  EXPECT_FALSE(view->isBusy());
  EXPECT_FALSE(panel->importMenuItem()->isEnabled());

  service->setDown(false);
  panel->reload();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  chooseAlbum("Trip");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 4, kWait);
}

TEST_F(FlickrSource, AnAccountWithoutAlbumsShowsOnlyTheTitleRow) {
  service->setAlbums({});
  signIn();
  EXPECT_EQ(popupTitles(), QStringList({platform::localizedString("FlickrAlbumsPopupMenuTitle")}));
  EXPECT_EQ(panel->albumsScrubber()->numberOfItems(), 0);
}

TEST_F(FlickrSource, TheScrubberListsTheAlbumsAndChoosesOne) {
  service->setAlbums({{"1", "Zoo", 2}, {"2", "Beach", 5}});
  signIn();
  platform::ui::Scrubber* scrubber = panel->albumsScrubber();
  ASSERT_NE(scrubber, nullptr);
  EXPECT_EQ(scrubber->numberOfItems(), 2);
  view->scrubberDidSelectItemAtIndex(scrubber, 0);
  EXPECT_EQ(panel->tagsAndAlbumsPopupButton()->currentText(), "Beach");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 5, kWait);
}

TEST_F(FlickrSource, ChangeAccountSignsOutForGood) {
  service->setAlbums({{"1", "Trip", 4}});
  signIn();
  ASSERT_FALSE(secrets->accounts(QVSflickr::kSecretService, nullptr).isEmpty());
  panel->changeAccount();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  EXPECT_TRUE(view->authButton()->isEnabled());
  EXPECT_TRUE(secrets->accounts(QVSflickr::kSecretService, nullptr).isEmpty()) << "the keyring item is gone";
  EXPECT_EQ(panel->tagsAndAlbumsPopupButton()->count(), 0);

  // A new launch: the sign-in view, and no request carries the old token.
  panel.reset();
  makeClient();
  const int before = service->requestsWithToken();
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  EXPECT_EQ(service->requestsWithToken(), before);
}

// What the error view says: who failed, in the user's words, never the
// transfer library's text or an address; and a button that can mend it.
TEST_F(FlickrSource, ErrorsSayWhatHappened) {
  using Reply = testenv::FlickrAlbumsService::Reply;
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    const char* title;
    QString message;
  };
  const auto tr = [](const char* key) { return platform::localizedString(QString::fromLatin1(key)); };
  const std::vector<Case> cases = {
      {"no answer at all", [this] { service->setDown(true); }, "FlickrErrorTitle", tr("FlickrErrorMessage")},
      {"Flickr answers it is unavailable",
       [this] {
         service->setRestReply(
             Reply::ok(R"({"stat":"fail","code":105,"message":"Service currently unavailable"})", "application/json"));
       },
       "FlickrAlbumsFailedTitle", tr("qvsflickrError003")},
      {"Flickr answers 500 with a page",
       [this] { service->setRestReply(Reply::withStatus(500, "<html>Internal error</html>")); },
       "FlickrAlbumsFailedTitle", QString()},
  };
  service->setAlbums({{"1", "Trip", 4}});
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.breakIt();
    panel->reload();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
    EXPECT_EQ(view->errorTitleLabel()->text(), tr(c.title));
    const QString message = view->errorLabel()->text();
    if (!c.message.isEmpty()) EXPECT_EQ(message, c.message);
    EXPECT_FALSE(message.isEmpty());
    for (const char* raw : {"://", "127.0.0.1", "curl", "GET ", "HTTP"})
      EXPECT_FALSE(message.contains(QLatin1String(raw))) << message.toStdString();
    EXPECT_EQ(view->errAuthButton()->text(), tr("FlickrErrorButton"));
    // Mended, Try Again brings the albums back.
    service->setDown(false);
    service->setRestReply(std::nullopt);
    QTest::mouseClick(view->errAuthButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  }
}

TEST_F(FlickrSource, AWithdrawnSignInOffersSignInNotTryAgain) {
  service->setAlbums({{"1", "Trip", 4}});
  signIn();
  ASSERT_EQ(opened.size(), 1);
  // The token is withdrawn on Flickr's site: Try Again would only send it again.
  service->withdrawToken();
  panel->reload();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
  EXPECT_EQ(view->errorTitleLabel()->text(), platform::localizedString("FlickrSignInAgainTitle"));
  EXPECT_EQ(view->errorLabel()->text(), platform::localizedString("FlickrSignInAgainMessage"));
  EXPECT_EQ(view->errAuthButton()->text(), platform::localizedString("FlickrAuthButton"));

  // The button signs the refused account out and in again, through the browser.
  QTest::mouseClick(view->errAuthButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
  EXPECT_EQ(opened.size(), 2);
  EXPECT_EQ(flickr->authorizedUsers().size(), 1);
  chooseAlbum("Trip");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 4, kWait);
}

TEST_F(FlickrSource, AnAbandonedSignInCanBeStartedAgain) {
  service->setAlbums({{"1", "Trip", 4}});
  // A browser that the user closes without answering.
  QVSflickr::setBrowserOpener([this](const QUrl& page) { opened << page; });
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  // A double click (press, release, the second press as a double click,
  // release) starts one sign-in.
  QTest::mouseClick(view->authButton(), Qt::LeftButton);
  QTest::mouseDClick(view->authButton(), Qt::LeftButton);
  QTest::mouseRelease(view->authButton(), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWait);
  EXPECT_EQ(view->findChild<QLabel*>("authMessage")->text(), platform::localizedString("FlickrAuthWaiting"));
  // Sign In stays (the keyboard with it) without reopening the panel, and
  // Space on it, however soon after the browser got the page, starts a new
  // sign-in: once.
  EXPECT_TRUE(view->authButton()->isEnabled());
  QTest::keyClick(view->authButton(), Qt::Key_Space);
  QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, kWait);
  flickr->waitForBackgroundWork();
  QCoreApplication::processEvents();
  EXPECT_EQ(opened.size(), 2);
  // This time the user finishes it.
  flickr->handleGetFlickrOAuthURL(testenv::FlickrAlbumsService::callbackFor(opened.last()));
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
}

// A keyring that answers a look-up only once opened (or at the end of the
// scope), as a keyring on a machine busy on every core answers late.
class LateKeyring : public platform::secrets::MemorySecretStore {
 public:
  bool lookup(const QString& service, const QString& account, QString* secret, platform::Error* error) override {
    {
      QMutexLocker lock(&gate_);
      while (!open_) opened_.wait(&gate_);
    }
    return MemorySecretStore::lookup(service, account, secret, error);
  }
  void open() {
    QMutexLocker lock(&gate_);
    open_ = true;
    opened_.wakeAll();
  }

 private:
  QMutex gate_;
  QWaitCondition opened_;
  bool open_ = false;
};

// The panel comes back at launch without being made active; the source
// takes the panel's keyboard a moment after it starts, and its sign-in view
// comes once the keyring has answered for the account the settings remember
// (here one whose keyring item is gone), which a busy machine does late.
// However late the view comes, and whether the panel is activated before or
// after it, Sign In has the keyboard and Space signs in.
TEST_F(FlickrSource, SignInHasTheKeyboardHoweverLateItShows) {
  service->setAlbums({{"1", "Trip", 4}});
  QVSflickr::setBrowserOpener([this](const QUrl& page) { opened << page; });
  struct Case {
    const char* name;
    bool lateKeyring;            // the view comes after the source took the keyboard
    bool activateWhileFetching;  // the panel is activated before the view comes
  };
  for (const Case& c : {Case{"quick", false, false}, Case{"late view, panel activated after it", true, false},
                        Case{"late view, panel activated before it", true, true}}) {
    SCOPED_TRACE(c.name);
    opened.clear();
    panel.reset();
    auto keyring = std::make_shared<LateKeyring>();
    const std::unique_ptr<LateKeyring, void (*)(LateKeyring*)> openAtTheEnd(keyring.get(),
                                                                            [](LateKeyring* k) { k->open(); });
    if (!c.lateKeyring) keyring->open();
    secrets = keyring;
    makeClient();
    platform::UserDefaults::standard().setValue(QVSflickr::kAuthorizationsKey,
                                                QVariantMap{{QStringLiteral("42"), QVariantMap{}}});
    openPanel();
    // Another window is active, as the main window is at launch.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == &elsewhere, kWait);
    QWidget* panelWindow = panel->window();
    if (c.lateKeyring) {
      QTRY_VERIFY_WITH_TIMEOUT(view->isAncestorOf(panelWindow->focusWidget()), kWait);
      ASSERT_EQ(view->currentView(), view->fetchingView());
    }
    if (c.activateWhileFetching) {
      panelWindow->activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == panelWindow, kWait);
    }
    keyring->open();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
    panelWindow->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == panelWindow, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(view->authButton()), kWait);
    // Space, through the window as a key press comes.
    QTest::keyClick(panelWindow->windowHandle(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWait);
  }
}

TEST_F(FlickrSource, ARefusedSignInOffersSignInAgain) {
  service->setAlbums({{"1", "Trip", 4}});
  // The user refuses on Flickr's page: the answer carries no verifier.
  QVSflickr::setBrowserOpener([this](const QUrl& page) {
    opened << page;
    QTimer::singleShot(0, qApp, [this, page] {
      QUrl refused = testenv::FlickrAlbumsService::callbackFor(page);
      refused.setQuery(QUrlQuery(refused).queryItemValue("oauth_token").prepend("oauth_token="));
      if (flickr) flickr->handleGetFlickrOAuthURL(refused);
    });
  });
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  QTest::mouseClick(view->authButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
  EXPECT_EQ(view->errorTitleLabel()->text(), platform::localizedString("FlickrSignInFailedTitle"));
  EXPECT_EQ(view->errAuthButton()->text(), platform::localizedString("FlickrAuthButton"));
  QTest::mouseClick(view->errAuthButton(), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, kWait);
}

TEST_F(FlickrSource, AnEmptyAlbumSaysSoAndImportDoesNotAskForAnAlbum) {
  service->setAlbums({{"e", "Empty", 0}, {"v", "Only videos", 2, 2}, {"t", "Trip", 3}});
  signIn();
  EXPECT_EQ(view->instructionTextField()->text(), platform::localizedString("FlickrInstruction"));
  for (const char* album : {"Empty", "Only videos"}) {
    SCOPED_TRACE(album);
    chooseAlbum(album);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isBusy(), kWait);
    EXPECT_EQ(view->imageView()->numberOfItems(), 0);
    EXPECT_TRUE(view->instructionTextField()->isVisible());
    EXPECT_EQ(view->instructionTextField()->text(), platform::localizedString("FlickrEmptyAlbum"));
    panel->import();
    platform::ui::Alert* alert = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alert = panel->window()->findChild<platform::ui::Alert*>()) != nullptr, kWait);
    EXPECT_EQ(alert->objectName(), "importEmptyAlbumAlert");
    EXPECT_EQ(alert->messageText(), platform::localizedString("ImportEmptyAlbum"));
    QPointer<platform::ui::Alert> guard(alert);
    alert->endSheet(platform::ui::Alert::kFirstButtonResponse);
    QTRY_VERIFY(guard.isNull());
  }
  chooseAlbum("Trip");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 3, kWait);
  EXPECT_FALSE(view->instructionTextField()->isVisible());
}

TEST_F(FlickrSource, WithoutAnAPIKeyTheSignInViewSaysSo) {
  QVSflickrSettings settings = flickr->settings();
  settings.apiKey.clear();
  flickr->setSettings(settings);
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  EXPECT_FALSE(view->authButton()->isEnabled());
  EXPECT_EQ(view->findChild<QLabel*>("authMessage")->text(), platform::localizedString("FlickrNotConfigured"));
  // Nothing to sign in to: the keyboard never goes to a disabled Sign In…;
  // the source keeps it and says why.
  EXPECT_TRUE(view->authButton()->isHidden());
  EXPECT_NE(view->focusProxy(), view->authButton());
  EXPECT_EQ(view->accessibleDescription(), platform::localizedString("FlickrNotConfigured"));
}

// A screen reader hears every Tab stop of the panel by its name (the source
// switches, the popup, the menu, the strip's switch, list, Reload and
// Import, the grid), and finds no control that shows without one: before an
// account is set up, and with an album's photos.
TEST_F(FlickrSource, AReaderHearsEveryTabStopOfThePanelByItsName) {
  const auto check = [this](const char* what) {
    const QStringList stops = testenv::tabStops(panel->window());
    std::cout << what << ", the Tab stops: " << stops.join(", ").toStdString() << std::endl;
    // The sources, the groups' popup, the commands and back (the strip of
    // groups at the foot is for the mouse: no stop).
    EXPECT_GE(stops.size(), 5) << what;
    for (const QString& stop : stops) EXPECT_FALSE(stop.endsWith(QStringLiteral("''"))) << what << ": " << stop.toStdString();
    const QStringList unnamed = testenv::unnamedControls(panel->window());
    EXPECT_TRUE(unnamed.isEmpty()) << what << ", no name:\n" << unnamed.join('\n').toStdString();
  };
  QVSflickrSettings settings = flickr->settings();
  settings.apiKey.clear();
  flickr->setSettings(settings);
  openPanel();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->authView(), kWait);
  check("no account set up");
  // The popup and the strip's list are named for what they hold.
  // The popup says what it chooses (its name while it is empty; on Linux
  // Qt names one with items by its current item).
  EXPECT_EQ(QAccessible::queryAccessibleInterface(panel->tagsAndAlbumsPopupButton())->text(QAccessible::Description),
            platform::localizedString("FlickrAlbumsPopupMenuTitle"));
  panel.reset();

  makeClient();
  service->setAlbums({{"1", "Zoo", 2}, {"2", "Beach", 5}});
  signIn();
  chooseAlbum("Beach");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 5, kWait);
  check("an album's photos");
}

}  // namespace


namespace {

TEST_F(FlickrSource, AfterTheAlbumListFailsTheImportButtonIsOffAndImportsNothing) {
  service->setAlbums({{"v", "Videos", 2}, {"t", "Trip", 3}});
  signIn();
  QWidget* button = panel->touchBar()->itemForIdentifier(Panel::kImportItem)->view();
  EXPECT_FALSE(button->isEnabled()) << "no album chosen yet";
  chooseAlbum("Videos");
  QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 2, kWait);
  EXPECT_TRUE(button->isEnabled());

  // The album list fails on Reload: the error view hides the album's photos.
  service->setRestReply(testenv::HttpTestServer::Reply::withStatus(500, "<html>Internal error</html>"));
  panel->reload();
  QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
  EXPECT_FALSE(panel->importMenuItem()->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  panel->import();
  EXPECT_EQ(panel->window()->findChild<platform::ui::Alert*>(), nullptr);
  panel->importAll();
  bool answered = false;
  view->allURLsForClickedRow([&answered](const QVSImportSource::GroupItems&) { answered = true; });
  QTRY_VERIFY_WITH_TIMEOUT(answered, kWait);
  EXPECT_TRUE(delegate.imports.isEmpty());
}

TEST_F(FlickrSource, AnAlbumOfWhichNothingCouldBeReadSaysSo) {
  service->setAlbums({{"first", "First page fails", 3, 0, 1}, {"second", "Second page fails", 620, 0, 2}});
  signIn();
  const struct {
    const char* album;
    const char* title;
  } cases[] = {
      {"First page fails", "FlickrErrorAlbumNotRead"},
      {"Second page fails", "FlickrErrorPageFailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.album);
    panel->reload();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
    chooseAlbum(c.album);
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->errorView(), kWait);
    EXPECT_EQ(view->errorTitleLabel()->text(), platform::localizedString(QString::fromLatin1(c.title)));
  }
  EXPECT_NE(platform::localizedString("FlickrErrorAlbumNotRead"), platform::localizedString("FlickrErrorPageFailed"));
}

}  // namespace

namespace {

// What the panel offers is what the last album list gave. A list that fails
// leaves no album of the one before to choose, in the popup button or the
// scrubber (by its name or its place); a list that comes back empty offers
// none either.
TEST_F(FlickrSource, AnAlbumListThatFailsOrComesBackEmptyLeavesNoOldAlbumToChoose) {
  using Reply = testenv::HttpTestServer::Reply;
  const QString title = platform::localizedString("FlickrAlbumsPopupMenuTitle");
  const struct {
    const char* name;
    std::function<void()> answerNext;  // how the service answers the next list
    bool fails;
  } cases[] = {
      {"an error page", [this] { service->setRestReply(Reply::withStatus(500, "<html>Internal error</html>")); }, true},
      {"no connection", [this] { service->setDown(true); }, true},
      {"no albums", [this] { service->setAlbums({}); }, false},
  };
  const QList<Album> albums = {{"1", "Zoo", 2}, {"2", "Beach", 5}};
  service->setAlbums(albums);
  signIn();
  platform::ui::Scrubber* scrubber = panel->albumsScrubber();
  ASSERT_NE(scrubber, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->setAlbums(albums);
    service->setDown(false);
    service->setRestReply(std::nullopt);
    panel->reload();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == view->photoView(), kWait);
    ASSERT_EQ(popupTitles(), QStringList({title, "Beach", "Zoo"}));
    chooseAlbum("Beach");
    QTRY_COMPARE_WITH_TIMEOUT(view->imageView()->numberOfItems(), 5, kWait);
    ASSERT_EQ(scrubber->numberOfItems(), 2);

    c.answerNext();
    panel->reload();
    QWidget* const shown = c.fails ? view->errorView() : view->photoView();
    QTRY_VERIFY_WITH_TIMEOUT(view->currentView() == shown, kWait);
    EXPECT_EQ(popupTitles(), c.fails ? QStringList() : QStringList({title}));
    EXPECT_EQ(scrubber->numberOfItems(), 0);
    EXPECT_TRUE(view->photosets().isEmpty());
    EXPECT_TRUE(view->currentPhotosArray().isEmpty());
    EXPECT_EQ(view->imageView()->numberOfItems(), 0);
    EXPECT_FALSE(view->hasChosenGroup());
    EXPECT_FALSE(view->allURLsForTagSelection().has_value());

    // The old albums' places choose nothing and read nothing.
    const int pagesRead = service->callsOf("flickr.photosets.getPhotos");
    view->scrubberDidSelectItemAtIndex(scrubber, 0);
    view->popupMenuDidSelectItem(1);
    EXPECT_EQ(view->currentView(), shown);
    EXPECT_FALSE(panel->importAllMenuItem()->isEnabled());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(service->callsOf("flickr.photosets.getPhotos"), pagesRead);
    EXPECT_TRUE(delegate.imports.isEmpty());
  }
}

}  // namespace
