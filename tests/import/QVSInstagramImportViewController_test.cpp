// The Instagram source view driven as the import panel drives it, against the
// local fake service: its four states, the tag groups in the shared popup and
// the scrubber, the request items, drags, Return, sign-out and the one-day
// cache across a restart of the source.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <iostream>

#include "app/QVSFileImportDrop.h"
#include "app/QVSFileImportSession.h"
#include "app/QVSTalloryWindow.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "import/QVSImportContainerWindowController.h"
#include "import/QVSImportImageBrowserView.h"
#include "import/QVSInstagramImportViewController.h"
#include "platform/defaults/user_defaults.h"
#include "platform/instance/address_dispatcher.h"
#include "platform/secrets/secret_store.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/scrubber.h"
#include "tests/import/instagram_client_fixture.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_instagram_service.h"
#include "tests/support/test_environment.h"

namespace {

using testenv::FakeInstagramService;
using State = QVSImportSource::State;

constexpr int kWaitMs = testenv::kEventWait;

// The panel as the source sees it.
class FakePanel : public QVSImportSourceDelegate {
 public:
  FakePanel() {
    window.resize(720, 520);
    popup = new QComboBox(&window);
    scrubber = new platform::ui::Scrubber(&window);
  }
  QComboBox* popupButtonForImportAlbums(QVSImportSource*) override { return popup; }
  void enableImportButton(bool enable) override { importEnabled = enable; }
  void import() override { ++importRequests; }
  platform::ui::Scrubber* albumsScrubber() override { return scrubber; }
  QWidget* panelWindow() override { return &window; }

  QWidget window;
  QComboBox* popup;
  platform::ui::Scrubber* scrubber;
  bool importEnabled = false;
  int importRequests = 0;
};

// The popup's rows as text: "-" for a separator, "(title)" for a row that
// cannot be chosen.
QStringList popupRows(QComboBox* popup) {
  QStringList rows;
  auto* model = qobject_cast<QStandardItemModel*>(popup->model());
  for (int i = 0; i < popup->count(); ++i) {
    if (popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) {
      rows << "-";
      continue;
    }
    const bool enabled = model && model->item(i) && model->item(i)->isEnabled();
    rows << (enabled ? popup->itemText(i) : "(" + popup->itemText(i) + ")");
  }
  return rows;
}

class InstagramSourceTest : public instagramtest::InstagramClientFixture {
 protected:
  void storeToken() {
    platform::Error error;
    ASSERT_TRUE(keyring_.store(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, "t",
                               FakeInstagramService::kToken, &error));
  }

  std::unique_ptr<QVSInstagramImportViewController> makeSource() {
    auto source = std::make_unique<QVSInstagramImportViewController>(&panel_, &panel_.window);
    source->resize(600, 420);
    panel_.scrubber->setDataSource(source.get());
    panel_.scrubber->setDelegate(source.get());
    return source;
  }

  // A started source showing its photo view with the fake's three photos.
  std::unique_ptr<QVSInstagramImportViewController> startedSource() {
    storeToken();
    auto source = makeSource();
    source->start();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(source->state() == State::Photos || source->state() == State::Error, kWaitMs); }();
    return source;
  }

  void choose(const QString& group) {
    const int index = panel_.popup->findData(group);
    ASSERT_GE(index, 0) << group.toStdString();
    panel_.popup->setCurrentIndex(index);
    emit panel_.popup->activated(index);
  }

  FakePanel panel_;
};

TEST_F(InstagramSourceTest, TheSignInViewSaysWhatIsMissing) {
  const struct {
    const char* name;
    bool configured;
    const char* message;
    bool signInShown;
  } cases[] = {
      {"no service set", false, "InstagramNotConfigured", false},
      {"service set, not signed in", true, "InstagramAuthMessage", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.configured)
      configure(fake_.baseURL());
    else
      unconfigure();
    auto source = makeSource();
    source->start();
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
    EXPECT_EQ(source->currentView(), source->authView());
    EXPECT_EQ(source->authMessage()->text(), platform::localizedString(c.message));
    EXPECT_EQ(source->authButton()->isVisibleTo(source.get()), c.signInShown);
    EXPECT_EQ(source->authButton()->isEnabled(), c.signInShown);
    EXPECT_TRUE(fake_.server().requests().isEmpty());
  }
}

