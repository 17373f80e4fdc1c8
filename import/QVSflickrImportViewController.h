#pragma once
// The Flickr source of the import panel: sign-in, the signed-in account's
// albums in the panel's popup button (and its albums scrubber), and a grid of
// the chosen album's photos (videos left out) with their 240-pixel previews.
// Chosen photos become QVSImportRequestItems (the original's address and the
// cached preview's path); a drag out of the grid writes one
// "Quorvale.TalloryImportURL" line per photo.
//
// Four state views, one at a time: sign-in (auth), error, fetching, photos.
//
// Threads: the view lives on the main thread. Every request of the client
// (stored accounts, album list, album pages, emptying the cache) runs on a
// worker of the global pool; results come back as queued calls on this view,
// dropped when the view is gone, and ignored when a newer load has started
// since. Previews are decoded on a worker too.
//
// Ownership: the panel owns the view. The Flickr client is shared and not
// owned; the view is the client's delegate while it is shown and clears
// itself in detachClient() and its destructor. The client must outlive the
// view's background work (the shared client lives as long as the process).
#include <QHash>
#include <QList>
#include <QPointer>
#include <atomic>
#include <memory>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"
#include "import/QVSImportImageBrowserView.h"
#include "import/QVSImportSource.h"
#include "import/QVSflickrImportProblem.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QMimeData;

