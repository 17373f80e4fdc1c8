#include "import/QVSImportContainerWindowController.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/TalloryAppDelegate.h"
#include "import/QVSImportContainerIcons.h"
#include "import/QVSInstagramImportViewController.h"
#include "import/QVSflickrImportViewController.h"
#include "platform/defaults/own_file.h"
#include "platform/log/log.h"
#include "platform/net/http_client.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/touch_bar_strip.h"

using platform::ui::CustomTouchBarItem;
using platform::ui::Scrubber;
using platform::ui::SegmentedControl;
using platform::ui::TouchBar;
using platform::ui::TouchBarButton;
using platform::ui::TouchBarItem;

namespace {

QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

constexpr int kSwitcherWidth = 64;
constexpr int kSourceButtonSide = 44;
constexpr int kIndicatorSize = 12;
constexpr double kDoneDelay = 0.5;
constexpr double kFirstResponderDelay = 0.2;

// The panel window: moves when dragged by its background, tells its
// controller when it closes.
class ImportContainerWindow : public QWidget {
 public:
  explicit ImportContainerWindow(QVSImportContainerWindowController* controller)
      : QWidget(nullptr, Qt::Window), controller_(controller) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (event->isAccepted() && controller_) controller_->windowWillClose();
  }
  // Escape that no control took closes the panel, as its close button does.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      event->accept();
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  // Presses that no control took land here: the background moves the window.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
      event->accept();
      return;
    }
    QWidget::mousePressEvent(event);
  }

 private:
  QPointer<QVSImportContainerWindowController> controller_;
};

// The bars above and below the source view: one flat colour each, of the
// theme's palette (light or dark).
class BarView : public QWidget {
 public:
  BarView(QPalette::ColorRole role, QWidget* parent) : QWidget(parent), role_(role) {
    setAttribute(Qt::WA_StyledBackground, false);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.fillRect(rect(), palette().color(role_));
  }

 private:
  QPalette::ColorRole role_;
};

// The switcher column: keeps the marker beside the active button when the
// column is laid out again.
class SwitcherColumn : public QWidget {
 public:
  explicit SwitcherColumn(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }
  std::function<void()> onResize;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The theme's colours: a dark theme gets a dark column.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(width() - 1, 0, width() - 1, height());
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onResize) onResize();
  }
};

// What the panel shows for a source whose view this build does not have.
class PlaceholderSource : public QVSImportSource {
 public:
  PlaceholderSource(const QString& text, QWidget* parent) : QVSImportSource(parent) {
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  void start() override {}
  void reload() override {}
  void reauthorize() override {}
  void detachClient() override {}
  QList<QVSImportRequestItem> selectedURLs() const override { return {}; }
  std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const override { return std::nullopt; }
  void allURLsForClickedRow(GroupItemsCompletion completion) override {
    QTimer::singleShot(0, this, [completion] { completion({}); });
  }
  State state() const override { return State::Idle; }
  int numberOfItemsForScrubber(Scrubber*) override { return 0; }
  QWidget* scrubberViewForItemAtIndex(Scrubber*, int) override { return nullptr; }
};

// What a screen reader calls the popup and the strip's list of groups: a
// Flickr account's albums, or Instagram's groups.
QString groupsName(unsigned selection) {
  return tr_(selection == QVSImportContainerWindowController::Instagram ? "InstagramTagsPopupMenuTitle"
                                                                         : "FlickrAlbumsPopupMenuTitle");
}

QToolButton* sourceButton(const QIcon& icon, const QString& name, const QString& toolTip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setIconSize(QSize(28, 28));
  button->setFixedSize(kSourceButtonSide, kSourceButtonSide);
  button->setAutoRaise(true);
  button->setCheckable(true);
  // The icon says which service it is; a screen reader hears the same.
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  return button;
}

}  // namespace

QVSImportContainerWindowController::QVSImportContainerWindowController(QVSImportContainerWindowDelegate* delegate,
                                                                       QObject* parent)
    : QObject(parent), delegate_(delegate) {
  factories_[Flickr] = [](QWidget* parent) -> QVSImportSource* { return new QVSflickrImportViewController(parent); };
  factories_[Instagram] = [](QWidget* parent) -> QVSImportSource* {
    return new QVSInstagramImportViewController(nullptr, parent);
  };
  abortRequestsWhenQuitting();
}

