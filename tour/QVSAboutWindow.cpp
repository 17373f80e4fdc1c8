#include "tour/QVSAboutWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/geometry/flipped_rect.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/callback_action.h"
#include "platform/ui/focus_ring.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "platform/ui/window_accessibility.h"
#include "platform/ui/window_keys.h"
#include "tour/QVSDefaultHandlerIcon.h"
#include "tour/QVSTextViewLinks.h"
#include "tour/QVSTourArt.h"

namespace {

// Table that text(), optionalText() and the localizedFormat calls read from; the window title and
// the alert strings use the default table instead.
const QString kTable = QStringLiteral("QVSAboutWindowStrings");

// The maker's channels.
const QString kSupportMail = QStringLiteral("support@quorvale.com");
const QString kWebsite = QStringLiteral("https://www.quorvale.com/");
const QString kPrivacyPolicy = QStringLiteral("https://www.quorvale.com/privacypolicy/");
const QString kTwitterHandle = QStringLiteral("quorvale");
const QString kTwitterProfile = QStringLiteral("https://twitter.com/%1");
const QString kFacebookPage = QStringLiteral("https://www.facebook.com/quorvale");
const QString kBlog = QStringLiteral("https://www.quorvale.com/blog/");

const QString kIdPrefix = QStringLiteral("Quorvale.Vimmerly.AboutWindow.");

// Shorthand for a lookup in kTable; per optionalText below, a missing entry comes back as the key
// itself.
QString text(const QString& key) { return platform::localizedString(key, kTable); }

// A table entry that may be left out: absent when the lookup gives the key.
QString optionalText(const QString& key) {
  // Example: with no "MacAppStoreURL" entry the lookup returns "MacAppStoreURL", which equals the
  // key, so the caller gets an empty string and skips the item.
  const QString value = text(key);
  return value == key ? QString() : value;
}

// Process-wide handler for the menu's Quick Tour item; empty until setQuickHelpHandler, and the
// item then does nothing.
std::function<void()>& quickHelpHandler() {
  static std::function<void()> handler;
  return handler;
}

// Process-wide replacement for QDesktopServices::openUrl; when empty, openExternalUrl falls back
// to the desktop.
QVSAboutWindow::UrlOpener& urlOpener() {
  static QVSAboutWindow::UrlOpener opener;
  return opener;
}

// The window's purple.
const QColor kBackgroundColor(91, 54, 114);

// The credits' links: white, dimmer than the text around them but readable
// on the window's purple (5:1).
const QColor kLinkColor(255, 255, 255, 168);

// Folders set by setResourceDirectories; a non-empty list replaces the defaults entirely rather
// than adding to them.
QStringList& resourceDirs() {
  static QStringList dirs;
  return dirs;
}

// ../share/vimmerly next to the executable's folder: the installed files,
// and in the build tree the copy the build puts there (no path of the
// machine that built us is kept in the program); then vimmerly/ in the data
// folders, where a per-user install with its own XDG_DATA_HOME puts them.
QStringList defaultResourceDirs() {
  // Relative to the running executable, so the same lookup works installed and in the build tree.
  const QString appDir = QCoreApplication::applicationDirPath();
  return QStringList{QDir(appDir).absoluteFilePath(QStringLiteral("../share/vimmerly"))} +
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("vimmerly"),
                                   QStandardPaths::LocateDirectory);
}

// The build: the day this file was compiled, yyyymmdd.
QString buildString() {
  // __DATE__ pads a one-digit day with a space; simplified() collapses that double space so "MMM d
  // yyyy" matches, and the C locale keeps the English month names parseable whatever the user's
  // locale is.
  const QDate d = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
  // An unparsable date gives an empty build string rather than a wrong one.
  return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
}

// Top-level widget (Qt::Window even when given a parent) that paints its whole area in one colour,
// used as the About window itself.
class ColoredBackground : public QWidget {
 public:
  explicit ColoredBackground(QColor color, QWidget* parent = nullptr)
      : QWidget(parent, Qt::Window), color_(color) {}

 protected:
  // Fills the full rect on every paint, so children with transparent backgrounds show the purple
  // through them.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color_);
  }

 private:
  QColor color_;
};