TEST_F(InstagramSourceTest, SigningInFromTheSourceLoadsTheGroups) {
  auto source = makeSource();
  source->start();
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
  QTest::mouseClick(source->authButton(), Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1);
  ASSERT_FALSE(testenv::completeSignInInBrowser(opened_.first().toString()).isEmpty());
  EXPECT_EQ(source->state(), State::Fetching);
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Photos, kWaitMs);
  EXPECT_EQ(source->tagsAndPhotosDictionary().size(), 4);
}

TEST_F(InstagramSourceTest, GroupsAppearInThePopupAndTheScrubberInOrder) {
  auto source = startedSource();
  ASSERT_EQ(source->state(), State::Photos);
  const QString all = platform::localizedString("AllInstagramPhotos");
  const QString untagged = platform::localizedString("Untagged");
  const QString title = platform::localizedString("InstagramTagsPopupMenuTitle");
  EXPECT_EQ(popupRows(panel_.popup), QStringList({"(" + title + ")", all, untagged, "-", "#a", "#b"}));
  EXPECT_EQ(panel_.popup->itemData(panel_.popup->findData(all), Qt::ToolTipRole).toString(),
            platform::localizedFormat("TagTableCellViewToolTip",
                                      {platform::localizedFormat("PhotosForTagAmount", {"3"})}));
  EXPECT_EQ(panel_.popup->itemData(panel_.popup->findData("#a"), Qt::ToolTipRole).toString(),
            platform::localizedFormat("TagTableCellViewToolTip", {platform::localizedString("PhotoForTagAmount")}));
  EXPECT_EQ(source->groupOrder(), QStringList({all, untagged, "#a", "#b"}));
  EXPECT_EQ(panel_.scrubber->numberOfItems(), 4);
  EXPECT_EQ(panel_.scrubber->selectedIndex(), -1);
  // No group chosen yet: the instruction shows over an empty grid.
  EXPECT_TRUE(source->instructionTextField()->isVisibleTo(source.get()));
  EXPECT_EQ(source->imageView()->numberOfItems(), 0);
  EXPECT_FALSE(panel_.importEnabled);

  // Scrubber item 2 is the first "#" group, after the separator in the popup.
  source->scrubberDidSelectItemAtIndex(panel_.scrubber, 2);
  EXPECT_EQ(panel_.popup->currentText(), "#a");
  EXPECT_EQ(panel_.scrubber->selectedIndex(), 2);
  EXPECT_EQ(source->imageView()->numberOfItems(), 1);
  EXPECT_TRUE(panel_.importEnabled);
}

TEST_F(InstagramSourceTest, ChosenPhotosBecomeRequestItemsWithTheirPreviews) {
  auto source = startedSource();
  ASSERT_EQ(source->state(), State::Photos);
  choose(platform::localizedString("AllInstagramPhotos"));
  EXPECT_FALSE(source->instructionTextField()->isVisibleTo(source.get()));
  ASSERT_EQ(source->imageView()->numberOfItems(), 3);
  // Previews arrive in the background.
  const auto allHavePreviews = [&source] {
    const auto items = source->allURLsForTagSelection();
    return items && std::all_of(items->cbegin(), items->cend(), [](const QVSImportRequestItem& item) {
             return !QVSImportItems::thumbURL(item).isEmpty();
           });
  };
  QTRY_VERIFY_WITH_TIMEOUT(allHavePreviews(), kWaitMs);
  const auto all = *source->allURLsForTagSelection();
  for (int i = 0; i < 3; ++i) {
    const QString id = QString::number(i + 1);
    EXPECT_EQ(QVSImportItems::downloadURL(all.at(i)), fake_.baseURL() + "/images/" + id + "_standard.png");
    EXPECT_EQ(QVSImportItems::thumbURL(all.at(i)), QDir(QVSInstagram::imagesDirectory()).filePath(id + ".png"));
  }

  source->imageView()->setSelectionIndexes({0, 2});
  const auto selected = source->selectedURLs();
  ASSERT_EQ(selected.size(), 2);
  EXPECT_EQ(QVSImportItems::downloadURL(selected.at(1)), fake_.baseURL() + "/images/3_standard.png");

  // A drag that began on one of them carries the whole selection.
  QMimeData data;
  EXPECT_EQ(source->imageBrowserWriteItemsAtIndexes(source->imageView(), {2}, &data), 1);
  EXPECT_EQ(QVSFileImportDrop::requestItemsFromImportURLData(data.data(QVSFileImportDrop::kImportURLType)), selected);

  // Return in the grid asks the panel to import.
  source->imageView()->setFocus();
  QTest::keyClick(source->imageView(), Qt::Key_Return);
  EXPECT_EQ(panel_.importRequests, 1);

  // The group chosen in the popup, answered later on the main thread.
  choose("#b");
  std::optional<QVSImportSource::GroupItems> clicked;
  source->allURLsForClickedRow([&clicked](const QVSImportSource::GroupItems& items) { clicked = items; });
  EXPECT_FALSE(clicked.has_value());
  QTRY_VERIFY_WITH_TIMEOUT(clicked.has_value(), kWaitMs);
  EXPECT_TRUE(clicked->complete);
  ASSERT_EQ(clicked->items.size(), 1);
  EXPECT_EQ(QVSImportItems::downloadURL(clicked->items.first()), fake_.baseURL() + "/images/2_standard.png");
}