void QVSImportContainerWindowController::abortRequestsWhenQuitting() {
  // The sources' requests run on workers that the application waits for as
  // it ends: one still waiting for an answer (Flickr's album list, a page, a
  // preview, also of a panel closed since) would keep the process alive,
  // without a window, until the service answered or the time-out came.
  // Quitting ends them all at once instead.
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                   [] { platform::net::abortAllRequests(); });
}

QVSImportContainerWindowController::~QVSImportContainerWindowController() {
  closing_ = true;
  detachSource();
  // The strip borrows the bar's views: let it go before the bar.
  if (strip_) strip_->setTouchBar(nullptr);
  delete window_;
  delete touchBar_;
}

void QVSImportContainerWindowController::setSourceFactory(unsigned selection, QVSImportSourceFactory factory) {
  if (selection <= Instagram) factories_[selection] = std::move(factory);
}

// ---------------------------------------------------------------------------
// The window

void QVSImportContainerWindowController::loadWindow() {
  if (window_) return;
  auto* window = new ImportContainerWindow(this);
  window_ = window;
  window->setObjectName(kWindowIdentifier);
  window->setWindowTitle(tr_("ImportPanelTitle"));
  window->setWindowIcon(QVSImportContainerIcons::flickrIcon());
  window->resize(760, 560);

  auto* row = new QHBoxLayout(window);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The source switcher.
  auto* switcher = new SwitcherColumn(window);
  switcher_ = switcher;
  switcher->setObjectName(QStringLiteral("sourceSwitcher"));
  switcher->setFixedWidth(kSwitcherWidth);
  auto* buttons = new QVBoxLayout(switcher);
  buttons->setContentsMargins(10, 56, 10, 10);
  buttons->setSpacing(12);
  flickrButton_ = sourceButton(QVSImportContainerIcons::flickrIcon(), QStringLiteral("flickrButton"),
                               tr_("ImportPanelFlickr"), switcher);
  instagramButton_ = sourceButton(QVSImportContainerIcons::instagramIcon(), QStringLiteral("instagramButton"),
                                  tr_("ImportPanelInstagram"), switcher);
  buttons->addWidget(flickrButton_, 0, Qt::AlignHCenter);
  buttons->addWidget(instagramButton_, 0, Qt::AlignHCenter);
  buttons->addStretch(1);
  selectionIndicator_ = new QLabel(switcher);
  selectionIndicator_->setObjectName(QStringLiteral("selectionIndicatorImageView"));
  selectionIndicator_->setPixmap(QVSImportContainerIcons::selectionIndicator(kIndicatorSize));
  selectionIndicator_->setFixedSize(kIndicatorSize, kIndicatorSize);
  selectionIndicator_->hide();  // until a source is shown
  switcher->onResize = [this] { moveSelectionIndicator(false); };
  row->addWidget(switcher);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row->addLayout(column, 1);

  // The top bar: the shared popup button and the hamburger menu.
  auto* topBar = new BarView(QPalette::Window, window);
  topBar->setObjectName(QStringLiteral("topBar"));
  auto* topRow = new QHBoxLayout(topBar);
  topRow->setContentsMargins(12, 8, 8, 8);
  tagsAndAlbumsPopupButton_ = new QComboBox(topBar);
  tagsAndAlbumsPopupButton_->setObjectName(QStringLiteral("tagsAndAlbumsPopupButton"));
  tagsAndAlbumsPopupButton_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  tagsAndAlbumsPopupButton_->setMinimumWidth(220);
  tagsAndAlbumsPopupButton_->setModel(new QStandardItemModel(tagsAndAlbumsPopupButton_));
  tagsAndAlbumsPopupButton_->setAccessibleName(groupsName(Flickr));
  tagsAndAlbumsPopupButton_->setAccessibleDescription(groupsName(Flickr));
  topRow->addWidget(tagsAndAlbumsPopupButton_);
  topRow->addStretch(1);
  hamburgerButton_ = new QToolButton(topBar);
  hamburgerButton_->setObjectName(QStringLiteral("hamburgerButton"));
  hamburgerButton_->setIcon(QVSImportContainerIcons::hamburgerIcon());
  hamburgerButton_->setIconSize(QSize(20, 20));
  hamburgerButton_->setAutoRaise(true);
  hamburgerButton_->setToolTip(tr_("ImportPanelMenuToolTip"));
  hamburgerButton_->setAccessibleName(tr_("ImportPanelMenuToolTip"));
  topRow->addWidget(hamburgerButton_);
  column->addWidget(topBar);

  // The hamburger menu.
  hamburgerMenu_ = new QMenu(window);
  hamburgerMenu_->setObjectName(QStringLiteral("hamburgerMenu"));
  importMenuItem_ = hamburgerMenu_->addAction(tr_("ImportPanelImportMenuItem"));
  importMenuItem_->setObjectName(QStringLiteral("importMenuItem"));
  importMenuItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  importAllMenuItem_ = hamburgerMenu_->addAction(tr_("ImportPanelImportAllMenuItem"));
  importAllMenuItem_->setObjectName(QStringLiteral("importAllMenuItem"));
  hamburgerMenu_->addSeparator();
  QAction* reloadItem = hamburgerMenu_->addAction(tr_("ImportPanelReloadMenuItem"));
  reloadItem->setObjectName(QStringLiteral("reloadMenuItem"));
  reloadItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  QAction* accountItem = hamburgerMenu_->addAction(tr_("ImportPanelChangeAccountMenuItem"));
  accountItem->setObjectName(QStringLiteral("changeAccountMenuItem"));
  // Shortcuts work from the whole panel, not only while the menu is open.
  window->addActions({importMenuItem_, importAllMenuItem_, reloadItem, accountItem});
  for (QAction* item : {importMenuItem_, importAllMenuItem_, reloadItem, accountItem})
    item->setShortcutContext(Qt::WindowShortcut);
  connect(importMenuItem_, &QAction::triggered, this, [this] {
    if (importEnabled_) import();
  });
  connect(importAllMenuItem_, &QAction::triggered, this, [this] {
    if (importEnabled_) importAll();
  });
  connect(reloadItem, &QAction::triggered, this, &QVSImportContainerWindowController::reload);
  connect(accountItem, &QAction::triggered, this, &QVSImportContainerWindowController::changeAccount);
  connect(hamburgerButton_, &QToolButton::clicked, this, &QVSImportContainerWindowController::showHamburgerMenu);

  // The source view's place.
  containerView_ = new QWidget(window);
  containerView_->setObjectName(QStringLiteral("containerView"));
  auto* holder = new QVBoxLayout(containerView_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(containerView_, 1);

  // The bottom bar: the panel's touch bar.
  auto* bottomBar = new BarView(QPalette::Base, window);
  bottomBar->setObjectName(QStringLiteral("bottomBar"));
  auto* bottomRow = new QHBoxLayout(bottomBar);
  bottomRow->setContentsMargins(0, 0, 0, 0);
  strip_ = new platform::ui::TouchBarStrip(bottomBar);
  bottomRow->addWidget(strip_);
  column->addWidget(bottomBar);
  strip_->setTouchBar(touchBar());

  connect(flickrButton_, &QToolButton::clicked, this, [this] {
    switchToFlickr();
    flickrButton_->setChecked(currentSourceSelection_ == Flickr);
  });
  connect(instagramButton_, &QToolButton::clicked, this, [this] {
    switchToInstagram();
    instagramButton_->setChecked(currentSourceSelection_ == Instagram);
  });
  enableImportButton(false);
}

// ---------------------------------------------------------------------------
// Restoration

QString QVSImportContainerWindowController::restorationStateFile() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/state");
  return base + QStringLiteral("/vimmerly/import-panel-state.json");
}