// Thin horizontal rule between the header and the credits.
class SeparatorLine : public QWidget {
 public:
  // Fixed 9 px tall so the 1 px line gets 4 px of padding above and below.
  explicit SeparatorLine(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(9); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // With height 9, y = 9/2.0 - 0.5 = 4.0, so the line covers rows 4 to 5, exactly centred; white
    // at alpha 90 keeps it faint on the purple.
    p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), QColor(255, 255, 255, 90));
  }
};

}  // namespace

// Parented to the application object, so it is destroyed with it if the post routine has not
// already deleted it.
QVSAboutWindow::QVSAboutWindow() : QObject(qApp) {}

// The window has no parent, so the controller owns it and must delete it; QPointer gives null if
// it is already gone.
QVSAboutWindow::~QVSAboutWindow() { delete window_.data(); }

namespace {
// QPointer clears itself when the controller is deleted, so sharedWindow() builds a fresh one
// after releaseSharedWindow.
QPointer<QVSAboutWindow>& sharedSlot() {
  static QPointer<QVSAboutWindow> shared;
  return shared;
}
}  // namespace

// The window's widgets must go while the application object is whole: as a
// child of the application the controller would only be deleted by
// ~QCoreApplication, after ~QApplication has torn down the palette and the
// style that a widget's destruction still reads. Post routines run first
// thing in ~QApplication.
void QVSAboutWindow::releaseSharedWindow() { delete sharedSlot().data(); }

// Lazily creates the single controller; the post routine is registered each time a new one is
// made.
QVSAboutWindow* QVSAboutWindow::sharedWindow() {
  QPointer<QVSAboutWindow>& shared = sharedSlot();
  if (!shared) {
    shared = new QVSAboutWindow;
    qAddPostRoutine(releaseSharedWindow);
  }
  return shared;
}

void QVSAboutWindow::setQuickHelpHandler(std::function<void()> handler) {
  quickHelpHandler() = std::move(handler);
}

void QVSAboutWindow::setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

void QVSAboutWindow::setResourceDirectories(const QStringList& dirs) { resourceDirs() = dirs; }

// Returns the absolute path of the acknowledgements file, or an empty string when the table names
// none or no folder holds a readable regular file of that name.
QString QVSAboutWindow::acknowledgementsPath() {
  const QString name = text(QStringLiteral("QVSAcknowledgementsFile"));
  // An empty name or the key itself means the table has no entry.
  if (name.isEmpty() || name == QStringLiteral("QVSAcknowledgementsFile")) return {};
  // A bare file name only: the table must not steer us out of our folders.
  if (name.contains(QLatin1Char('/')) || name == QStringLiteral("..")) return {};
  // Folders are tried in order and the first hit wins, e.g. the share folder beside the executable
  // before the XDG data folders.
  const QStringList dirs = resourceDirs().isEmpty() ? defaultResourceDirs() : resourceDirs();
  for (const QString& dir : dirs) {
    const QFileInfo info(QDir(dir).absoluteFilePath(name));
    if (info.isFile() && info.isReadable()) return info.absoluteFilePath();
  }
  return {};
}

// Builds a mailto URL whose subject names the application; an empty name gives the subject
// "Support".
QUrl QVSAboutWindow::supportMailUrl(const QString& appName) {
  const QString subject = appName.isEmpty() ? QStringLiteral("Support")
                                            : appName + QStringLiteral(" for Linux Support");
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(kSupportMail);
  // The subject is percent-encoded here, e.g. "Editor for Linux Support" becomes
  // "Editor%20for%20Linux%20Support", and StrictMode keeps QUrl from re-encoding it.
  url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)),
               QUrl::StrictMode);
  return url;
}

// Centres horizontally and places the window above the vertical middle: three quarters of the
// spare height goes below it.
QPoint QVSAboutWindow::centeredOrigin(const QRect& visibleArea, const QSize& windowSize) {
  const int x = visibleArea.x() + (visibleArea.width() - windowSize.width()) / 2;
  // Example: area 1920x1080 and window 440x470 give x = (1920 - 440) / 2 = 740 and fromBottom =
  // 610 * 3 / 4 = 457 with integer division.
  const int fromBottom = (visibleArea.height() - windowSize.height()) * 3 / 4;
  // Measured from the bottom of the area; turned into Qt's top-left origin.
  const QRectF local = platform::flippedRect(
      QRectF(0, fromBottom, windowSize.width(), windowSize.height()), visibleArea.height());
  return {x, visibleArea.y() + int(local.y())};
}