TEST_F(InstagramSourceTest, AFeedThatFailsShowsTheErrorViewAndReloadRecovers) {
  fake_.setFeed(FakeInstagramService::Feed::BadRequest);
  auto source = startedSource();
  EXPECT_EQ(source->state(), State::Error);
  EXPECT_EQ(source->currentView(), source->errorView());
  EXPECT_FALSE(source->isBusy());
  EXPECT_FALSE(QDir(cacheDir_).exists());

  fake_.setFeed(FakeInstagramService::Feed::ThreePages);
  source->reload();
  EXPECT_EQ(source->state(), State::Fetching);
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Photos, kWaitMs);
  EXPECT_EQ(source->tagsAndPhotosDictionary().size(), 4);
}

TEST_F(InstagramSourceTest, ARestartWithinADayAsksForNoFeedAndALaterOneDoes) {
  { auto source = startedSource(); }
  const int afterFirst = fake_.feedRequestCount();
  ASSERT_EQ(afterFirst, 3);

  {
    auto source = startedSource();
    EXPECT_EQ(source->state(), State::Photos);
    EXPECT_EQ(fake_.feedRequestCount(), afterFirst);
  }

  QFile feed(QVSInstagram::feedPagePath(1));
  ASSERT_TRUE(feed.open(QIODevice::ReadWrite));
  ASSERT_TRUE(feed.setFileTime(QDateTime::currentDateTime().addSecs(-QVSInstagram::kCacheLifetimeSeconds - 60),
                               QFileDevice::FileModificationTime));
  feed.close();
  auto source = startedSource();
  EXPECT_EQ(source->state(), State::Photos);
  EXPECT_EQ(fake_.feedRequestCount(), afterFirst + 3);
}

TEST_F(InstagramSourceTest, ChangeAccountSignsOutAndShowsTheSignInViewASecondLater) {
  auto source = startedSource();
  ASSERT_EQ(source->state(), State::Photos);
  opened_.clear();
  source->reauthorize();
  EXPECT_TRUE(source->instagram()->_access_token().isEmpty());
  EXPECT_EQ(source->state(), State::Photos);
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_.first().path(), "/accounts/logout/");
  QString token;
  platform::Error error;
  QTRY_VERIFY_WITH_TIMEOUT(!keyring_.lookup(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, &token, &error),
                           kWaitMs);

  // The next start finds no token and sends none.
  const int requests = int(fake_.server().requests().size());
  auto next = makeSource();
  next->start();
  QTRY_COMPARE_WITH_TIMEOUT(next->state(), State::SignIn, kWaitMs);
  EXPECT_EQ(fake_.server().requests().size(), requests);
}


