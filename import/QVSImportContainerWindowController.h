#pragma once
// The online import panel: a floating window in which the user browses the
// photos of an online source (Flickr or Instagram) and hands a selection to
// the main window's controller, which downloads and inserts them.
//
// It hosts one source view at a time (a QVSImportSource) and owns what both
// sources share: the vertical source switcher with its selection marker, the
// popup button of albums or tag groups, the hamburger menu with the import
// commands, the touch bar (a strip at the bottom of the panel), and the
// decision of what Import hands over. It downloads nothing itself.
//
// Restoration: while the panel is open its state ({"sourceSelection": n}) is
// kept in its own file in the XDG state folder, written on every switch and
// removed when the user closes the panel; at launch a saved panel comes back
// (restoreSavedPanel) showing its source.
//
// Threads: main thread only. Ownership: the main window's controller owns the
// panel and drops it when the panel reports importContainerIsDone; the panel
// owns its window, its source view and its touch bar; the delegate is not
// owned.
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "import/QVSImportItems.h"
#include "import/QVSImportSource.h"
#include "platform/ui/touch_bar.h"

class QComboBox;
class QMenu;
class QAction;
class QToolButton;
class QLabel;
class TalloryAppDelegate;

namespace platform::ui {
class Scrubber;
class SegmentedControl;
class TouchBarStrip;
}  // namespace platform::ui

class QVSImportContainerWindowController : public QObject,
                                           public QVSImportSourceDelegate,
                                           public platform::ui::TouchBarDelegate {
  Q_OBJECT

 public:
  enum SourceSelection : unsigned { Flickr = 0, Instagram = 1, NoSource = 200000 };

  // The panel's window identifier, and the touch-bar item identifiers.
  static inline const QString kWindowIdentifier = QStringLiteral("importPanel");
  static inline const QString kSourceSelectionKey = QStringLiteral("sourceSelection");
  static inline const QString kSegmentedItem = QStringLiteral("Quorvale.Vimmerly.import.flickrInstaSegmentedCtrl");
  static inline const QString kAlbumsItem = QStringLiteral("Quorvale.Vimmerly.import.albums");
  static inline const QString kReloadItem = QStringLiteral("Quorvale.Vimmerly.import.reload");
  static inline const QString kImportItem = QStringLiteral("Quorvale.Vimmerly.import.import");
  static inline const QString kFlickrItem = QStringLiteral("Quorvale.Vimmerly.import.flickr");
  static inline const QString kInstagramItem = QStringLiteral("Quorvale.Vimmerly.import.instagram");

  // initWithDelegate: shows no source yet (selection NoSource).
  explicit QVSImportContainerWindowController(QVSImportContainerWindowDelegate* delegate,
                                              QObject* parent = nullptr);
  ~QVSImportContainerWindowController() override;

  // Makes the panel's window (once).
  void loadWindow();
  QWidget* window() const { return window_; }
  QVSImportContainerWindowDelegate* delegate() const { return delegate_; }

  // --- Restoration ---
  // For "importPanel": a panel with `delegate` as its delegate, handed to
  // `keep` (which takes ownership), its window loaded; null for any other
  // identifier.
  static QVSImportContainerWindowController* restoreWindowWithIdentifier(
      const QString& identifier, QVSImportContainerWindowDelegate* delegate,
      const std::function<void(QVSImportContainerWindowController*)>& keep);
  // At launch: when a panel was open at the last quit, restores it (as
  // above), switches it to its saved source and shows it. Null otherwise.
  static QVSImportContainerWindowController* restoreSavedPanel(TalloryAppDelegate* app);
  QVariantMap windowWillEncodeRestorableState() const;
  // 0 or NoSource shows Flickr; any other number Instagram.
  void windowDidDecodeRestorableState(const QVariantMap& state);
  static QString restorationStateFile();

  // --- Sources ---
  // Show that source; nothing happens when it is shown already.
  void switchToFlickr();
  void switchToInstagram();
  unsigned currentSourceSelection() const { return currentSourceSelection_; }
  // The source view now shown (null before the first switch).
  QVSImportSource* currentSource() const { return source_; }
  // Replaces how a source's view is made (tests); the defaults make the
  // Flickr and Instagram views.
  void setSourceFactory(unsigned selection, QVSImportSourceFactory factory);

  // --- Commands ---
  void showHamburgerMenu();
  void reload();
  void changeAccount();
  // The selection, or when nothing is selected, the whole group after an alert.
  void import() override;
  // Every photo of the chosen group, without an alert.
  void importAll();
  void enableImportButton(bool enable) override;

  // --- What the source views ask of the panel ---
  QComboBox* popupButtonForImportAlbums(QVSImportSource* source) override;
  platform::ui::Scrubber* albumsScrubber() override;
  QWidget* panelWindow() override { return window_; }

  // --- Touch bar ---
  platform::ui::TouchBar* touchBar();
  platform::ui::TouchBarItem* makeItemForIdentifier(platform::ui::TouchBar* bar,
                                                    const QString& identifier) override;
  void tbFlickrOrInstagramSwitch(platform::ui::SegmentedControl* sender);

  // Once per process: quitting the application ends every request still
  // running (platform::net::abortAllRequests), the sources' included.
  static void abortRequestsWhenQuitting();

  // Sent by the window when it closes; the delegate hears of it 0.5 s later.
  void windowWillClose();
  // Writes the state file: the panel comes back at the next launch.
  void saveRestorableState() const;

  // Named parts (tests and the window's layout).
  QMenu* hamburgerMenu() const { return hamburgerMenu_; }
  QAction* importMenuItem() const { return importMenuItem_; }
  QAction* importAllMenuItem() const { return importAllMenuItem_; }
  QToolButton* flickrButton() const { return flickrButton_; }
  QToolButton* instagramButton() const { return instagramButton_; }
  QComboBox* tagsAndAlbumsPopupButton() const { return tagsAndAlbumsPopupButton_; }
  QWidget* containerView() const { return containerView_; }
  QLabel* selectionIndicator() const { return selectionIndicator_; }

 private:
  void showSource(unsigned selection);
  void moveSelectionIndicator(bool animated);
  void detachSource();
  void handOver(const QList<QVSImportRequestItem>& items);
  bool sourceShowsPhotos() const;

  QVSImportContainerWindowDelegate* delegate_;
  QPointer<QWidget> window_;
  QWidget* switcher_ = nullptr;
  QToolButton* flickrButton_ = nullptr;
  QToolButton* instagramButton_ = nullptr;
  QLabel* selectionIndicator_ = nullptr;
  QComboBox* tagsAndAlbumsPopupButton_ = nullptr;
  QToolButton* hamburgerButton_ = nullptr;
  QMenu* hamburgerMenu_ = nullptr;
  QAction* importMenuItem_ = nullptr;
  QAction* importAllMenuItem_ = nullptr;
  QWidget* containerView_ = nullptr;
  platform::ui::TouchBarStrip* strip_ = nullptr;
  QPointer<platform::ui::TouchBar> touchBar_;
  QPointer<QVSImportSource> source_;
  QVSImportSourceFactory factories_[2];
  unsigned currentSourceSelection_ = NoSource;
  bool importEnabled_ = false;
  bool closing_ = false;
};