// Falls back to the primary screen when none is given and silently does nothing when there is no
// screen at all.
void QVSAboutWindow::centerOnScreen(QScreen* screen) {
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QWidget* w = window();
  // Uses the frame size so the title bar counts toward the centred size.
  w->move(centeredOrigin(screen->availableGeometry(), w->frameGeometry().size()));
}

// Every caller goes through here, so the widgets are built on first use only.
QWidget* QVSAboutWindow::window() {
  if (!window_) build();
  return window_;
}

void QVSAboutWindow::build() {
  auto* w = new ColoredBackground(kBackgroundColor);
  w->setObjectName(QStringLiteral("aboutWindow"));
  w->setWindowTitle(platform::localizedString(QStringLiteral("AboutWindowTitle")));
  platform::ui::setAccessibleWindowRole(w, QAccessible::Dialog);
  // Closing only hides the window, so the same widgets and window_ are reused on the next show.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  // Plain text is white at alpha 191, matching the credits' body colour set below.
  pal.setColor(QPalette::Text, QColor(255, 255, 255, 191));
  pal.setColor(QPalette::Base, kBackgroundColor);
  pal.setColor(QPalette::Link, kLinkColor);
  w->setPalette(pal);

  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* body = new QWidget(w);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(6);
  // Stretch 1 lets the body take all height the touch-bar strip does not use.
  outer->addWidget(body, 1);

  auto* icon = new QLabel(body);
  icon->setPixmap(QVSTourArt::applicationIcon(96));
  icon->setObjectName(QStringLiteral("applicationIcon"));
  icon->setAccessibleName(QVSTourArt::applicationIconName());
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  appNameField_ = new QLabel(QCoreApplication::applicationName(), body);
  appNameField_->setObjectName(QStringLiteral("appNameField"));
  QFont nameFont = appNameField_->font();
  nameFont.setPixelSize(26);
  nameFont.setBold(true);
  appNameField_->setFont(nameFont);
  appNameField_->setAlignment(Qt::AlignCenter);
  layout->addWidget(appNameField_);

  // The format receives the application version and the build day; the build day may be empty.
  versionInfoField_ = new QLabel(
      platform::localizedFormat(QStringLiteral("VersionFieldString"),
                                {QCoreApplication::applicationVersion(), buildString()}, kTable),
      body);
  versionInfoField_->setObjectName(QStringLiteral("versionInfoField"));
  versionInfoField_->setAlignment(Qt::AlignCenter);
  versionInfoField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(versionInfoField_);

  copyrightField_ = new QLabel(text(QStringLiteral("Copyright")), body);
  copyrightField_->setObjectName(QStringLiteral("copyrightField"));
  copyrightField_->setAlignment(Qt::AlignCenter);
  QFont small = copyrightField_->font();
  small.setPixelSize(11);
  copyrightField_->setFont(small);
  layout->addWidget(copyrightField_);

  layout->addWidget(new SeparatorLine(body));

  infoDetailView_ = new QTextBrowser(body);
  infoDetailView_->setObjectName(QStringLiteral("infoDetailView"));
  infoDetailView_->setAccessibleName(text(QStringLiteral("CreditsName")));
  // With both off, a click only emits anchorClicked and the view never navigates away from the
  // credits.
  infoDetailView_->setOpenLinks(false);
  infoDetailView_->setOpenExternalLinks(false);
  infoDetailView_->setFrameShape(QFrame::NoFrame);
  infoDetailView_->setMinimumHeight(110);
  infoDetailView_->viewport()->setAutoFillBackground(false);
  // Transparent viewport and background so the window's purple shows through the credits.
  infoDetailView_->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
  // The link Tab reaches shows a mark that stands out on the purple.
  platform::ui::markFocusedLinks(infoDetailView_, kBackgroundColor);
  // Credits come from the compiled-in resource; if they cannot be opened the view stays empty but
  // still connected.
  QFile credits(QStringLiteral(":/tour/QVSAboutWindowCredits.html"));
  if (credits.open(QIODevice::ReadOnly)) {
    // Set before setHtml because the document applies its default style sheet when the HTML is
    // parsed; the link colour is taken from kLinkColor so both match.
    infoDetailView_->document()->setDefaultStyleSheet(QStringLiteral(
        "body { color: rgba(255,255,255,191); } a { color: rgba(%1,%2,%3,%4); }")
            .arg(kLinkColor.red())
            .arg(kLinkColor.green())
            .arg(kLinkColor.blue())
            .arg(kLinkColor.alpha()));
    infoDetailView_->setHtml(QString::fromUtf8(credits.readAll()));
  }
  connect(infoDetailView_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    // Only web and mail links are passed on; anchors with any other scheme do nothing.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
        url.scheme() == QLatin1String("mailto"))
      openUrl(url);
  });
  // Each link is heard by name as Tab reaches it.
  QVSTextViewLinks::install(infoDetailView_);
  // Stretch 1 gives the credits view all the extra height when the window grows.
  layout->addWidget(infoDetailView_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* mail = new QPushButton(text(QStringLiteral("SupportMailButton")), body);
  mail->setObjectName(QStringLiteral("supportMailButton"));
  connect(mail, &QPushButton::clicked, this, &QVSAboutWindow::supportMail);
  auto* web = new QPushButton(text(QStringLiteral("WebsiteButton")), body);
  web->setObjectName(QStringLiteral("websiteButton"));
  connect(web, &QPushButton::clicked, this, &QVSAboutWindow::website);
  acknowledgementButton_ = new QPushButton(text(QStringLiteral("AcknowledgementsButton")), body);
  acknowledgementButton_->setObjectName(QStringLiteral("acknowledgementButton"));
  connect(acknowledgementButton_, &QPushButton::clicked, this,
          &QVSAboutWindow::openAcknowledgementsFile);
  moreButton_ = new QPushButton(text(QStringLiteral("MoreButton")), body);
  moreButton_->setObjectName(QStringLiteral("moreButton"));
  // The menu is anchored under the More button itself.
  connect(moreButton_, &QPushButton::clicked, this, [this] { showSocialMenu(moreButton_); });
  buttons->addStretch(1);
  buttons->addWidget(mail);
  buttons->addWidget(web);
  buttons->addWidget(acknowledgementButton_);
  buttons->addWidget(moreButton_);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // Hidden and disabled together, so the button neither takes space nor keyboard focus when there
  // is no file.
  hasAcknowledgementButton_ = !acknowledgementsPath().isEmpty();
  acknowledgementButton_->setVisible(hasAcknowledgementButton_);
  acknowledgementButton_->setEnabled(hasAcknowledgementButton_);

  window_ = w;
  // The window must exist before Escape handling and the touch-bar strip are attached to it.
  platform::ui::closeOnEscape(w);  // a dialog: Escape closes it (Ctrl+W is the application's)
  auto* strip = platform::ui::TouchBarStrip::dockAtBottom(w);
  strip->setTouchBar(makeTouchBar());
  // Initial size; centerOnScreen later reads the frame size that follows from it.
  w->resize(440, 470);
}