QVSImportContainerWindowController* QVSImportContainerWindowController::restoreWindowWithIdentifier(
    const QString& identifier, QVSImportContainerWindowDelegate* delegate,
    const std::function<void(QVSImportContainerWindowController*)>& keep) {
  if (identifier != kWindowIdentifier) return nullptr;
  auto* panel = new QVSImportContainerWindowController(delegate);
  if (keep) keep(panel);
  panel->loadWindow();
  return panel;
}

QVSImportContainerWindowController* QVSImportContainerWindowController::restoreSavedPanel(TalloryAppDelegate* app) {
  if (!app) return nullptr;
  const QString path = restorationStateFile();
  if (!QFileInfo::exists(path)) return nullptr;
  // A state file is a few bytes; anything large is not ours. One that is no
  // regular file (a pipe, a link to a device) is set aside and logged.
  platform::Error error;
  const std::optional<QByteArray> bytes = platform::readOwnFile(path, 64 * 1024, &error);
  if (!bytes) {
    QVS_LOG(QStringLiteral("import panel state not read: %1").arg(error.text()));
    return nullptr;
  }
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject()) {
    QVS_LOG(QStringLiteral("import panel state is damaged: %1").arg(path));
    return nullptr;
  }
  const QJsonObject root = document.object();
  QVSImportContainerWindowController* panel = nullptr;
  for (auto it = root.begin(); it != root.end() && !panel; ++it) {
    panel = restoreWindowWithIdentifier(it.key(), app, [app](QVSImportContainerWindowController* p) {
      p->setParent(app);
      app->setImportCtr(p);
    });
    if (panel) panel->windowDidDecodeRestorableState(it.value().toObject().toVariantMap());
  }
  if (panel) panel->window()->show();
  return panel;
}

