#include "app/TalloryAppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "app/QVSTalloryWindow.h"
#include "platform/ui/titlebar_accessory_view_controller.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSSoundtrack.h"
#include "model/QVSTalloryCommons.h"
#include "platform/bookmark/bookmark.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/accessory_strip.h"
#include "platform/ui/modal_keyboard.h"
#include "platform/ui/window_keys.h"
#include "tour/QVSSplashWindowController.h"

namespace {
TalloryAppDelegate* g_shared = nullptr;
quint64 g_photoImageVersion = 0;

QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
}  // namespace

TalloryAppDelegate::TalloryAppDelegate(QObject* parent) : QObject(parent) {
  g_shared = this;
  platform::ui::installCloseWindowKey();  // Ctrl+W closes any window
  makeProjectState();
  makeGridState();
  makeSortState();
  makeImportState();
  makeDropState();
  makeCreateState();
  makeTouchBarState();
  makePopoverState();
  awakeFromNib();
  startProjectHousekeeping();
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) applicationDidBecomeActive();
  });
}

TalloryAppDelegate::~TalloryAppDelegate() {
  // Concerns go first, while the widgets they reference still exist.
  popover_.reset();
  touchBar_.reset();
  create_.reset();
  drop_.reset();
  import_.reset();
  sort_.reset();
  grid_.reset();
  project_.reset();
  delete window_;
  if (g_shared == this) g_shared = nullptr;
}

TalloryAppDelegate* TalloryAppDelegate::shared() { return g_shared; }

void TalloryAppDelegate::registerDefaults() {
  QVariantMap defaults{
      {QStringLiteral("showSplash"), true},
      {QStringLiteral("imageBrowserZoomValue"), 0.2},
      {QStringLiteral("showNoSoundtrackWarning"), true},
      {QStringLiteral("showSoundtrackShortWarning"), true},
      {QStringLiteral("desiredCodec"), 0},
  };
  platform::Error error;
  const QByteArray bookmark =
      platform::createBookmark(QVSTalloryCommons::defaultSaveDirectory(), &error);
  if (!bookmark.isEmpty())
    defaults.insert(QVSTalloryCommons::kDestinationURLKey, bookmark);
  else
    QVS_LOG(QStringLiteral("no bookmark of the default save folder: %1").arg(error.text()));
  platform::UserDefaults::standard().registerDefaults(defaults);
}

quint64 TalloryAppDelegate::photoImageVersion() { return g_photoImageVersion; }

QColor TalloryAppDelegate::darkBackgroundColor() {
  static const QColor color = QColor::fromRgbF(27.0f / 255, 28.0f / 255, 29.0f / 255, 1.0f);
  return color;
}

double TalloryAppDelegate::clampedZoomValue(double value) {
  if (std::isnan(value)) return 0.2;
  if (value > 1.0) return 1.0;
  if (value < 0.2) return 0.2;
  return value;
}

// ---------------------------------------------------------------------------
// Main window set-up