// The panel the application opens, with the Instagram source as it ships.
class ImportRecorder : public QVSImportContainerWindowDelegate {
 public:
  bool implementsImportContainerWantsToImportPhotos() const override { return true; }
  void importContainer(QVSImportContainerWindowController*, const QList<QVSImportRequestItem>& items) override {
    imported << items;
  }
  QList<QList<QVSImportRequestItem>> imported;
};

// Every photo of the group in the grid has its preview in the cache.
bool previewsShown(const QVSInstagramImportViewController* source) {
  const auto items = source->allURLsForTagSelection();
  return items && std::all_of(items->cbegin(), items->cend(), [](const QVSImportRequestItem& item) {
           return !QVSImportItems::thumbURL(item).isEmpty();
         });
}

TEST_F(InstagramSourceTest, InThePanelTheGroupsAreListedAndImportAllHandsOverThePhotos) {
  storeToken();
  ImportRecorder recorder;
  QVSImportContainerWindowController panel(&recorder);
  panel.loadWindow();
  panel.window()->resize(900, 620);
  panel.window()->show();
  panel.switchToInstagram();
  auto* source = qobject_cast<QVSInstagramImportViewController*>(panel.currentSource());
  ASSERT_NE(source, nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Photos, kWaitMs);

  const QString all = platform::localizedString("AllInstagramPhotos");
  const QString untagged = platform::localizedString("Untagged");
  const QString title = platform::localizedString("InstagramTagsPopupMenuTitle");
  QComboBox* popup = panel.tagsAndAlbumsPopupButton();
  EXPECT_EQ(popupRows(popup), QStringList({"(" + title + ")", all, untagged, "-", "#a", "#b"}));

  const int index = popup->findData(all);
  popup->setCurrentIndex(index);
  emit popup->activated(index);
  EXPECT_TRUE(panel.importAllMenuItem()->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(previewsShown(source), kWaitMs);
  source->imageView()->setSelectionIndexes({1});

  panel.importAll();
  QTRY_COMPARE_WITH_TIMEOUT(recorder.imported.size(), 1, kWaitMs);
  QStringList downloads;
  for (const auto& item : recorder.imported.first()) downloads << QVSImportItems::downloadURL(item);
  EXPECT_EQ(downloads, QStringList({fake_.baseURL() + "/images/1_standard.png", fake_.baseURL() + "/images/2_standard.png",
                                    fake_.baseURL() + "/images/3_standard.png"}));

  // A picture of the panel for the documentation, when asked for.
  const QString shots = qEnvironmentVariable("VIMMERLY_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    QTest::qWait(200);  // let the previews decode and draw
    panel.window()->grab().save(QDir(shots).filePath("import-instagram.png"));
  }
}


// The application as a new user meets the Instagram source: the panel from
// the main window's command, sign-in in the browser, a group chosen, Import
// All, and the photos in the project.
TEST_F(InstagramSourceTest, AsANewUserThePhotosOfAGroupEndUpInTheProject) {
  TalloryAppDelegate::registerDefaults();
  platform::UserDefaults::standard().setValue(QStringLiteral("showSplash"), false);
  auto app = std::make_unique<TalloryAppDelegate>();
  app->applicationDidFinishLaunching();
  app->window()->resize(900, 600);
  app->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), testenv::kEventWait));

  app->browseInstagram();
  ASSERT_NE(app->importCtr(), nullptr);
  auto* source = qobject_cast<QVSInstagramImportViewController*>(app->importCtr()->currentSource());
  ASSERT_NE(source, nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
  QTest::mouseClick(source->authButton(), Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1);
  ASSERT_FALSE(testenv::completeSignInInBrowser(opened_.first().toString()).isEmpty());
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Photos, kWaitMs);

  QComboBox* popup = app->importCtr()->tagsAndAlbumsPopupButton();
  const int index = popup->findData(platform::localizedString("AllInstagramPhotos"));
  ASSERT_GE(index, 0);
  popup->setCurrentIndex(index);
  emit popup->activated(index);
  app->importCtr()->importAll();
  QTRY_COMPARE_WITH_TIMEOUT(QVSCurrentDocument::currentDocument()->photos().size(), 3, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(QVSFileImportSession::running(app.get()) == nullptr, 60000);
  // Each photo is the standard-resolution picture of its item.
  for (const auto& photo : QVSCurrentDocument::currentDocument()->photos()) {
    const QImage picture(photo->photoURL());
    EXPECT_EQ(picture.size(), QSize(640, 480)) << photo->photoURL().toStdString();
  }
  app.reset();
}

}  // namespace

