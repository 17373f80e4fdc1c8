#pragma once
// TalloryAppDelegate: the application's one controller. It owns the main
// window, carries the project's life cycle (new, open, save, quit), and is the
// delegate of every child window and popover. There is exactly one for the
// life of the process (created by main(), or by a test).
//
// Its definitions are split by concern; each file has one owner:
//   TalloryAppDelegate.cpp              set-up, launch, main window, busy guard, refresh   [shell]
//   TalloryAppDelegate+Project.cpp      new, open, save, save as, quit, close, alerts     [shell]
//   TalloryAppDelegate+Restoration.cpp  the window-state file                            [shell]
//   TalloryAppDelegate+Menu.cpp         the main menu                                    [shell]
//   TalloryAppDelegate+OpenFiles.cpp    files and addresses handed over by the desktop   [shell]
//   TalloryAppDelegate+Windows.cpp      tour, About, preferences                         [shell]
//   TalloryAppDelegate+Create.cpp       create command, result window, notifications     [create]
//   TalloryAppDelegate+Grid.cpp         photo grid, zoom, tool tips, context menu        [grid]
//   TalloryAppDelegate+Sort.cpp         sorting and selection filters                    [grid]
//   TalloryAppDelegate+Import.cpp       import menu, open panels, import pipeline,
//                                       remote-photo import, import panel                [importfiles]
//   TalloryAppDelegate+Drop.cpp         drops on the main window                         [importfiles]
//   TalloryAppDelegate+TouchBar.cpp     the touch-bar strip and its scrubber             [popovers]
//   TalloryAppDelegate+Popovers.cpp     soundtrack and video-settings popovers           [popovers]
// Private state of a concern lives in its own struct (GridState, ImportState,
// ...), defined in that concern's .cpp, so a concern never needs this header
// for its private members. Add a public operation here only when another
// concern calls it.
//
// Threads: main thread only, except where an operation says otherwise.
//
// Senders: commands whose sender is ignored take none. save() and saveAs()
// take the follow-up text that says what happens after a successful save
// ("newDocument", "open", "quit", "terminateLater"; anything else: nothing).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/delegates/QVSImportContainerWindowDelegate.h"
#include "app/delegates/QVSImportFailedWindowDelegate.h"
#include "app/delegates/QVSPreferencesDelegate.h"
#include "app/delegates/QVSShareWindowDelegate.h"
#include "app/delegates/QVSSoundtrackViewControllerDelegate.h"
#include "app/delegates/QVSSplashWindowDelegate.h"
#include "app/delegates/QVSVideoSettingsDelegate.h"
#include "model/QVSPhoto.h"
#include "platform/instance/single_instance.h"

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QWidget;
class QVSTalloryWindow;
class QVSPreferencesWindowController;
class QVSImportContainerWindowController;
class QVSShareWindowController;
class QVSProgressTitlebarAccessoryViewController;
class QVSSplashWindowController;
class QVSImportFailedWindowController;
namespace platform::ui {
class TouchBarStrip;
}  // namespace platform::ui

// The grid's selection: ascending, distinct photo indexes.
using QVSIndexSet = QList<int>;