void TalloryAppDelegate::buildMainWindow() {
  window_ = new QVSTalloryWindow(this);
  window_->setWindowTitle(QStringLiteral("[*]"));
  window_->resize(960, 640);
  window_->setMinimumSize(720, 480);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("mainContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  contentStack_ = new QStackedWidget(content);
  gridContainer_ = new QWidget(contentStack_);
  gridContainer_->setObjectName(QStringLiteral("gridContainer"));
  auto* gridLayout = new QVBoxLayout(gridContainer_);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  contentStack_->addWidget(gridContainer_);

  // The empty-state panel, shown while the project has no photos.
  emptyImportContainerView_ = new QWidget(contentStack_);
  emptyImportContainerView_->setObjectName(QStringLiteral("emptyImportContainerView"));
  auto* emptyLayout = new QVBoxLayout(emptyImportContainerView_);
  emptyLayout->addStretch(1);
  auto* emptyTitle = new QLabel(tr_("EmptyProjectTitle"), emptyImportContainerView_);
  emptyTitle->setObjectName(QStringLiteral("emptyProjectTitle"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  QFont big = emptyTitle->font();
  big.setPixelSize(22);
  emptyTitle->setFont(big);
  emptyTitle->setStyleSheet(QStringLiteral("color: white;"));
  emptyLayout->addWidget(emptyTitle);
  auto* emptyHint = new QLabel(tr_("EmptyProjectMessage"), emptyImportContainerView_);
  emptyHint->setObjectName(QStringLiteral("emptyProjectMessage"));
  emptyHint->setAlignment(Qt::AlignCenter);
  emptyHint->setWordWrap(true);
  emptyHint->setStyleSheet(QStringLiteral("color: #b0b0b0;"));
  emptyLayout->addWidget(emptyHint);
  emptyImportPhotosButton_ = new QPushButton(tr_("EmptyImportPhotosButton"), emptyImportContainerView_);
  emptyImportPhotosButton_->setObjectName(QStringLiteral("emptyImportPhotosButton"));
  emptyImportPhotosButton_->setIcon(QIcon::fromTheme(QStringLiteral("document-import")));
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(emptyImportPhotosButton_);
  buttonRow->addStretch(1);
  emptyLayout->addSpacing(12);
  emptyLayout->addLayout(buttonRow);
  emptyLayout->addStretch(2);
  contentStack_->addWidget(emptyImportContainerView_);
  column->addWidget(contentStack_, 1);

  // The bottom bar: the photo-count and duration line and the three buttons.
  auto* bar = new QWidget(content);
  bar->setObjectName(QStringLiteral("bottomBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  soundtrackButton_ = new QPushButton(tr_("SoundtrackButton"), bar);
  soundtrackButton_->setObjectName(QStringLiteral("soundtrackButton"));
  soundtrackButton_->setIcon(QIcon::fromTheme(QStringLiteral("audio-x-generic")));
  settingsButton_ = new QPushButton(tr_("SettingsButton"), bar);
  settingsButton_->setObjectName(QStringLiteral("settingsButton"));
  settingsButton_->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
  estimationField_ = new QLabel(bar);
  estimationField_->setObjectName(QStringLiteral("estimationField"));
  estimationField_->setAlignment(Qt::AlignCenter);
  estimationField_->setStyleSheet(QStringLiteral("color: #d0d0d0;"));
  createButton_ = new QPushButton(tr_("CreateButton"), bar);
  createButton_->setObjectName(QStringLiteral("createButton"));
  createButton_->setDefault(false);
  createButton_->setMinimumWidth(120);
  // The window is dark whatever the desktop theme: its buttons follow.
  content->setStyleSheet(QStringLiteral(
      "QPushButton#createButton { background: #2f7de1; color: white; border-radius: 5px; "
      "padding: 6px 18px; font-weight: bold; }"
      "QPushButton#createButton:disabled { background: #3a3d40; color: #808080; }"
      "QPushButton#soundtrackButton, QPushButton#settingsButton, QPushButton#emptyImportPhotosButton {"
      " background: #3a3d40; color: #e8e8e8; border: 1px solid #4a4d52; border-radius: 5px;"
      " padding: 5px 14px; }"
      "QPushButton#soundtrackButton:hover, QPushButton#settingsButton:hover,"
      " QPushButton#emptyImportPhotosButton:hover { background: #474b50; }"
      "QPushButton#soundtrackButton:pressed, QPushButton#settingsButton:pressed,"
      " QPushButton#emptyImportPhotosButton:pressed { background: #2c2e31; }"));
  // A click on these buttons leaves the keyboard where it was (the grid), as
  // buttons of this desktop's toolbars do; Tab still reaches them.
  for (QPushButton* b : {soundtrackButton_, settingsButton_, createButton_}) b->setFocusPolicy(Qt::TabFocus);
  row->addWidget(soundtrackButton_);
  row->addWidget(settingsButton_);
  row->addWidget(estimationField_, 1);
  row->addWidget(createButton_);
  column->addWidget(bar);

  window_->setMainContent(content);
  touchBarStrip_ = window_->touchBarStrip();

  connect(createButton_, &QPushButton::clicked, this, [this] { createVideo(); });
  connect(soundtrackButton_, &QPushButton::clicked, this,
          [this] { showSoundtrackPopover(soundtrackButton_); });
  connect(settingsButton_, &QPushButton::clicked, this,
          [this] { showVideoSettingsPopover(settingsButton_); });
  connect(emptyImportPhotosButton_, &QPushButton::clicked, this,
          [this] { showImportMenu(emptyImportPhotosButton_); });
}

void TalloryAppDelegate::awakeFromNib() {
  buildMainWindow();
  buildMainMenu();
  // A command picked in a menu of the bar: the bar gives the keyboard back to
  // the window's control as the menu closes, before the command runs. When
  // the command opens a chooser or a panel, the keyboard's one move is to it,
  // and a reader does not hear that control on the way; when it opens
  // nothing, the control is heard a moment later.
  for (QMenu* menu : window_->menuBar()->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToHide, this, [this] { platform::ui::dialogFollows(window_, 1); });
  _setupGrid();
  _updateWindowTitle();
  // Zoom: the stored value, clamped and written back.
  auto& defaults = platform::UserDefaults::standard();
  const double zoom =
      clampedZoomValue(defaults.value(QStringLiteral("imageBrowserZoomValue")).toDouble());
  setGridZoomValue(zoom);
  defaults.setValue(QStringLiteral("imageBrowserZoomValue"), zoom);
  deleteMenuItem_->setEnabled(false);
  _setupTouchBar();
  window_->_setToolbarDark(true);
  // Create is Ctrl+Return, in and out of full screen. The window owns the
  // shortcut (not the button), so it works while any child has focus. A plain
  // click: a button held down a moment for show would take the release of
  // Return as a second click where the desktop's keys press buttons with
  // Return (GNOME's), the keyboard on Create.
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, window_);
    shortcut->setObjectName(QStringLiteral("createShortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (createButton_->isEnabled()) createButton_->click();
    });
  }
  _updateProjectTitle();
}

// ---------------------------------------------------------------------------
// Launch

void TalloryAppDelegate::applicationDidFinishLaunching(const QVariantMap& launchUserInfo) {
  QVSCurrentDocument::createEmptyDocument();
  QVSCurrentDocument::currentDocument()->updateOriginalDocument();
  activateOrHideInterfaceElements();
  updateDocumentEditedFromProject();

  const QString videoPath = launchUserInfo.value(QStringLiteral("videoPath")).toString();
  if (launchUserInfo.contains(QStringLiteral("videoPath"))) {
    (void)QVSTalloryCommons::customSaveDirectory();
    if (videoPath.isEmpty() || !QFileInfo::exists(videoPath))
      platform::beep();
    else
      _showShareWindowForVideo(videoPath);
  }

  auto& defaults = platform::UserDefaults::standard();
  if (defaults.boolValue(QStringLiteral("showSplash"))) {
    defaults.setValue(QStringLiteral("showSplash"), false);
    defaults.sync();
    showQuickHelp();
  }

  if (!restoredLastOpenURL_.isEmpty()) {
    // The grid's state once the project is read (off the main thread).
    openSaveFileAtURL(restoredLastOpenURL_, [this] {
      platform::runAfterDelay(0.0125, [this] {
        restoredZoomValue_ = clampedZoomValue(restoredZoomValue_);
        setGridZoomValue(restoredZoomValue_);
        // Indexes beyond the photo count are dropped (a project changed since).
        const int count = numberOfItemsInImageBrowser();
        QVSIndexSet valid;
        for (int i : restoredIndexSet_)
          if (i >= 0 && i < count) valid << i;
        setGridSelectionIndexes(valid);
        scrollGridRectToVisible(restoredVisibleRect_);
      }, this);
    });
  }
}

void TalloryAppDelegate::launch(const platform::instance::Request& request) {
  restoreWindowState();
  // The window shows under the name of the project it is about to show (the
  // last one, reopened first, or the one handed to the launch): a reader hears
  // it so as it comes, not as "Untitled" renamed a moment later.
  projectOnItsWay_ = restoredLastOpenURL_.isEmpty() ? projectOfRequest(request) : restoredLastOpenURL_;
  _updateProjectTitle();
  // At a first launch the tour comes over the window at once and takes the
  // keyboard: the window shows without taking it first, so that a reader
  // hears the tour alone, and the window as the tour goes (the window would
  // otherwise be heard, and its grid as the files handed in arrive, before
  // the tour).
  if (projectOnItsWay_.isEmpty()) {
    const bool tourFollows = platform::UserDefaults::standard().boolValue(QStringLiteral("showSplash"));
    window_->setAttribute(Qt::WA_ShowWithoutActivating, tourFollows);
    window_->show();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
  } else {
    // A project on its way: the window comes once it is read, its grid
    // filled, rather than empty and filled a moment later (a reader would
    // hear Import Photos…, then the grid), and files handed over meanwhile
    // are not taken into the project it replaces under its name. The
    // reading runs off the UI thread; should it take long, or the project
    // not be opened after all, the window comes meanwhile.
    windowHeldBack_ = true;
    platform::runAfterDelay(kHeldBackLaunchSeconds, [this] { showHeldBackWindow(); }, this);
  }
  applicationDidFinishLaunching();
  handOnLaunchRequest(request);
}

void TalloryAppDelegate::showHeldBackWindow() {
  if (!windowHeldBack_) return;
  windowHeldBack_ = false;
  // Under the tour of a first launch, which keeps the keyboard. (The tour
  // made the window's native window already: Qt reads the attribute into it
  // only as it makes it, so the native window is told too.)
  const bool tourShown = splashCtr_ && splashCtr_->window()->isVisible();
  window_->setAttribute(Qt::WA_ShowWithoutActivating, tourShown);
  if (QWindow* handle = window_->windowHandle()) handle->setProperty("_q_showWithoutActivating", tourShown);
  window_->show();
  window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
  if (QWindow* handle = window_->windowHandle()) handle->setProperty("_q_showWithoutActivating", false);
  // The tour stays in front of the window that came after it.
  if (tourShown) splashCtr_->window()->raise();
}

// The launch's own files and addresses. The last project is reopened at
// launch off the UI thread, and the window is busy while it is read; the
// request the launch was given waits for that reading to end (a package given
// then replaces the project, photos given go into it) rather than being
// refused as busy. A second launch's request is still refused while the
// window is busy: only this one waits, and only for what the launch began.
void TalloryAppDelegate::handOnLaunchRequest(const platform::instance::Request& request) {
  if (request.files.isEmpty() && request.addresses.isEmpty()) return;
  if (!_isImportingOrCreating()) {
    openLaunchRequest(request);
    return;
  }
  auto waiting = std::make_shared<QMetaObject::Connection>();
  *waiting = connect(window_->accessoryStrip(), &platform::ui::AccessoryStrip::accessoriesChanged, this,
                     [this, request, waiting] {
                       if (_isImportingOrCreating()) return;
                       disconnect(*waiting);
                       // The reading's progress goes first; the project read becomes
                       // current in the same turn, so the request follows on the next.
                       platform::runAfterDelay(0, [this, request] { openLaunchRequest(request); }, this);
                     });
}

void TalloryAppDelegate::applicationDidBecomeActive() { ++g_photoImageVersion; }

void TalloryAppDelegate::windowDidEnterFullScreen() {
  createButton_->parentWidget()->update();
}

void TalloryAppDelegate::windowDidExitFullScreen() {
  createButton_->parentWidget()->update();
}

// ---------------------------------------------------------------------------
// Empty state, the line, the title

void TalloryAppDelegate::_showBrowser(bool show) {
  increaseMenuItem_->setEnabled(show);
  decreaseMenuItem_->setEnabled(show);
  sortMenuItem_->setEnabled(show);
  // The keyboard follows the content only when it was on the part that goes
  // (the grid, or Import Photos…) or nowhere in the window: a control of the
  // bottom bar keeps it (an alert's Remove and Save that empties part of the
  // grid leaves it where it was). The part that goes lets it go first: hidden
  // with the keyboard, it would hand it on to the next control in the chain,
  // which a reader would hear before the one that takes it (a reader is not
  // told of a control that lets the keyboard go).
  QWidget* const leaving = show ? emptyImportContainerView_ : gridContainer_;
  QWidget* const focus = window_->focusWidget();
  const bool follows = !focus || !focus->isVisible() || focus == leaving || leaving->isAncestorOf(focus);
  if (follows && focus && (focus == leaving || leaving->isAncestorOf(focus))) focus->clearFocus();
  if (show) {
    if (gridZoomValue() < 0.1) setGridZoomValue(0.1);
    contentStack_->setCurrentWidget(gridContainer_);
    if (follows && browserView_) browserView_->setFocus(Qt::OtherFocusReason);
    emptyImportPhotosButton_->setEnabled(false);
    emptyImportContainerView_->hide();
  } else {
    emptyImportPhotosButton_->setEnabled(true);
    contentStack_->setCurrentWidget(emptyImportContainerView_);
    emptyImportContainerView_->show();
    // As at start: Import Photos… is the window's first control.
    if (follows) emptyImportPhotosButton_->setFocus(Qt::OtherFocusReason);
  }
}

void TalloryAppDelegate::_updateWindowTitle() {
  const auto doc = QVSCurrentDocument::currentDocument();
  const qsizetype n = doc ? doc->photos().size() : 0;
  if (n == 0) {
    _setWindowTitle(tr_("NoPhotosSelected"));
    return;
  }
  const QString countText = QLocale().toString(qlonglong(n));
  // The UI thread opens no medium: a movie fitted to its music counts the
  // lengths measured off it, and the title is written again once they are.
  const QVSSoundtrack::MeasuredLengthsOnly measuredOnly;
  const double total = double(n) * doc->effectiveDurationPerPhoto();
  if (measuredOnly.missed()) {
    QPointer<TalloryAppDelegate> self(this);
    // (Measured meanwhile by another request: the lengths are known now.)
    if (!QVSSoundtrack::measureDurations(doc->soundtracks(), this, [self] {
          if (self) self->_updateWindowTitle();
        }))
      return _updateWindowTitle();
    _setWindowTitle(platform::localizedFormat(
        n == 1 ? QStringLiteral("NumberOfPhotosMeasuringSingle") : QStringLiteral("NumberOfPhotosMeasuring"),
        {countText}));
    return;
  }
  if (total >= 0.999999999999) {
    const QString durationText = QVSTalloryCommons::soundtrackDurationStringForTimeInterval(total);
    _setWindowTitle(platform::localizedFormat(
        n == 1 ? QStringLiteral("NumberOfPhotosSingle") : QStringLiteral("NumberOfPhotos"),
        {countText, durationText}));
  } else {
    _setWindowTitle(platform::localizedFormat(n == 1 ? QStringLiteral("NumberOfPhotos<1secsingular")
                                                     : QStringLiteral("NumberOfPhotos<1sec"),
                                              {countText}));
  }
}

void TalloryAppDelegate::_setWindowTitle(const QString& text) {
  if (estimationField_) estimationField_->setText(text);
}

void TalloryAppDelegate::_updateProjectTitle() {
  const auto doc = QVSCurrentDocument::currentDocument();
  QString name;
  if (!projectOnItsWay_.isEmpty())
    name = QFileInfo(projectOnItsWay_).completeBaseName();
  else if (doc && !doc->fileURL().isEmpty())
    name = QFileInfo(doc->fileURL()).completeBaseName();
  if (name.isEmpty()) name = tr_("UntitledProjectName");
  // "[*]" is where the edited mark shows.
  window_->setWindowTitle(name + QStringLiteral("[*]"));
}

bool TalloryAppDelegate::isDocumentEdited() const { return window_->isWindowModified(); }

void TalloryAppDelegate::setDocumentEdited(bool edited) {
  window_->setWindowModified(edited);
}

void TalloryAppDelegate::updateDocumentEditedFromProject() {
  const auto doc = QVSCurrentDocument::currentDocument();
  setDocumentEdited(doc && doc->documentChangedComparedToOriginal());
}

// ---------------------------------------------------------------------------
// Busy guard and refresh

bool TalloryAppDelegate::_isImporting() const {
  const QObject* first = window_->firstTitlebarAccessoryViewController();
  return first && first->inherits("QVSProgressTitlebarAccessoryViewController");
}

bool TalloryAppDelegate::_isCreating() const {
  const QObject* first = window_->firstTitlebarAccessoryViewController();
  return first && first->inherits("QVSCreationProgressTitlebarAccessoryViewController");
}

bool TalloryAppDelegate::_isImportingOrCreating() const { return _isImporting() || _isCreating(); }

void TalloryAppDelegate::activateOrHideInterfaceElements() {
  const auto doc = QVSCurrentDocument::currentDocument();
  const bool hasPhotos = doc && !doc->photos().isEmpty();
  // The grid holds the project's photos before it may take the keyboard:
  // the photo a reader hears as it does must not go with a reload after.
  reloadGrid();
  _showBrowser(hasPhotos);
  for (QAction* item : {increaseMenuItem_, decreaseMenuItem_, showSmallestMenuItem_,
                        showPortraitsMenuItem_, showLandscapesMenuItem_, sortMenuItem_,
                        sortTitleMenuItem_, sortRandomlyMenuItem_, sortColorMenuItem_})
    item->setEnabled(hasPhotos);
  createButton_->setEnabled(hasPhotos);
  _updateWindowTitle();
  _setupTooltipRects();
  const bool hasSelection = !gridSelectionIndexes().isEmpty();
  deleteMenuItem_->setEnabled(hasSelection);
  editPhotosMenuItem_->setEnabled(hasSelection);
  _updateProjectTitle();
  _updateTouchBar();
}