namespace {

// The panel's import button (the strip's Import item).
QWidget* importButton(QVSImportContainerWindowController& panel) {
  auto* item = panel.touchBar()->itemForIdentifier(QVSImportContainerWindowController::kImportItem);
  return item ? item->view() : nullptr;
}

// What Import All hands over now: the source's own answer comes after the
// panel's, so once it is in, the panel has handed over whatever it would.
void importAllAndSettle(QVSImportContainerWindowController& panel, QVSImportSource* source) {
  panel.importAll();
  bool answered = false;
  source->allURLsForClickedRow([&answered](const QVSImportSource::GroupItems&) { answered = true; });
  QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
}

// Shows the panel on Instagram and waits for the feed; *source is its view.
void showInstagramFeed(QVSImportContainerWindowController& panel, QVSInstagramImportViewController** source) {
  panel.loadWindow();
  panel.window()->show();
  panel.switchToInstagram();
  *source = qobject_cast<QVSInstagramImportViewController*>(panel.currentSource());
  ASSERT_NE(*source, nullptr);
  QTRY_COMPARE_WITH_TIMEOUT((*source)->state(), State::Photos, kWaitMs);
}

}  // namespace

TEST_F(InstagramSourceTest, EachFailureSaysWhatHappened) {
  using Reply = testenv::HttpTestServer::Reply;
  Reply hangUp;
  hangUp.hangUp = true;
  QByteArray deep = R"({"data":[)";
  deep += QByteArray(50000, '[') + QByteArray(50000, ']') + "]}";
  const struct {
    const char* name;
    std::optional<Reply> feed;  // none: the sign-in in the browser is refused
    const char* message;
  } cases[] = {
      {"no connection", hangUp, "InstagramErrorNotReached"},
      {"the sign-in is no longer accepted",
       Reply::withStatus(400, R"({"meta":{"code":400,"error_type":"OAuthAccessTokenException"}})", "application/json"),
       "InstagramErrorTokenRefused"},
      {"the service fails", Reply::withStatus(500, "<html>Internal error</html>"), "InstagramErrorServiceFailed"},
      {"a page that is no feed", Reply::ok("<html>Maintenance</html>", "text/html"), "InstagramErrorUnreadable"},
      {"a feed nested too deep", Reply::ok(deep, "application/json"), "InstagramErrorUnreadable"},
      {"the sign-in refused in the browser", std::nullopt, "InstagramErrorSignInRefused"},
  };
  QSet<QString> shown;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QVSInstagramImportViewController> source;
    if (c.feed) {
      fake_.server().route("/v1/users/self/media/recent/", *c.feed);
      source = startedSource();
    } else {
      platform::Error error;
      (void)keyring_.remove(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, &error);
      source = makeSource();
      source->start();
      QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
      QTest::mouseClick(source->authButton(), Qt::LeftButton);
      ASSERT_FALSE(opened_.isEmpty());
      platform::instance::AddressDispatcher::shared().dispatch(
          QUrl(FakeInstagramService::kRedirectURL + "#error=access_denied&error_reason=user_denied"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Error, kWaitMs);
    EXPECT_EQ(source->errorMessage()->text(), platform::localizedString(QString::fromLatin1(c.message)));
    shown << source->errorMessage()->text();
  }
  // Five failures, five texts; none of them the one text for everything.
  EXPECT_EQ(shown.size(), 5);
  EXPECT_FALSE(shown.contains(platform::localizedString("InstagramErrorMessage")));
}

TEST_F(InstagramSourceTest, ChangeAccountLeavesNothingOfTheOldAccountToImport) {
  storeToken();
  ImportRecorder recorder;
  QVSImportContainerWindowController panel(&recorder);
  QVSInstagramImportViewController* source = nullptr;
  ASSERT_NO_FATAL_FAILURE(showInstagramFeed(panel, &source));
  QComboBox* popup = panel.tagsAndAlbumsPopupButton();
  const int all = popup->findData(platform::localizedString("AllInstagramPhotos"));
  popup->setCurrentIndex(all);
  emit popup->activated(all);
  ASSERT_TRUE(source->allURLsForTagSelection().has_value());

  panel.changeAccount();
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
  // Neither the pop-up, the strip nor the grid keeps a group of the account.
  EXPECT_EQ(popup->count(), 0);
  EXPECT_EQ(source->numberOfItemsForScrubber(panel.albumsScrubber()), 0);
  EXPECT_EQ(panel.albumsScrubber()->numberOfItems(), 0);
  EXPECT_TRUE(source->groupOrder().isEmpty());
  EXPECT_FALSE(source->allURLsForTagSelection().has_value());
  EXPECT_TRUE(source->selectedURLs().isEmpty());
  importAllAndSettle(panel, source);
  panel.import();
  EXPECT_EQ(panel.window()->findChild<platform::ui::Alert*>(), nullptr);
  EXPECT_TRUE(recorder.imported.isEmpty());
}

TEST_F(InstagramSourceTest, TheImportButtonFollowsTheImportMenuItems) {
  storeToken();
  ImportRecorder recorder;
  QVSImportContainerWindowController panel(&recorder);
  QVSInstagramImportViewController* source = nullptr;
  ASSERT_NO_FATAL_FAILURE(showInstagramFeed(panel, &source));
  QWidget* button = importButton(panel);
  ASSERT_NE(button, nullptr);
  // No group chosen: nothing to import.
  EXPECT_FALSE(panel.importMenuItem()->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  QComboBox* popup = panel.tagsAndAlbumsPopupButton();
  const int all = popup->findData(platform::localizedString("AllInstagramPhotos"));
  popup->setCurrentIndex(all);
  emit popup->activated(all);
  EXPECT_TRUE(panel.importMenuItem()->isEnabled());
  EXPECT_TRUE(button->isEnabled());

  // The feed fails on Reload: the error view hides the photos, and nothing
  // imports them.
  fake_.setFeed(FakeInstagramService::Feed::BadRequest);
  panel.reload();
  QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Error, kWaitMs);
  EXPECT_FALSE(panel.importMenuItem()->isEnabled());
  EXPECT_FALSE(panel.importAllMenuItem()->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  panel.import();
  EXPECT_EQ(panel.window()->findChild<platform::ui::Alert*>(), nullptr);
  importAllAndSettle(panel, source);
  EXPECT_TRUE(recorder.imported.isEmpty());
}

// What the panel offers is what the feed's last answer gave. After an empty
// feed, or a Reload that failed, no group of the feed read before is left to
// choose (in the popup button, the scrubber, by its name), to show or to
// import, and none fetches its previews into the cache again.
TEST_F(InstagramSourceTest, AnEmptyOrFailedFeedLeavesNothingOfTheOldOneToChooseOrImport) {
  const QString all = platform::localizedString("AllInstagramPhotos");
  const QString title = platform::localizedString("InstagramTagsPopupMenuTitle");
  const struct {
    const char* name;
    FakeInstagramService::Feed feed;
    State state;
    QStringList popup;  // what the popup button lists afterwards
  } cases[] = {
      {"an empty feed", FakeInstagramService::Feed::Empty, State::Photos, {"(" + title + ")"}},
      {"a failed reload", FakeInstagramService::Feed::BadRequest, State::Error, {}},
  };
  storeToken();
  ImportRecorder recorder;
  QVSImportContainerWindowController panel(&recorder);
  QVSInstagramImportViewController* source = nullptr;
  ASSERT_NO_FATAL_FAILURE(showInstagramFeed(panel, &source));
  QComboBox* popup = panel.tagsAndAlbumsPopupButton();
  platform::ui::Scrubber* scrubber = panel.albumsScrubber();
  ASSERT_NE(scrubber, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A feed with photos; all of them shown, one selected, Import on.
    fake_.setFeed(FakeInstagramService::Feed::ThreePages);
    panel.reload();
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Photos, kWaitMs);
    const int index = popup->findData(all);
    ASSERT_GE(index, 0);
    popup->setCurrentIndex(index);
    emit popup->activated(index);
    QTRY_VERIFY_WITH_TIMEOUT(previewsShown(source), kWaitMs);
    source->imageView()->setSelectionIndexes({0});
    ASSERT_TRUE(panel.importMenuItem()->isEnabled());
    ASSERT_EQ(scrubber->numberOfItems(), 4);

    fake_.setFeed(c.feed);
    panel.reload();
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), c.state, kWaitMs);
    EXPECT_EQ(popupRows(popup), c.popup);
    EXPECT_EQ(scrubber->numberOfItems(), 0);
    EXPECT_TRUE(source->tagsAndPhotosDictionary().isEmpty());
    EXPECT_EQ(source->imageView()->numberOfItems(), 0);
    EXPECT_TRUE(source->selectedURLs().isEmpty());
    EXPECT_FALSE(source->allURLsForTagSelection().has_value());
    if (c.state == State::Photos) {
      // The photo view says the feed holds nothing.
      EXPECT_EQ(source->instructionTextField()->text(), platform::localizedString("InstagramEmptyFeed"));
      EXPECT_TRUE(source->instructionTextField()->isVisibleTo(source));
    }

    // The old group is not there to choose, by its name or its place.
    source->popupMenuDidSelectItem(all);
    source->scrubberDidSelectItemAtIndex(scrubber, 0);
    EXPECT_TRUE(source->currentPhotosArray().isEmpty()) << "its previews would be fetched again";
    EXPECT_FALSE(panel.importMenuItem()->isEnabled());
    EXPECT_FALSE(panel.importAllMenuItem()->isEnabled());
    // The menu's Import and Import All hand over no photo (Import All's
    // answer comes after the panel's own).
    panel.importMenuItem()->trigger();
    panel.importAllMenuItem()->trigger();
    bool answered = false;
    source->allURLsForClickedRow([&answered](const QVSImportSource::GroupItems&) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
    qsizetype handedOver = 0;
    for (const auto& items : recorder.imported) handedOver += items.size();
    EXPECT_EQ(handedOver, 0);
    if (c.state == State::Error) EXPECT_FALSE(QDir(cacheDir_).exists()) << "the failure removed the cache";
  }
}