class QVSflickrImportViewController : public QVSImportSource,
                                      public QVSflickrAuthorizationDelegate,
                                      public QVSflickrPhotoLoading,
                                      public ImageBrowserViewWithKeyDownDelegateDelegateMethods {
  Q_OBJECT

 public:
  // The size code of previews and of downloads.
  static constexpr unsigned kPreviewSize = QVSflickrPhotoSize::Small;   // 240
  static constexpr unsigned kDownloadSize = QVSflickrPhotoSize::Original;  // 1025
  // The drag format, and the text that stands for a missing preview path.
  static inline const QString kImportURLType = QStringLiteral("Quorvale.TalloryImportURL");
  static inline const QString kBoundary = QStringLiteral("--!QVSBOUNDARY!--");
  static inline const QString kMissingPreview = QStringLiteral("(null)");

  // flickr null: the shared client.
  explicit QVSflickrImportViewController(QWidget* parent = nullptr, QVSflickr* flickr = nullptr);
  ~QVSflickrImportViewController() override;

  QVSflickr* flickr() const { return flickr_; }
  void setFlickr(QVSflickr* flickr);

  // --- QVSImportSource ---
  void start() override;
  void reload() override;
  void reauthorize() override;
  void detachClient() override { setFlickr(nullptr); }
  QList<QVSImportRequestItem> selectedURLs() const override;
  std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const override;
  void allURLsForClickedRow(GroupItemsCompletion completion) override;
  State state() const override { return state_; }
  bool hasChosenGroup() const override { return albumChosen_; }

  // Starts a sign-in with read rights.
  void authorize();
  // Loads the photos of the album at that row of the popup button (row 0 is
  // the title row).
  void popupMenuDidSelectItem(int row);

  // --- Client and photo callbacks (main thread) ---
  void flickrDidAuthorize(QVSflickr* flickr, bool didAuthorize, const QVSflickrError* error) override;
  bool implements(QVSflickrPhotoLoading::Method method) const override {
    return method == QVSflickrPhotoLoading::Method::DidLoadPreviewPhoto;
  }
  void flickrPhotoDidLoadPreviewPhotoOfSize(QVSflickrPhoto* photo, unsigned size, const QString& fileURL) override;

  // --- The grid's delegate ---
  bool respondsToImageBrowserMessage(ImageBrowserMessage message) const override;
  void imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate* view) override;
  void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserViewWithKeyDownDelegate* view, int index) override;
  int imageBrowserWriteItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate* view, const QList<int>& indexes,
                                      QMimeData* data) override;

  // --- The panel's albums scrubber ---
  int numberOfItemsForScrubber(platform::ui::Scrubber* scrubber) override;
  QWidget* scrubberViewForItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;
  QSize scrubberSizeForItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;
  void scrubberDidSelectItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;

  // The drag line of one request item.
  static QString dragString(const QVSImportRequestItem& item);

  // Named parts (tests).
  QVSImportImageBrowserView* imageView() const { return imageView_; }
  QWidget* currentView() const { return currentView_; }
  QWidget* authView() const { return authView_; }
  QWidget* errorView() const { return errorView_; }
  QWidget* fetchingView() const { return fetchingView_; }
  QWidget* photoView() const { return photoView_; }
  QLabel* errorLabel() const { return errorDetail_; }
  QLabel* errorTitleLabel() const { return errorTitle_; }
  QPushButton* authButton() const { return authButton_; }
  QPushButton* errAuthButton() const { return errAuthButton_; }
  QLabel* instructionTextField() const { return instructionTextField_; }
  QProgressBar* loadingIndicator() const { return loadingIndicator_; }
  QList<QVSflickrPhotoSetPtr> photosets() const { return photosets_; }
  QList<QVSflickrPhotoPtr> currentPhotosArray() const { return currentPhotos_; }
  // Previews that arrived so far (decoded).
  int previewCount() const { return int(previews_.size()); }

 signals:
  // An album's photos are in the grid (the previews may still be on their way).
  void albumLoaded();
  // The album list is in the popup button.
  void albumsLoaded();

 private:
  class PhotoModel;
  struct AlbumRead;

  void switchToAuthView();
  void switchToErrorView(const QVSflickrImportProblem& problem);
  void errorButtonPressed();
  // Signs every account out, then shows the sign-in view (and with
  // thenSignIn starts a sign-in).
  void signOut(bool thenSignIn);
  void switchToFetchingView();
  void switchToPhotoView();
  void switchToView(QWidget* view, State state);
  void bringPanelForward();
  // Loads the album list on a worker; with restoreAccount, first takes the
  // first stored account (no account: the sign-in view); with emptyCache,
  // first empties the client's cache.
  void loadAlbums(bool restoreAccount, bool emptyCache);
  void albumsArrived(int generation, bool noAccount, const QList<QVSflickrPhotoSetPtr>& sets,
                     const QVSflickrError& error);
  void fillPopupButton();
  void albumArrived(int generation, const QList<QVSflickrPhotoPtr>& photos, const QVSflickrError& failure,
                    bool nothingRead);
  QVSImportRequestItem requestItem(const QVSflickrPhotoPtr& photo) const;
  QList<QVSImportRequestItem> requestItems(const QList<QVSflickrPhotoPtr>& photos) const;
  QVSflickrPhotoSetPtr albumAtPopupRow(int row) const;
  void connectPopupButton();
  // Nothing of the album list stays to choose or import: not in the popup
  // button, the scrubber or the grid.
  void forgetAlbums();
  // The album's photos stop reporting to this view.
  void forgetPhotos();

  QVSflickr* flickr_ = nullptr;
  State state_ = State::Idle;
  QStackedLayout* stack_ = nullptr;
  QWidget* currentView_ = nullptr;
  QWidget* authView_ = nullptr;
  QWidget* errorView_ = nullptr;
  QWidget* fetchingView_ = nullptr;
  QWidget* photoView_ = nullptr;
  QLabel* authMessage_ = nullptr;
  QPushButton* authButton_ = nullptr;
  QLabel* errorTitle_ = nullptr;
  QLabel* errorDetail_ = nullptr;
  QVSflickrImportProblem::Remedy errorRemedy_ = QVSflickrImportProblem::Remedy::TryAgain;
  QPushButton* errAuthButton_ = nullptr;
  QProgressBar* spinningWheel_ = nullptr;
  QVSImportImageBrowserView* imageView_ = nullptr;
  PhotoModel* model_ = nullptr;
  QLabel* instructionTextField_ = nullptr;
  QProgressBar* loadingIndicator_ = nullptr;

  QList<QVSflickrPhotoSetPtr> photosets_;      // sorted by title
  QList<QVSflickrPhotoPtr> currentPhotos_;     // photos of the chosen album, album order
  bool albumChosen_ = false;                   // an album was chosen since the list came
  QHash<QString, QString> previewPaths_;       // photo ID -> cached preview file
  QHash<QString, QImage> previews_;            // photo ID -> decoded preview
  QPointer<QComboBox> popup_;                  // the panel's popup while connected
  bool signingIn_ = false;                     // a sign-in shows the sign-in view
  QPointer<QWidget> keyboardLetGo_;            // the error's button, let go by a fetch
  // Loads that were started; a result of an older one is dropped.
  int albumsGeneration_ = 0;
  int albumGeneration_ = 0;
  // Shared with workers: false once the view is gone (decoded previews are dropped).
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