void QVSAboutWindow::showAboutWindow() {
  QWidget* w = window();
  // Re-check the acknowledgements: the file may come and go while we run.
  hasAcknowledgementButton_ = !acknowledgementsPath().isEmpty();
  acknowledgementButton_->setVisible(hasAcknowledgementButton_);
  acknowledgementButton_->setEnabled(hasAcknowledgementButton_);
  // Only a hidden window is re-centred, so a window the user moved stays put when shown again.
  if (!w->isVisible()) centerOnScreen(w->screen());
  w->show();
  w->raise();
  w->activateWindow();
}

// Fills the profile URL template with the fixed handle.
QUrl QVSAboutWindow::twitterUrl() { return QUrl(kTwitterProfile.arg(kTwitterHandle)); }
QUrl QVSAboutWindow::facebookUrl() { return QUrl(kFacebookPage); }
QUrl QVSAboutWindow::blogUrl() { return QUrl(kBlog); }

// Single funnel for every link in this window.
void QVSAboutWindow::openUrl(const QUrl& url) { openExternalUrl(url); }

void QVSAboutWindow::openExternalUrl(const QUrl& url) {
  // Invalid or empty URLs are dropped without a message.
  if (!url.isValid() || url.isEmpty()) return;
  // The injected opener, when set, replaces the desktop entirely; its return value decides whether
  // the warning appears.
  bool ok = urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
  if (ok) return;
  // Only the scheme is logged, not the full URL.
  platform::logLine(__func__, QStringLiteral("the desktop could not open %1").arg(url.scheme()));
  // Said on screen, on the window the link was followed in: the link would
  // seem to do nothing.
  QWidget* window = QApplication::activeWindow();
  // With no active window the failure is only logged.
  if (!window) return;
  const QString shown = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                          : url.toDisplayString(QUrl::RemoveUserInfo);
  auto* alert = platform::ui::Alert::alertWithStyle(
      platform::ui::Alert::Style::Warning, platform::localizedFormat(QStringLiteral("NoProgramToOpenLink"), {shown}),
      platform::localizedString(QStringLiteral("OK")), QString(), QString(), QString());
  // The alert's result is ignored; it only informs.
  alert->beginSheetModalForWindow(window, [](int) {});
}