namespace {

// The application's way with a closed panel: deleted once it reports that it
// is done.
class DeletingRecorder : public ImportRecorder {
 public:
  bool implementsImportContainerIsDone() const override { return true; }
  void importContainerIsDone(QVSImportContainerWindowController* panel) override { panel->deleteLater(); }
};

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

}  // namespace

// A feed the panel drops takes its previews with it. The service holds the
// previews of a chosen group back (as a slow one does); the feed is then
// dropped in each of the four ways. The previews already asked for are
// abandoned by the application before the service answers them, none is
// asked for afterwards, and none of them reaches the cache, which a
// sign-out leaves with nothing of the account at all.
TEST_F(InstagramSourceTest, ADroppedFeedAbandonsItsPreviewsAndWritesNoneOfThem) {
  enum class Drop { FailedReload, EmptyReload, SignOut, ClosedPanel };
  const struct {
    const char* name;
    Drop drop;
  } cases[] = {
      {"a Reload that fails", Drop::FailedReload},
      {"a Reload that finds the feed empty", Drop::EmptyReload},
      {"Change Account", Drop::SignOut},
      {"closing the panel", Drop::ClosedPanel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(cacheDir_).removeRecursively();
    storeToken();
    fake_.setFeed(FakeInstagramService::Feed::ThreePages);
    fake_.setHoldPreviews(true);
    const qsizetype askedBefore = fake_.previewRequests().size();
    const qsizetype endedBefore = fake_.previewOutcomes().size();

    DeletingRecorder recorder;
    QPointer<QVSImportContainerWindowController> panel(new QVSImportContainerWindowController(&recorder));
    QVSInstagramImportViewController* source = nullptr;
    ASSERT_NO_FATAL_FAILURE(showInstagramFeed(*panel, &source));
    QComboBox* popup = panel->tagsAndAlbumsPopupButton();
    const int all = popup->findData(platform::localizedString("AllInstagramPhotos"));
    ASSERT_GE(all, 0);
    popup->setCurrentIndex(all);
    emit popup->activated(all);
    // The preview queue asks for two at a time: both wait at the service,
    // the third waits in the queue.
    QTRY_COMPARE_WITH_TIMEOUT(fake_.previewRequests().size() - askedBefore, 2, kWaitMs);

    switch (c.drop) {
      case Drop::FailedReload:
        fake_.setFeed(FakeInstagramService::Feed::ServerError);
        panel->reload();
        break;
      case Drop::EmptyReload:
        fake_.setFeed(FakeInstagramService::Feed::Empty);
        panel->reload();
        break;
      case Drop::SignOut:
        panel->changeAccount();
        break;
      case Drop::ClosedPanel:
        panel->window()->close();
        break;
    }
    if (c.drop != Drop::ClosedPanel) EXPECT_EQ(source->imageView()->numberOfItems(), 0);

    // The application lets go of both waiting previews, while the service
    // still holds them.
    EXPECT_TRUE(testenv::waitUntil([&] { return fake_.previewOutcomes().size() - endedBefore >= 2; }))
        << "the previews of the dropped feed are still waited for";
    fake_.setHoldPreviews(false);

    // The drop's own end: the error view, the empty photo view, the sign-in
    // view, the panel gone.
    switch (c.drop) {
      case Drop::FailedReload:
        QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::Error, kWaitMs);
        break;
      case Drop::EmptyReload:
        QTRY_VERIFY_WITH_TIMEOUT(source->state() == State::Photos &&
                                     source->instructionTextField()->text() ==
                                         platform::localizedString("InstagramEmptyFeed"),
                                 kWaitMs);
        break;
      case Drop::SignOut:
        QTRY_COMPARE_WITH_TIMEOUT(source->state(), State::SignIn, kWaitMs);
        break;
      case Drop::ClosedPanel:
        QTRY_VERIFY_WITH_TIMEOUT(panel.isNull(), kWaitMs);
        break;
    }
    // Every preview asked for has ended at the service, and none is queued
    // or running in the application.
    QTRY_COMPARE_WITH_TIMEOUT(QVSInstagramItem::previewDownloadsInFlight(), 0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fake_.previewOutcomes().size() - endedBefore,
                              fake_.previewRequests().size() - askedBefore, kWaitMs);

    const QStringList asked = fake_.previewRequests().mid(askedBefore);
    const QStringList ended = fake_.previewOutcomes().mid(endedBefore);
    const QStringList cached = filesBelow(cacheDir_);
    std::cout << "[" << c.name << "] previews asked: " << asked.join(", ").toStdString()
              << "\n  the service's log: " << ended.join(", ").toStdString()
              << "\n  the cache folder: " << (cached.isEmpty() ? "(nothing)" : cached.join(", ").toStdString())
              << std::endl;
    EXPECT_EQ(asked.size(), 2) << "a preview of the dropped feed was asked for after the drop";
    for (const QString& outcome : ended)
      EXPECT_TRUE(outcome.startsWith(QLatin1String("abandoned "))) << outcome.toStdString();
    EXPECT_TRUE(filesBelow(QVSInstagram::imagesDirectory()).isEmpty()) << cached.join(", ").toStdString();
    switch (c.drop) {
      case Drop::FailedReload:
      case Drop::SignOut:
        // Nothing of the feed or the account is left.
        EXPECT_TRUE(cached.isEmpty()) << cached.join(", ").toStdString();
        break;
      case Drop::EmptyReload:
        EXPECT_FALSE(QFileInfo::exists(QVSInstagram::feedPagePath(1)));
        break;
      case Drop::ClosedPanel:
        // The account stays signed in: its feed's pages stay for a day.
        EXPECT_TRUE(QFileInfo::exists(QVSInstagram::feedPagePath(1)));
        break;
    }
    if (c.drop == Drop::SignOut) {
      QString token;
      platform::Error error;
      QTRY_VERIFY_WITH_TIMEOUT(
          !keyring_.lookup(QVSInstagram::kSecretService, QVSInstagram::kSecretAccount, &token, &error), kWaitMs);
    }
    delete panel.data();
  }
}
