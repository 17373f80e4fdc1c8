#pragma once
// The Instagram source of the online import panel: whether the user is
// signed in, the tag groups of the feed (all photos, the untagged ones, one
// group per hashtag) in the panel's popup button and scrubber, and a grid of
// the chosen group's photos to import or drag into the project.
//
// Four state views, one shown at a time: auth (sign in, or that no compatible
// service is set), error, fetching, photos. The source owns its client
// (QVSInstagram); the panel detaches it before dropping the source.
//
// Threads: main thread only; the client reports on the main thread.
#include <QPointer>
#include <QStringList>
#include <memory>

#include "import/QVSImportSource.h"
#include "import/QVSInstagram.h"
#include "import/QVSImportImageBrowserView.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVSInstagramImageBrowserModel;

class QVSInstagramImportViewController : public QVSImportSource,
                                         public QVSInstagramDelegate,
                                         public ImageBrowserViewWithKeyDownDelegateDelegateMethods {
  Q_OBJECT

 public:
  explicit QVSInstagramImportViewController(QVSImportSourceDelegate* delegate = nullptr, QWidget* parent = nullptr);
  ~QVSInstagramImportViewController() override;

  // --- QVSImportSource ---
  void start() override;
  void reload() override;
  void reauthorize() override;
  QList<QVSImportRequestItem> selectedURLs() const override;
  std::optional<QList<QVSImportRequestItem>> allURLsForTagSelection() const override;
  void allURLsForClickedRow(GroupItemsCompletion completion) override;
  void detachClient() override;
  State state() const override { return state_; }

  // The client (null once detached).
  QVSInstagram* instagram() const { return instagram_.get(); }
  void setInstagram(std::unique_ptr<QVSInstagram> client);

  // The sign-in button's action.
  void authorize();
  // Shows the fetching view and asks the client for the feed.
  void _loadFeedAnimated(bool animated = true);
  // Shows the group under that key in the grid (from the popup or the scrubber).
  void popupMenuDidSelectItem(const QString& groupKey);

  void switchToAuthViewAnimated(bool animated = false);
  void switchToErrorViewAnimated(bool animated = false);
  void switchToFetchingFeedViewAnimated(bool animated = false);
  void switchToPhotoViewAnimated(bool animated = false);

  // All photos, then untagged (when there are any), then the "#" groups
  // ascending by plain comparison.
  QStringList groupOrder() const;
  const QVSInstagramTagGroups& tagsAndPhotosDictionary() const { return tagsAndPhotosDictionary_; }
  const QList<QVSInstagramItemRef>& currentPhotosArray() const { return currentPhotosArray_; }
  // "1 photo" or "N photos".
  static QString amountText(qsizetype count);
  // What the error view says about a failure of the client.
  static QString failureMessage(QVSInstagram::Failure failure);

  // --- Views (tests look at them) ---
  QWidget* authView() const { return authView_; }
  QWidget* errorView() const { return errorView_; }
  QWidget* fetchingView() const { return fetchingView_; }
  QWidget* photoView() const { return photoView_; }
  QWidget* currentView() const { return currentView_; }
  QPushButton* authButton() const { return authButton_; }
  QPushButton* errAuthButton() const { return errAuthButton_; }
  QLabel* authMessage() const { return authMessage_; }
  QLabel* errorMessage() const { return errorMessage_; }
  QLabel* instructionTextField() const { return instructionTextField_; }
  QVSImportImageBrowserView* imageView() const { return imageView_; }

  // --- QVSInstagramDelegate ---
  bool respondsToInstagramMessage(Message message) const override;
  void instagramDidLoadFeedWithTags(QVSInstagram* client, const QVSInstagramTagGroups& tags) override;
  void instagramStartedLoadingFeed(QVSInstagram* client) override;
  void instagramEncounteredError(QVSInstagram* client, const QString& reason) override;

  // --- The grid ---
  bool respondsToImageBrowserMessage(ImageBrowserMessage message) const override;
  void imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate* view) override;
  void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserViewWithKeyDownDelegate* view, int index) override;
  int imageBrowserWriteItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate* view, const QList<int>& indexes,
                                      QMimeData* data) override;

  // --- The panel's group scrubber ---
  int numberOfItemsForScrubber(platform::ui::Scrubber* scrubber) override;
  QWidget* scrubberViewForItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;
  QSize scrubberSizeForItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;
  void scrubberDidSelectItemAtIndex(platform::ui::Scrubber* scrubber, int index) override;

 private:
  void buildViews();
  void switchToView(QWidget* view, State state);
  void bringWindowsForward();
  QComboBox* popupButton() const;
  platform::ui::Scrubber* groupScrubber() const;
  void rebuildPopupMenu();
  void forgetGroups();
  QList<QVSImportRequestItem> requestItems(const QList<QVSInstagramItemRef>& items) const;
  void startWithToken();

  State state_ = State::Idle;
  std::unique_ptr<QVSInstagram> instagram_;
  QVSInstagramTagGroups tagsAndPhotosDictionary_;
  QList<QVSInstagramItemRef> currentPhotosArray_;
  QPointer<QComboBox> connectedPopup_;
  QMetaObject::Connection popupConnection_;

  QWidget* authView_ = nullptr;
  QWidget* errorView_ = nullptr;
  QWidget* fetchingView_ = nullptr;
  QWidget* photoView_ = nullptr;
  QWidget* currentView_ = nullptr;
  QPushButton* authButton_ = nullptr;
  QPushButton* errAuthButton_ = nullptr;
  QLabel* authMessage_ = nullptr;
  QLabel* errorMessage_ = nullptr;
  QLabel* fetchingMessage_ = nullptr;
  QProgressBar* spinningWheel_ = nullptr;
  QLabel* instructionTextField_ = nullptr;
  QVSImportImageBrowserView* imageView_ = nullptr;
  QVSInstagramImageBrowserModel* model_ = nullptr;
};