void QVSAboutWindow::supportMail() { openUrl(supportMailUrl(QCoreApplication::applicationName())); }

void QVSAboutWindow::website() { openUrl(QUrl(kWebsite)); }

void QVSAboutWindow::facebook() { openUrl(QUrl(kFacebookPage)); }

void QVSAboutWindow::privacyPolicy() { openUrl(QUrl(kPrivacyPolicy)); }

void QVSAboutWindow::openTwitterHandle(const QString& handle) {
  // The handle is percent-encoded, so characters such as '/' or '?' stay inside the path segment
  // instead of changing the URL.
  openUrl(QUrl(kTwitterProfile.arg(QString::fromLatin1(QUrl::toPercentEncoding(handle)))));
}

void QVSAboutWindow::supportTwitter() { openTwitterHandle(kTwitterHandle); }

void QVSAboutWindow::openAcknowledgementsFile() {
  const QString path = acknowledgementsPath();
  // Nothing happens if the file vanished since the button was shown.
  if (path.isEmpty()) return;
  openUrl(QUrl::fromLocalFile(path));
}

// Built once and cached in socialMenu_; parented to the window so it is destroyed with it.
void QVSAboutWindow::buildSocialMenu() {
  using platform::ui::CallbackAction;
  auto* menu = new QMenu(window());
  menu->setObjectName(QStringLiteral("aboutSocialMenu"));
  auto* tour = CallbackAction::itemWithTitle(text(QStringLiteral("Quick Tour")), [](CallbackAction*) {
    // The handler is read when the item is chosen, so a handler set after the menu was built still
    // applies.
    if (quickHelpHandler()) quickHelpHandler()();
  }, {}, menu);
  tour->setIcon(QIcon(QVSTourArt::applicationIcon(16)));
  menu->addAction(tour);
  menu->addSeparator();
  menu->addAction(CallbackAction::itemWithTitle(
      platform::localizedFormat(QStringLiteral("TwitterMenuItemString"), {kTwitterHandle}, kTable),
      [this](CallbackAction*) { openTwitterHandle(kTwitterHandle); }, {}, menu));
  // The second account item appears only when the table names a handle; the handle is captured by
  // value for its action.
  const QString appHandle = optionalText(QStringLiteral("TwitterAppAccountHandle"));
  if (!appHandle.isEmpty()) {
    menu->addAction(CallbackAction::itemWithTitle(
        platform::localizedFormat(QStringLiteral("TwitterMenuItemString"), {appHandle}, kTable),
        [this, appHandle](CallbackAction*) { openTwitterHandle(appHandle); }, {}, menu));
  }
  menu->addAction(CallbackAction::itemWithTitle(text(QStringLiteral("FacebookGroup")),
                                                [this](CallbackAction*) { facebook(); }, {}, menu));
  menu->addSeparator();
  auto* privacy = CallbackAction::itemWithTitle(text(QStringLiteral("PrivacyPolicy")),
                                                [this](CallbackAction*) { privacyPolicy(); }, {}, menu);
  // A null icon means the desktop reports no handler icon for the scheme, and the item is left
  // without one.
  const QIcon browser = QVSDefaultHandlerIconForScheme(QUrl(kPrivacyPolicy).scheme());
  if (!browser.isNull()) privacy->setIcon(browser);
  menu->addAction(privacy);
  // The store item and its separator appear only when the table holds a store link.
  const QString store = optionalText(QStringLiteral("MacAppStoreURL"));
  if (!store.isEmpty()) {
    menu->addSeparator();
    menu->addAction(CallbackAction::itemWithTitle(
        platform::localizedFormat(QStringLiteral("RateOnAppStore"),
                                  {QCoreApplication::applicationName()}, kTable),
        [this, store](CallbackAction*) { openUrl(QUrl(store)); }, {}, menu));
  }
  socialMenu_ = menu;
}