QVariantMap QVSImportContainerWindowController::windowWillEncodeRestorableState() const {
  return {{kSourceSelectionKey, currentSourceSelection_}};
}

void QVSImportContainerWindowController::windowDidDecodeRestorableState(const QVariantMap& state) {
  bool ok = false;
  const qulonglong selection = state.value(kSourceSelectionKey).toULongLong(&ok);
  if (!ok || selection == Flickr || selection == NoSource)
    switchToFlickr();
  else
    switchToInstagram();
}

void QVSImportContainerWindowController::saveRestorableState() const {
  const QString path = restorationStateFile();
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
  QJsonObject root;
  root.insert(kWindowIdentifier, QJsonObject::fromVariantMap(windowWillEncodeRestorableState()));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return;
  }
  file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
  if (!file.commit()) QVS_LOG(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

// ---------------------------------------------------------------------------
// Sources

void QVSImportContainerWindowController::switchToFlickr() { showSource(Flickr); }
void QVSImportContainerWindowController::switchToInstagram() { showSource(Instagram); }

void QVSImportContainerWindowController::showSource(unsigned selection) {
  loadWindow();
  if (currentSourceSelection_ == selection) return;

  // The popup belongs to the source that fills it.
  tagsAndAlbumsPopupButton_->disconnect();
  tagsAndAlbumsPopupButton_->clear();

  if (auto* item = touchBar()->itemForIdentifier(kSegmentedItem))
    if (auto* control = qobject_cast<SegmentedControl*>(item->view()))
      control->setSelectedSegment(selection == Flickr ? 0 : 1);
  flickrButton_->setChecked(selection == Flickr);
  instagramButton_->setChecked(selection == Instagram);
  // The popup and the strip's list hold this source's groups: they are
  // named for them. (Qt on Linux reads a popup that holds items by its
  // current item: the description tells what it chooses.)
  tagsAndAlbumsPopupButton_->setAccessibleName(groupsName(selection));
  tagsAndAlbumsPopupButton_->setAccessibleDescription(groupsName(selection));
  if (Scrubber* scrubber = albumsScrubber()) scrubber->setAccessibleName(groupsName(selection));

  const bool animate = window_->isVisible() && selectionIndicator_->isVisible();
  currentSourceSelection_ = selection;
  moveSelectionIndicator(animate);

  enableImportButton(false);
  detachSource();

  QVSImportSource* source = factories_[selection] ? factories_[selection](containerView_) : nullptr;
  if (!source) source = new PlaceholderSource(QString(), containerView_);
  source_ = source;
  // The source view itself takes the keyboard while it has nothing else to
  // give it (loading): a screen reader then hears the source's name.
  source->setAccessibleName(tr_(selection == Flickr ? "ImportPanelFlickr" : "ImportPanelInstagram"));
  source->setDelegate(this);
  // A source that leaves its photos (an error, a sign-in, loading again)
  // takes the Import commands with them until a group is chosen again.
  connect(source, &QVSImportSource::stateChanged, this, [this, source] {
    if (source == source_ && source->state() != QVSImportSource::State::Photos) enableImportButton(false);
  });
  containerView_->layout()->addWidget(source);
  source->show();
  source->start();
  QPointer<QVSImportSource> guard(source);
  platform::runAfterDelay(
      kFirstResponderDelay,
      [guard] {
        if (guard) guard->setFocus(Qt::OtherFocusReason);
      },
      source);

  if (Scrubber* scrubber = albumsScrubber()) {
    scrubber->setDataSource(source);
    scrubber->setDelegate(source);
    scrubber->reloadData();
  }
  saveRestorableState();
}

void QVSImportContainerWindowController::detachSource() {
  if (!source_) return;
  QVSImportSource* old = source_;
  source_ = nullptr;
  if (touchBar_) {
    if (auto* item = touchBar_->itemForIdentifier(kAlbumsItem))
      if (auto* scrubber = qobject_cast<Scrubber*>(item->view())) {
        scrubber->setDataSource(nullptr);
        scrubber->setDelegate(nullptr);
        if (!closing_) scrubber->reloadData();
      }
  }
  old->detachClient();
  old->setDelegate(nullptr);
  old->hide();
  if (closing_) {
    delete old;
    return;
  }
  // The source may be inside one of its own calls (a menu, a button): it goes
  // when the event loop comes back.
  old->setParent(nullptr);
  old->deleteLater();
}

void QVSImportContainerWindowController::moveSelectionIndicator(bool animated) {
  if (!selectionIndicator_ || currentSourceSelection_ > Instagram) return;
  QToolButton* button = currentSourceSelection_ == Flickr ? flickrButton_ : instagramButton_;
  // Lay the column out first so the buttons stand where they will be shown.
  if (switcher_->layout()) switcher_->layout()->activate();
  const QPoint target(switcher_->width() - kIndicatorSize,
                      button->geometry().center().y() - kIndicatorSize / 2);
  selectionIndicator_->show();
  selectionIndicator_->raise();
  if (!animated) {
    selectionIndicator_->move(target);
    return;
  }
  platform::ui::AnimationGroup::run(selectionIndicator_, platform::ui::AnimationGroup::kDefaultDuration,
                                    platform::ui::TimingFunction::easeOut(),
                                    [this, target](platform::ui::AnimationGroup& g) {
                                      g.animate(selectionIndicator_, "pos", target);
                                    });
}

// ---------------------------------------------------------------------------
// Commands

void QVSImportContainerWindowController::showHamburgerMenu() {
  if (!hamburgerMenu_ || !hamburgerButton_) return;
  // Just below the button, a little to its left.
  hamburgerMenu_->popup(hamburgerButton_->mapToGlobal(QPoint(-5, hamburgerButton_->height() + 2)));
}

void QVSImportContainerWindowController::reload() {
  enableImportButton(false);
  if (source_) source_->reload();
}

void QVSImportContainerWindowController::changeAccount() {
  enableImportButton(false);
  if (source_) source_->reauthorize();
}

void QVSImportContainerWindowController::enableImportButton(bool enable) {
  importEnabled_ = enable;
  if (importMenuItem_) importMenuItem_->setEnabled(enable);
  if (importAllMenuItem_) importAllMenuItem_->setEnabled(enable);
  // The import button does what the menu's Import does, so it is there when
  // that is.
  if (touchBar_)
    if (auto* item = touchBar_->itemForIdentifier(kImportItem))
      if (QWidget* button = item->view()) button->setEnabled(enable);
}

bool QVSImportContainerWindowController::sourceShowsPhotos() const {
  return source_ && source_->state() == QVSImportSource::State::Photos;
}

void QVSImportContainerWindowController::handOver(const QList<QVSImportRequestItem>& items) {
  if (delegate_ && delegate_->implementsImportContainerWantsToImportPhotos()) delegate_->importContainer(this, items);
}

void QVSImportContainerWindowController::import() {
  // Only photos the user sees: never from behind a sign-in or error view.
  if (!sourceShowsPhotos()) return;
  const QList<QVSImportRequestItem> selected = source_->selectedURLs();
  if (!selected.isEmpty()) {
    handOver(selected);
    return;
  }
  const std::optional<QList<QVSImportRequestItem>> group = source_->allURLsForTagSelection();
  const bool flickr = currentSourceSelection_ == Flickr;
  using platform::ui::Alert;
  if (group && !group->isEmpty()) {
    Alert* alert = Alert::alertWithStyle(
        Alert::Style::Warning, tr_(flickr ? "ImportRowSelectedFlickr" : "ImportRowSelectedInstagram"),
        tr_("ImportAllButton"), tr_("Cancel"), QString(),
        tr_(flickr ? "ImportRowSelectedFlickrMsg" : "ImportRowSelectedInstagramMsg"));
    alert->setObjectName(QStringLiteral("importAllAlert"));
    const QList<QVSImportRequestItem> items = *group;
    QPointer<QVSImportContainerWindowController> guard(this);
    alert->beginSheetModalForWindow(window_, [guard, items](int response) {
      if (guard && response == Alert::kFirstButtonResponse) guard->handOver(items);
    });
    return;
  }
  // A chosen album that holds no photos is not "nothing chosen".
  const bool emptyAlbum = flickr && source_->hasChosenGroup();
  Alert* alert = Alert::alertWithStyle(Alert::Style::Warning, tr_(emptyAlbum ? "ImportEmptyAlbum" : "ImportNothingSelected"),
                                       tr_("OK"), QString(), QString(),
                                       tr_(emptyAlbum ? "ImportEmptyAlbumMsg" : "ImportNothingSelectedMsg"));
  alert->setObjectName(emptyAlbum ? QStringLiteral("importEmptyAlbumAlert") : QStringLiteral("importNothingSelectedAlert"));
  alert->beginSheetModalForWindow(window_, [](int) {});
}

void QVSImportContainerWindowController::importAll() {
  if (!sourceShowsPhotos()) return;
  // The source reads the whole group in the background; a group that could
  // not be read whole is not imported (the source shows its error view).
  QPointer<QVSImportContainerWindowController> guard(this);
  source_->allURLsForClickedRow([guard](const QVSImportSource::GroupItems& result) {
    if (!guard || !result.complete) return;
    guard->handOver(result.items);
  });
}

// ---------------------------------------------------------------------------
// What the source views ask of the panel

QComboBox* QVSImportContainerWindowController::popupButtonForImportAlbums(QVSImportSource*) {
  loadWindow();
  return tagsAndAlbumsPopupButton_;
}

Scrubber* QVSImportContainerWindowController::albumsScrubber() {
  if (auto* item = touchBar()->itemForIdentifier(kAlbumsItem)) return qobject_cast<Scrubber*>(item->view());
  return nullptr;
}

// ---------------------------------------------------------------------------
// Touch bar

TouchBar* QVSImportContainerWindowController::touchBar() {
  if (!touchBar_) {
    auto* bar = new TouchBar(this);
    bar->setDelegate(this);
    bar->setDefaultItemIdentifiers({kSegmentedItem, platform::ui::kTouchBarFlexibleSpace, kAlbumsItem,
                                    platform::ui::kTouchBarFlexibleSpace, kReloadItem,
                                    platform::ui::kTouchBarFixedSpaceSmall, kImportItem});
    touchBar_ = bar;
  }
  return touchBar_;
}

TouchBarItem* QVSImportContainerWindowController::makeItemForIdentifier(TouchBar*, const QString& identifier) {
  const QSize iconSize(20, 20);
  if (identifier == kSegmentedItem) {
    auto* item = new CustomTouchBarItem(identifier);
    auto* control = new SegmentedControl;
    control->setTracking(SegmentedControl::Tracking::SelectOne);
    control->addSegment(QString(), QVSImportContainerIcons::flickrIcon());
    control->addSegment(QString(), QVSImportContainerIcons::instagramIcon());
    control->setImage(0, QVSImportContainerIcons::flickrIcon(), iconSize);
    control->setImage(1, QVSImportContainerIcons::instagramIcon(), iconSize);
    control->button(0)->setToolTip(tr_("ImportPanelFlickr"));
    control->button(1)->setToolTip(tr_("ImportPanelInstagram"));
    control->button(0)->setAccessibleName(tr_("ImportPanelFlickr"));
    control->button(1)->setAccessibleName(tr_("ImportPanelInstagram"));
    if (currentSourceSelection_ <= Instagram) control->setSelectedSegment(int(currentSourceSelection_));
    QPointer<QVSImportContainerWindowController> guard(this);
    control->setAction([guard](SegmentedControl* sender) {
      if (guard) guard->tbFlickrOrInstagramSwitch(sender);
    });
    item->setView(control);
    return item;
  }
  if (identifier == kAlbumsItem) {
    auto* item = new CustomTouchBarItem(identifier);
    auto* scrubber = new Scrubber;
    scrubber->setMode(Scrubber::Mode::Free);
    scrubber->setItemAlignment(Scrubber::Alignment::Center);
    scrubber->setContinuous(false);
    scrubber->setShowsSelectionOutline(true);
    scrubber->setShowsAdditionalContentIndicators(true);
    scrubber->setSelectedIndex(-1);
    scrubber->setMinimumWidth(240);
    scrubber->setAccessibleName(groupsName(currentSourceSelection_));
    if (source_) {
      scrubber->setDataSource(source_);
      scrubber->setDelegate(source_);
    }
    item->setView(scrubber);
    return item;
  }
  QPointer<QVSImportContainerWindowController> guard(this);
  auto button = [&](const QIcon& icon, const QString& toolTip, std::function<void()> action) {
    auto* item = new CustomTouchBarItem(identifier);
    auto* b = TouchBarButton::create(QString(), icon, std::move(action));
    b->setIconSize(iconSize);
    b->setToolTip(toolTip);
    b->setAccessibleName(toolTip);
    item->setView(b);
    return item;
  };
  if (identifier == kReloadItem)
    return button(QVSImportContainerIcons::reloadIcon(), tr_("ImportPanelReloadMenuItem"), [guard] {
      if (guard) guard->reload();
    });
  if (identifier == kImportItem) {
    auto* item = button(QVSImportContainerIcons::importIcon(), tr_("ImportPanelImportMenuItem"), [guard] {
      if (guard && guard->importEnabled_) guard->import();
    });
    item->view()->setEnabled(importEnabled_);
    return item;
  }
  if (identifier == kFlickrItem || identifier == kInstagramItem) {
    const bool flickr = identifier == kFlickrItem;
    auto* item = button(flickr ? QVSImportContainerIcons::flickrIcon() : QVSImportContainerIcons::instagramIcon(),
                        tr_(flickr ? "ImportPanelFlickr" : "ImportPanelInstagram"), [guard, flickr] {
                          if (!guard) return;
                          if (flickr)
                            guard->switchToFlickr();
                          else
                            guard->switchToInstagram();
                        });
    if (auto* b = qobject_cast<TouchBarButton*>(item->view())) b->setOnOff(true);
    return item;
  }
  return nullptr;
}

void QVSImportContainerWindowController::tbFlickrOrInstagramSwitch(SegmentedControl* sender) {
  if (!sender) return;
  if (sender->selectedSegment() == 0)
    switchToFlickr();
  else if (sender->selectedSegment() == 1)
    switchToInstagram();
}

// ---------------------------------------------------------------------------
// Closing

void QVSImportContainerWindowController::windowWillClose() {
  // Closed by the user: the panel does not come back at the next launch.
  QFile::remove(restorationStateFile());
  platform::runAfterDelay(
      kDoneDelay,
      [this] {
        if (delegate_ && delegate_->implementsImportContainerIsDone()) delegate_->importContainerIsDone(this);
      },
      this);
}