class QVSFileImportSession;
class TalloryAppDelegate : public QObject,
                           public QVSImportContainerWindowDelegate,
                           public QVSImportFailedWindowDelegate,
                           public QVSPreferencesDelegate,
                           public QVSSoundtrackViewControllerDelegate,
                           public QVSVideoSettingsDelegate,
                           public QVSShareWindowDelegate,
                           public QVSSplashWindowDelegate {
  Q_OBJECT

 public:
  // Answers of applicationShouldTerminate().
  enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

  explicit TalloryAppDelegate(QObject* parent = nullptr);
  ~TalloryAppDelegate() override;

  // The one controller of the process (null before it is made).
  static TalloryAppDelegate* shared();

  // The user defaults of the application, registered by main() (and tests):
  // showSplash, imageBrowserZoomValue, showNoSoundtrackWarning,
  // showSoundtrackShortWarning, desiredCodec, destinationURL.
  static void registerDefaults();

  // ===== Main window (TalloryAppDelegate.cpp) =====================
  // Builds the main window and its menus once; the constructor calls it.
  void awakeFromNib();
  // The launch sequence: a new empty project, the tour on first launch, the
  // restored project. launchUserInfo holds "videoPath" when the launch came
  // from the notification of a finished movie.
  void applicationDidFinishLaunching(const QVariantMap& launchUserInfo = {});
  // The whole launch: the window state restored, the main window shown
  // (under the name of the project it is about to show, when it is about to
  // show one), the launch sequence, then the launch's own files and
  // addresses (request).
  void launch(const platform::instance::Request& request);
  void applicationDidBecomeActive();
  void windowDidEnterFullScreen();
  void windowDidExitFullScreen();
  void _showBrowser(bool show);
  void _updateWindowTitle();
  void _setWindowTitle(const QString& text);
  // The window's title: the project's name (or the untitled name) with the
  // edited mark, as window lists show it.
  void _updateProjectTitle();
  // The edited mark (the window's modified flag).
  bool isDocumentEdited() const;
  void setDocumentEdited(bool edited);
  // Sets the edited mark from the current project's comparison with its snapshot.
  void updateDocumentEditedFromProject();

  // Outlets.
  QVSTalloryWindow* window() const { return window_; }
  QMenu* importMenu() const { return importMenu_; }
  QAction* fsMenuItem() const { return fsMenuItem_; }
  QAction* increaseMenuItem() const { return increaseMenuItem_; }
  QAction* decreaseMenuItem() const { return decreaseMenuItem_; }
  QAction* sortMenuItem() const { return sortMenuItem_; }
  QAction* sortTitleMenuItem() const { return sortTitleMenuItem_; }
  QAction* sortColorMenuItem() const { return sortColorMenuItem_; }
  QAction* sortRandomlyMenuItem() const { return sortRandomlyMenuItem_; }
  QAction* showSmallestMenuItem() const { return showSmallestMenuItem_; }
  QAction* showPortraitsMenuItem() const { return showPortraitsMenuItem_; }
  QAction* showLandscapesMenuItem() const { return showLandscapesMenuItem_; }
  QAction* deleteMenuItem() const { return deleteMenuItem_; }
  QMenu* editPhotosMenu() const { return editPhotosMenu_; }
  QAction* editPhotosMenuItem() const { return editPhotosMenuItem_; }
  QListView* browserView() const { return browserView_; }
  // The area the grid sits in (the grid owner puts its view there).
  QWidget* gridContainer() const { return gridContainer_; }
  QPushButton* createButton() const { return createButton_; }
  QPushButton* soundtrackButton() const { return soundtrackButton_; }
  QPushButton* settingsButton() const { return settingsButton_; }
  QPushButton* emptyImportPhotosButton() const { return emptyImportPhotosButton_; }
  QWidget* emptyImportContainerView() const { return emptyImportContainerView_; }
  QLabel* estimationField() const { return estimationField_; }
  // The strip docked at the bottom of the window that stands in for the
  // touch bar; the touch-bar concern gives it the main bar.
  platform::ui::TouchBarStrip* touchBarStrip() const { return touchBarStrip_; }

  // Child controllers: kept while their window, sheet, popover or accessory
  // is open, dropped when they report that they closed. Setting one replaces
  // the reference; the owner of the concern deletes the old object.
  QVSPreferencesWindowController* prefsCtr() const { return prefsCtr_; }
  void setPrefsCtr(QVSPreferencesWindowController* c) { prefsCtr_ = c; }
  QVSImportContainerWindowController* importCtr() const { return importCtr_; }
  void setImportCtr(QVSImportContainerWindowController* panel);  // +Import.cpp
  QVSShareWindowController* shareCtr() const { return shareCtr_; }
  void setShareCtr(QVSShareWindowController* c) { shareCtr_ = c; }
  QVSProgressTitlebarAccessoryViewController* importProgViewCtr() const { return importProgViewCtr_; }
  void setImportProgViewCtr(QVSProgressTitlebarAccessoryViewController* c) { importProgViewCtr_ = c; }
  QVSSplashWindowController* splashCtr() const { return splashCtr_; }
  void setSplashCtr(QVSSplashWindowController* c) { splashCtr_ = c; }
  QVSImportFailedWindowController* importFailedWCtr() const { return importFailedWCtr_; }
  void setImportFailedWCtr(QVSImportFailedWindowController* c) { importFailedWCtr_ = c; }
  QWidget* soundtrackPopover() const { return soundtrackPopover_; }
  void setSoundtrackPopover(QWidget* p) { soundtrackPopover_ = p; }
  QWidget* vsettingsPopover() const { return vsettingsPopover_; }
  void setVsettingsPopover(QWidget* p) { vsettingsPopover_ = p; }

  // Restored values, read from the state file before the launch sequence.
  QString restoredLastOpenURL() const { return restoredLastOpenURL_; }
  QVSIndexSet restoredIndexSet() const { return restoredIndexSet_; }
  double restoredZoomValue() const { return restoredZoomValue_; }
  QRectF restoredVisibleRect() const { return restoredVisibleRect_; }

  // Counts the times the application became active; every photo reports it
  // as its grid item version, so thumbnails reload on return.
  static quint64 photoImageVersion();
  // The dark background of the main window and the grid (27, 28, 29).
  static QColor darkBackgroundColor();
  // Zoom values from settings and restoration: [0.2, 1.0], not-a-number 0.2.
  static double clampedZoomValue(double value);

  // ===== Busy guard and interface refresh (TalloryAppDelegate.cpp) =====
  // Busy means: the first title-bar accessory is an import progress
  // accessory (QVSProgressTitlebarAccessoryViewController) or a creation
  // progress accessory (QVSCreationProgressTitlebarAccessoryViewController).
  bool _isImportingOrCreating() const;
  bool _isImporting() const;
  bool _isCreating() const;
  // After every change of the photo list.
  void activateOrHideInterfaceElements();

  // ===== Project commands (TalloryAppDelegate+Project.cpp) =========
  void newProject();
  void openProject();
  // Opens a package as the current project; a failure shows the error. The
  // package is read off the main thread: read runs on the main thread once
  // the project read is current (not after a failure, nor at a quit).
  void openSaveFileAtURL(const QString& packagePath, std::function<void()> read = {});
  // Opens a package handed over from outside: with the unsaved-changes alert
  // first when the current project is edited. opened, when given, hears once
  // whether the package became the project shown.
  void openProjectAfterAlert(const QString& packagePath, std::function<void(bool opened)> opened = {});
  // Both write the package on a worker thread, with the save progress
  // accessory (the busy state) shown meanwhile; the follow-up runs after.
  void save(const QString& followUp = QString());
  void saveAs(const QString& followUp = QString());
  bool isSaving() const;
  // Quit: asks applicationShouldTerminate() and acts on the answer.
  void terminate();
  TerminateReply applicationShouldTerminate();
  // Answers a pending termination (after TerminateLater).
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool hasPendingTermination() const;
  // Deletes the temporary folder; the application then ends.
  void applicationWillTerminate();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  // Asked by the main window before it closes.
  bool windowShouldClose();
  void deleteSelection();
  void toggleFullscreen(QAction* sender);
  // Removes the temporary folder (it is made anew, empty, on next use).
  void _deleteTemporaryFolder();
  // The answers of the last unsaved-changes alert, for tests: the keys of
  // its buttons in order, and a way to answer the alert that is open.
  QStringList openAlertButtonKeys() const;
  void answerOpenAlert(int response);  // 1000 first button, 1001, 1002
  // The open and save panels that are open (tests answer them).
  QWidget* openPanel() const;

  // ===== Window restoration (TalloryAppDelegate+Restoration.cpp) ===
  // Window state: written after open, save and at quit, replaced whole.
  static QString restorationStateFile();
  QVariantMap windowWillEncodeRestorableState() const;
  void windowDidDecodeRestorableState(const QVariantMap& state);
  // Writes the state file now (the platform's "invalidate restorable state").
  void invalidateRestorableState();
  // Reads the state file into the restored values.
  void restoreWindowState();

  // ===== Files and addresses from the desktop (+OpenFiles.cpp) =====
  enum class OpenFilesAnswer { Accepted, OpenedProject, RefusedBusy };
  // The desktop hands over files (paths); a project opens, others are imported.
  OpenFilesAnswer applicationOpenFiles(const QStringList& paths);
  // A request from a second launch (or the share helper): raises the main
  // window, hands addresses to the address dispatcher and opens the files.
  platform::instance::Answer applicationOpenRequest(const platform::instance::Request& request);
  // The launch's own files and addresses: as a request, in the main window
  // as the launch leaves it, which is not brought forward.
  platform::instance::Answer openLaunchRequest(const platform::instance::Request& request);
  // The same for a request that waits for its outcome: reply hears, once the
  // project has opened or not, or the import has finished, what became of
  // the files (OpenedProject, NotOpened, Accepted: something was imported,
  // NothingImported, RefusedBusy).
  void applicationOpenRequest(const platform::instance::Request& request,
                              std::function<void(platform::instance::Answer)> reply);

  // ===== Tour, About, preferences (TalloryAppDelegate+Windows.cpp) ==
  void showQuickHelp();
  bool implementsSplashWindowClosedDown() const override { return true; }
  void splashWindowClosedDown() override;
  void showPreferences();
  void preferencesDidClose(QVSPreferencesWindowController* controller) override;
  void showAboutWindow();

  // ===== Create (TalloryAppDelegate+Create.cpp) ===================
  void createVideo();
  void _doCreateStillMotionVideo();
  // A notification of a finished movie was clicked (userInfo "videoPath").
  void userNotificationActivated(const QVariantMap& userInfo);
  // Opens the result window for a movie, or brings the open one forward.
  void _showShareWindowForVideo(const QString& videoPath);
  void shareWindowIsDone(QVSShareWindowController* sender) override;

  // ===== Grid (TalloryAppDelegate+Grid.cpp) ========================
  // Makes the grid view inside gridContainer() and configures it.
  void _setupGrid();
  int numberOfItemsInImageBrowser() const;
  QVSPhotoPtr imageBrowserItemAtIndex(int index) const;
  void imageBrowserRemoveItemsAtIndexes(const QVSIndexSet& indexes);
  bool imageBrowserMoveItemsAtIndexes(const QVSIndexSet& indexes, int toIndex);
  // The keyboard's and the menus' moves of the selected photos (Alt+Left,
  // Alt+Right, Alt+Home, Alt+End): false when nothing moved.
  enum class PhotoMove { Earlier, Later, ToStart, ToEnd };
  bool moveSelectedPhotos(PhotoMove move);
  // The move items (one set of actions) added to a menu.
  void addPhotoMoveItems(QMenu* menu);
  // Tells a reader what a command did, where the keyboard is in the main
  // window (the grid's current photo, or the control): see reader_note.h.
  void tellReader(const QString& note);
  void imageBrowserViewZoomValueChanged();
  void increaseThumbSize();
  void decreaseThumbSize();
  void _setupTooltipRects();
  void menuWillOpen(QMenu* menu);
  void imageBrowserSelectionDidChange();
  void reloadGrid();
  double gridZoomValue() const;
  void setGridZoomValue(double zoom);
  QVSIndexSet gridSelectionIndexes() const;
  void setGridSelectionIndexes(const QVSIndexSet& indexes);
  // The visible part of the grid's content (scroll offset and viewport size).
  QRectF gridVisibleRect() const;
  void scrollGridRectToVisible(const QRectF& rect);
  void scrollGridToTop();
  // Where drops and imports insert photos (-1: at the end).
  int gridDropIndex() const;

  // ===== Sort (TalloryAppDelegate+Sort.cpp) ========================
  void sortPhotosByDate();
  void sortPhotosByTitle();
  void sortPhotosByColor();
  void sortPhotosRandomly();
  void showSmallestPhoto();
  void showPortraits();
  void showLandscapes();
  static void _sortPhotosInMutableArrayByDate(QList<QVSPhotoPtr>& photos);
  static void _sortPhotosInMutableArrayByTitle(QList<QVSPhotoPtr>& photos);
  void _sortPhotosInMutableArrayByColor(QList<QVSPhotoPtr>& photos);

  // ===== Import (TalloryAppDelegate+Import.cpp) ====================
  void showImportMenu(QWidget* sender);
  void browseDisk();
  void browsePhotos();
  void browseSoundtrack();
  void browseFlickr();
  void browseInstagram();
  static QStringList _imageTypes();
  static bool _typeIsSupportedImageType(const QString& type);
  static bool _typeIsSupportedAudioType(const QString& type);
  // Starts an import of local files and returns at once (with the session,
  // which reports when it has finished; none for no paths); callers check busy.
  QVSFileImportSession* _handleOpenFiles(const QStringList& paths, bool shouldSort, bool acceptPhotos,
                                         bool acceptAudio);
  // Any thread.
  QString _importFileAtURL(const QString& path);
  static QDateTime _dateOfExifOrCreationDateAtURL(const QString& path);
  bool implementsImportFailedWindowDone() const override { return true; }
  void importFailedWindowDone(QVSImportFailedWindowController* controller) override;
  bool implementsImportContainerIsDone() const override { return true; }
  void importContainerIsDone(QVSImportContainerWindowController* panel) override;
  bool implementsImportContainerWantsToImportPhotos() const override { return true; }
  void importContainer(QVSImportContainerWindowController* panel,
                       const QList<QVSImportRequestItem>& wantsToImportPhotos) override;

  // ===== Drop (TalloryAppDelegate+Drop.cpp) ========================
  // The main window forwards its drag events here.
  Qt::DropAction draggingEntered(QDragEnterEvent* event);
  Qt::DropAction draggingUpdated(QDragMoveEvent* event);
  bool performDragOperation(QDropEvent* event);

  // ===== Touch bar (TalloryAppDelegate+TouchBar.cpp) ===============
  // Fills touchBarStrip() with the main bar.
  void _setupTouchBar();
  void tbbrowse(QObject* sender);
  void tbSort(QObject* sender);
  void tbShow(QObject* sender);
  void tbToggleQuickLook(QObject* sender);
  int numberOfItemsForScrubber(QObject* scrubber) const;
  void scrubberDidSelectItemAtIndex(QObject* scrubber, int index);
  void imageBrowserViewShowedQuickLookPanel(QObject* grid);
  void imageBrowserViewDismissedQuickLookPanel(QObject* grid);
  // The touch bar follows the grid's selection and the photo list.
  void _updateTouchBar();

  // ===== Popovers (TalloryAppDelegate+Popovers.cpp) ================
  void showSoundtrackPopover(QWidget* sender);
  void showVideoSettingsPopover(QWidget* sender);
  bool popoverShouldClose(QWidget* popover);
  void popoverDidClose(QWidget* popover);
  // An import changed the project's soundtracks: an open soundtrack popover
  // follows the new list.
  void soundtracksChanged();
  // The open soundtrack popover's content, or null.
  QVSSoundtrackViewController* soundtrackViewController() const;
  // A new or opened project took the place of the one the popovers show:
  // they close (an edit in progress with them) and the next soundtrack
  // popover starts at the new project's first song.
  void projectReplaced();
  // Removes every soundtrack of the project (the popover's Alt-Remove, with or
  // without the popover open); beeps when there is none, during a creation
  // run, or while the popover edits or reorders.
  void removeAllSoundtracks();
  void soundtrackViewWantsToAddSoundtracks(QVSSoundtrackViewController* controller) override;
  void soundtrackViewEditedSoundtracks(QVSSoundtrackViewController* controller) override;
  void videoSettingsViewUpdatedSettings(QVSVideoSettingsViewController* controller) override;
  void videoSettingsTouchBarWantsToExit(QVSVideoSettingsViewController* controller) override;

  // Per-concern private state, defined in the concern's own file.
  struct ProjectState;
  struct GridState;
  struct SortState;
  struct ImportState;
  struct DropState;
  struct CreateState;
  struct TouchBarState;
  struct PopoverState;

 signals:
  // The grid selection changed (menus and the touch bar follow it).
  void selectionChanged();
  // The application is about to end (after applicationWillTerminate()).
  void willTerminate();

 private:
  // The launch's own files and addresses, once the last project is read.
  void handOnLaunchRequest(const platform::instance::Request& request);
  // The project a request opens (the first package among its files), or "".
  static QString projectOfRequest(const platform::instance::Request& request);
  // A project is being read (+Project.cpp).
  bool readingProject() const;
  // Shows the main window held back at launch until its project was read.
  void showHeldBackWindow();
  // How long a window held back at launch waits for its project's reading,
  // and for the launch's project to be opened at all.
  static constexpr double kHeldBackReadingSeconds = 1.0;
  static constexpr double kHeldBackLaunchSeconds = 3.0;
  // A request's addresses and files, in the main window as it stands.
  platform::instance::Answer openRequestInShownWindow(const platform::instance::Request& request);
  void buildMainWindow();
  void buildMainMenu();  // +Menu.cpp
  void quitNow();
  void _saveInBackground(const QString& package, const QString& followUp, bool saveAs);  // +Project.cpp
  void startProjectHousekeeping();  // +Project.cpp; the constructor calls it

  // Concern state. Each concern file defines its struct, its make...State()
  // (called by the constructor) and its deleter operator.
  struct StateDeleter {
    void operator()(ProjectState* s) const;
    void operator()(GridState* s) const;
    void operator()(SortState* s) const;
    void operator()(ImportState* s) const;
    void operator()(DropState* s) const;
    void operator()(CreateState* s) const;
    void operator()(TouchBarState* s) const;
    void operator()(PopoverState* s) const;
  };
  std::unique_ptr<ProjectState, StateDeleter> project_;
  std::unique_ptr<GridState, StateDeleter> grid_;
  std::unique_ptr<SortState, StateDeleter> sort_;
  std::unique_ptr<ImportState, StateDeleter> import_;
  std::unique_ptr<DropState, StateDeleter> drop_;
  std::unique_ptr<CreateState, StateDeleter> create_;
  std::unique_ptr<TouchBarState, StateDeleter> touchBar_;
  std::unique_ptr<PopoverState, StateDeleter> popover_;
  void makeProjectState();
  void makeGridState();
  void makeSortState();
  void makeImportState();
  void makeDropState();
  void makeCreateState();
  void makeTouchBarState();
  void makePopoverState();

 public:
  // Concern files reach their own state through these (each file defines
  // its struct; other files see an incomplete type).
  ProjectState* projectState() const { return project_.get(); }
  GridState* gridState() const { return grid_.get(); }
  SortState* sortState() const { return sort_.get(); }
  ImportState* importState() const { return import_.get(); }
  DropState* dropState() const { return drop_.get(); }
  CreateState* createState() const { return create_.get(); }
  TouchBarState* touchBarState() const { return touchBar_.get(); }
  PopoverState* popoverState() const { return popover_.get(); }
  void setGridBrowserView(QListView* view) { browserView_ = view; }

 private:
  QVSTalloryWindow* window_ = nullptr;
  QMenu* importMenu_ = nullptr;
  QAction* fsMenuItem_ = nullptr;
  QAction* increaseMenuItem_ = nullptr;
  QAction* decreaseMenuItem_ = nullptr;
  QAction* sortMenuItem_ = nullptr;
  QAction* sortTitleMenuItem_ = nullptr;
  QAction* sortColorMenuItem_ = nullptr;
  QAction* sortRandomlyMenuItem_ = nullptr;
  QAction* showSmallestMenuItem_ = nullptr;
  QAction* showPortraitsMenuItem_ = nullptr;
  QAction* showLandscapesMenuItem_ = nullptr;
  QAction* deleteMenuItem_ = nullptr;
  QMenu* editPhotosMenu_ = nullptr;
  QAction* editPhotosMenuItem_ = nullptr;
  QListView* browserView_ = nullptr;
  QWidget* gridContainer_ = nullptr;
  QStackedWidget* contentStack_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QPushButton* soundtrackButton_ = nullptr;
  QPushButton* settingsButton_ = nullptr;
  QPushButton* emptyImportPhotosButton_ = nullptr;
  QWidget* emptyImportContainerView_ = nullptr;
  QLabel* estimationField_ = nullptr;
  platform::ui::TouchBarStrip* touchBarStrip_ = nullptr;

  QVSPreferencesWindowController* prefsCtr_ = nullptr;
  QVSImportContainerWindowController* importCtr_ = nullptr;
  QVSShareWindowController* shareCtr_ = nullptr;
  QVSProgressTitlebarAccessoryViewController* importProgViewCtr_ = nullptr;
  QVSSplashWindowController* splashCtr_ = nullptr;
  QVSImportFailedWindowController* importFailedWCtr_ = nullptr;
  QWidget* soundtrackPopover_ = nullptr;
  QWidget* vsettingsPopover_ = nullptr;

  QString restoredLastOpenURL_;
  // The project the window is about to show (being read, or handed to the
  // launch): the window goes by its name meanwhile. "" when none.
  QString projectOnItsWay_;
  // The launch holds the main window back until the project it is about to
  // show is read: it comes complete, its grid filled.
  bool windowHeldBack_ = false;
  QVSIndexSet restoredIndexSet_;
  double restoredZoomValue_ = 0.2;
  QRectF restoredVisibleRect_;
};