void QVSAboutWindow::showSocialMenu(QWidget* sender) {
  if (!socialMenu_) buildSocialMenu();
  if (!sender) sender = window();
  // Pops up 2 px in from the sender's left edge and 4 px below its bottom edge.
  socialMenu_->popup(sender->mapToGlobal(QPoint(2, sender->height() + 4)));
}

// Created once and owned by this controller; the controller also acts as its delegate, so items
// come from makeItemForIdentifier.
platform::ui::TouchBar* QVSAboutWindow::makeTouchBar() {
  if (!touchBar_) {
    touchBar_ = new platform::ui::TouchBar(this);
    touchBar_->setDelegate(this);
    // The prefixed entries name items built below; the spacing entries carry no prefix and get no
    // item from makeItemForIdentifier.
    touchBar_->setDefaultItemIdentifiers(
        {platform::ui::kTouchBarFlexibleSpace, kIdPrefix + QStringLiteral("mail"),
         kIdPrefix + QStringLiteral("twitter"), kIdPrefix + QStringLiteral("facebook"),
         platform::ui::kTouchBarFixedSpaceLarge, kIdPrefix + QStringLiteral("website"),
         platform::ui::kTouchBarFixedSpaceLarge, kIdPrefix + QStringLiteral("appstore"),
         platform::ui::kTouchBarFlexibleSpace});
  }
  return touchBar_;
}

platform::ui::TouchBarItem* QVSAboutWindow::makeItemForIdentifier(platform::ui::TouchBar*,
                                                                  const QString& identifier) {
  using platform::ui::TouchBarButton;
  // Identifiers without this window's prefix are not ours and get no item.
  if (!identifier.startsWith(kIdPrefix)) return nullptr;
  // Strips the prefix, so kIdPrefix + "mail" becomes "mail".
  const QString name = identifier.mid(kIdPrefix.size());
  QWidget* view = nullptr;
  if (name == QLatin1String("label")) {
    view = new QLabel(text(QStringLiteral("TouchBarLabel")));
  } else if (name == QLatin1String("mail")) {
    view = TouchBarButton::create(text(QStringLiteral("TouchBarMail")),
                                  QIcon::fromTheme(QStringLiteral("mail-send")), [this] { supportMail(); });
  } else if (name == QLatin1String("twitter")) {
    view = TouchBarButton::create(text(QStringLiteral("TouchBarTwitter")), {}, [this] { supportTwitter(); });
  } else if (name == QLatin1String("website")) {
    view = TouchBarButton::create(text(QStringLiteral("TouchBarWebsite")),
                                  QVSDefaultHandlerIconForScheme(QStringLiteral("https")),
                                  [this] { website(); });
  } else if (name == QLatin1String("facebook")) {
    view = TouchBarButton::create(text(QStringLiteral("TouchBarFacebook")), {}, [this] { facebook(); });
  } else if (name == QLatin1String("appstore")) {
    const QString store = optionalText(QStringLiteral("MacAppStoreURL"));
    // Without a store link in the table the item is left out rather than shown empty.
    if (store.isEmpty()) return nullptr;
    view = TouchBarButton::create(text(QStringLiteral("TouchBarAppStore")), {},
                                  [this, store] { openUrl(QUrl(store)); });
  } else {
    return nullptr;
  }
  auto* item = new platform::ui::CustomTouchBarItem(identifier);
  // The same priority for every item, so none is dropped before another when space runs short.
  item->setVisibilityPriority(1000);
  item->setView(view);
  return item;
}
