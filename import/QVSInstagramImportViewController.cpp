/*
 * Drives the Instagram import source. It builds four state views once, then moves between them as
 * the client reports sign-in, fetching, errors and loaded feeds through its delegate calls. A
 * loaded feed is kept as a map from group key to items, and groupOrder() gives the one ordering
 * that the popup button, the scrubber and the selection code all index by, which keeps them in
 * step. Choosing a group copies its items into currentPhotosArray_, queues their preview downloads
 * and fills the grid model; selection, drag and import requests are all built from that array.
 * forgetGroups() clears all of these places together.
 */
#include "import/QVSInstagramImportViewController.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/QVSFileImportDrop.h"
#include "import/QVSInstagramImageBrowserModel.h"
#include "platform/strings/localized_strings.h"

namespace {

// Looks the key up in the platform's localized strings. The special group keys in the feed map are
// matched against these localized texts, so the same lookup must be used wherever those keys are
// tested.
QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// Picks a theme icon for a group. The all-photos and untagged groups are recognized by their
// localized keys. Every other key gets a tag icon, falling back first to a bookmark icon and then
// to the style's standard icon when the theme has neither.
QIcon groupIcon(QWidget* widget, const QString& key) {
  if (key == tr_("AllInstagramPhotos"))
    return QIcon::fromTheme(QStringLiteral("folder-pictures"), widget->style()->standardIcon(QStyle::SP_DirIcon));
  if (key == tr_("Untagged"))
    return QIcon::fromTheme(QStringLiteral("image-x-generic"), widget->style()->standardIcon(QStyle::SP_FileIcon));
  return QIcon::fromTheme(QStringLiteral("tag"), QIcon::fromTheme(QStringLiteral("bookmark-new"),
                                                                  widget->style()->standardIcon(QStyle::SP_FileDialogInfoView)));
}

// A centered, wrapping, non-selectable label shared by the auth, error, fetching and photo views.
QLabel* messageLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

}  // namespace

// The views are built before the client is made and handed this controller, so every label and
// button exists by the time the client can call back.
QVSInstagramImportViewController::QVSInstagramImportViewController(QVSImportSourceDelegate* delegate,
                                                                   QWidget* parent)
    : QVSImportSource(parent) {
  setDelegate(delegate);
  setObjectName(QStringLiteral("QVSInstagramImportViewController"));
  buildViews();
  instagram_ = std::make_unique<QVSInstagram>(QVSInstagram::clientIDSetting(), this, QVSInstagram::redirectURLSetting());
}

// Unhooks everything that holds a pointer back to this controller: the grid, the client, the
// popup's activated connection and the panel's scrubber. After this, none of them calls into it
// during or after destruction. The scrubber is cleared only where it still points here, since
// another source may have taken it over.
QVSInstagramImportViewController::~QVSInstagramImportViewController() {
  if (imageView_) imageView_->setDelegate(nullptr);
  if (instagram_) instagram_->setDelegate(nullptr);
  if (connectedPopup_) QObject::disconnect(popupConnection_);
  if (auto* scrubber = groupScrubber()) {
    if (scrubber->dataSource() == this) scrubber->setDataSource(nullptr);
    if (scrubber->delegate() == this) scrubber->setDelegate(nullptr);
  }
}

// Builds all four state views hidden in one vertical layout; switchToView shows one of them at a
// time. Nothing here touches the client, which does not exist yet.
void QVSInstagramImportViewController::buildViews() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  // Auth: what signing in does, or that no service is set.
  authView_ = new QWidget(this);
  authView_->setObjectName(QStringLiteral("authView"));
  {
    auto* v = new QVBoxLayout(authView_);
    v->addStretch();
    authMessage_ = messageLabel(authView_);
    authMessage_->setObjectName(QStringLiteral("authMessage"));
    v->addWidget(authMessage_);
    authButton_ = new QPushButton(tr_("InstagramSignInButton"), authView_);
    authButton_->setObjectName(QStringLiteral("authButton"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(authButton_);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    // Both sign-in buttons route to authorize(), which does nothing once the client is detached.
    connect(authButton_, &QPushButton::clicked, this, [this] { authorize(); });
  }

  errorView_ = new QWidget(this);
  errorView_->setObjectName(QStringLiteral("errorView"));
  {
    auto* v = new QVBoxLayout(errorView_);
    v->addStretch();
    auto* icon = new QLabel(errorView_);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning))
                        .pixmap(48, 48));
    v->addWidget(icon);
    errorMessage_ = messageLabel(errorView_);
    errorMessage_->setObjectName(QStringLiteral("errorMessage"));
    errorMessage_->setText(tr_("InstagramErrorMessage"));
    v->addWidget(errorMessage_);
    errAuthButton_ = new QPushButton(tr_("InstagramErrorSignInButton"), errorView_);
    errAuthButton_->setObjectName(QStringLiteral("errAuthButton"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(errAuthButton_);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    connect(errAuthButton_, &QPushButton::clicked, this, [this] { authorize(); });
  }

  fetchingView_ = new QWidget(this);
  fetchingView_->setObjectName(QStringLiteral("fetchingView"));
  {
    auto* v = new QVBoxLayout(fetchingView_);
    v->addStretch();
    spinningWheel_ = new QProgressBar(fetchingView_);
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    spinningWheel_->setRange(0, 0);
    spinningWheel_->setTextVisible(false);
    spinningWheel_->setMaximumWidth(160);
    // The bar shows no text, so the fetching message serves as its accessible name.
    spinningWheel_->setAccessibleName(tr_("InstagramFetchingMessage"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(spinningWheel_);
    row->addStretch();
    v->addLayout(row);
    fetchingMessage_ = messageLabel(fetchingView_);
    fetchingMessage_->setText(tr_("InstagramFetchingMessage"));
    v->addWidget(fetchingMessage_);
    v->addStretch();
  }

  photoView_ = new QWidget(this);
  photoView_->setObjectName(QStringLiteral("photoView"));
  {
    auto* v = new QVBoxLayout(photoView_);
    v->setContentsMargins(0, 0, 0, 0);
    imageView_ = new QVSImportImageBrowserView(photoView_);
    imageView_->setObjectName(QStringLiteral("imageView"));
    // The model is parented to the grid and is deleted with it.
    model_ = new QVSInstagramImageBrowserModel(imageView_);
    imageView_->setModel(model_);
    imageView_->setDelegate(this);
    v->addWidget(imageView_);
    instructionTextField_ = messageLabel(photoView_);
    instructionTextField_->setObjectName(QStringLiteral("instructionTextField"));
    instructionTextField_->setText(tr_("InstagramInstructionText"));
    v->addWidget(instructionTextField_);
  }

  // Every view starts hidden and currentView_ stays null until the first switchToView, so the
  // first switch has nothing to hide.
  for (QWidget* view : {authView_, errorView_, fetchingView_, photoView_}) {
    view->hide();
    layout->addWidget(view);
  }
}

// --- States ---

void QVSInstagramImportViewController::switchToView(QWidget* view, State state) {
  // What the view says (the sign-in text, the reason it cannot sign in, the
  // error) is the source's description and its button's: a reader hears it
  // where the keyboard is. A fetch says nothing: what it ends in is told.
  if (view != fetchingView_) {
    // The fetching view is excluded above, so here the view is the auth, error or photo view. The
    // photo view gets the empty description.
    const QString said = view == authView_ ? authMessage_->text() : view == errorView_ ? errorMessage_->text() : QString();
    // For the photo view the button picked is errAuthButton_, whose description is then cleared as
    // well. Each description is written only when it differs, so repeated switches to the same
    // view leave it untouched.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(view == authView_ ? authButton_ : errAuthButton_)})
      if (w->accessibleDescription() != said) w->setAccessibleDescription(said);
  }
  // Re-entering the shown view neither hides nor re-shows it. stateChanged fires only on a real
  // change of state, so a fetch reported twice emits once.
  if (currentView_ != view) {
    if (currentView_) currentView_->hide();
    currentView_ = view;
    view->show();
  }
  if (state_ != state) {
    state_ = state;
    emit stateChanged();
  }
}

// Raises and activates the panel hosting this source when it is visible, so a fetch or error comes
// to the front. Nothing happens when there is no delegate, no panel, or the panel is this widget
// itself.
void QVSInstagramImportViewController::bringWindowsForward() {
  QWidget* panel = delegate() ? delegate()->panelWindow() : nullptr;
  if (panel && panel != this && panel->isVisible()) {
    panel->raise();
    panel->activateWindow();
  }
}

// The animated flag is ignored here and by the other switch methods.
void QVSInstagramImportViewController::switchToAuthViewAnimated(bool) {
  const bool configured = instagram_ && instagram_->isConfigured();
  authMessage_->setText(configured ? tr_("InstagramAuthMessage") : tr_("InstagramNotConfigured"));
  // Without a service there is nothing to sign in to.
  authButton_->setVisible(configured);
  authButton_->setEnabled(configured);
  switchToView(authView_, State::SignIn);
}

void QVSInstagramImportViewController::switchToErrorViewAnimated(bool) {
  bringWindowsForward();
  // A retry button makes sense only with a configured service, so it is hidden otherwise. It still
  // stays enabled, so showing it again needs no further step.
  errAuthButton_->setVisible(instagram_ && instagram_->isConfigured());
  errAuthButton_->setEnabled(true);
  switchToView(errorView_, State::Error);
}

void QVSInstagramImportViewController::switchToFetchingFeedViewAnimated(bool) {
  // A second call while already fetching returns early. This keeps the wheel from being hidden
  // again and a second 100 ms timer from starting.
  if (currentView_ == fetchingView_) return;
  bringWindowsForward();
  switchToView(fetchingView_, State::Fetching);
  // The wheel shows only when loading takes a moment.
  spinningWheel_->hide();
  fetchingMessage_->hide();
  // The timer is owned by fetchingView_ and is dropped if that view is destroyed first. If the
  // feed arrives within 100 ms, the user never sees the wheel. If the state has moved on by then,
  // the wheel is shown inside a hidden view.
  QTimer::singleShot(100, fetchingView_, [this] {
    spinningWheel_->show();
    fetchingMessage_->show();
  });
}

void QVSInstagramImportViewController::switchToPhotoViewAnimated(bool) { switchToView(photoView_, State::Photos); }

// --- Commands ---

void QVSInstagramImportViewController::start() {
  // Without a configured client, start stops at the auth view, which then says that no service is
  // set.
  if (!instagram_ || !instagram_->isConfigured()) {
    switchToAuthViewAnimated();
    return;
  }
  // A token already in memory skips the keyring read.
  if (!instagram_->_access_token().isEmpty()) {
    _loadFeedAnimated(true);
    return;
  }
  // The keyring answers in the background; meanwhile the source shows it is busy.
  switchToFetchingFeedViewAnimated();
  // startWithToken runs once the stored token has been read. It checks the client again, since
  // detachClient may have reset it in the meantime.
  instagram_->readStoredToken([this] { startWithToken(); });
}

// An empty token after the keyring read means there is no saved sign-in, so the user is asked to
// sign in; otherwise the feed loads.
void QVSInstagramImportViewController::startWithToken() {
  if (!instagram_) return;
  if (instagram_->_access_token().isEmpty()) switchToAuthViewAnimated();
  else _loadFeedAnimated(true);
}

void QVSInstagramImportViewController::authorize() {
  if (instagram_) instagram_->_authorize();
}

// A reload with no usable sign-in falls back to start(), which picks the auth or fetching path
// itself.
void QVSInstagramImportViewController::reload() {
  if (!instagram_ || !instagram_->isConfigured() || instagram_->_access_token().isEmpty()) {
    start();
    return;
  }
  // The cache goes, the groups' previews with it: nothing of the old feed is
  // offered while the new one loads.
  forgetGroups();
  instagram_->_clearCache();
  _loadFeedAnimated(true);
}

// Switches accounts and blanks the token at once, and clears the groups, but shows the auth view
// only after one second. The timer is owned by this controller, so it cannot fire after
// destruction.
void QVSInstagramImportViewController::reauthorize() {
  if (!instagram_) return;
  instagram_->_changeAccount();
  instagram_->set_access_token(QString());
  forgetGroups();
  QTimer::singleShot(1000, this, [this] { switchToAuthViewAnimated(); });
}

void QVSInstagramImportViewController::forgetGroups() {
  // Nothing of the signed-out account stays choosable: not in the popup, the
  // strip or the grid.
  tagsAndPhotosDictionary_.clear();
  currentPhotosArray_.clear();
  model_->setItems({});
  imageView_->reloadData();
  instructionTextField_->setText(tr_("InstagramInstructionText"));
  instructionTextField_->show();
  // Import stays off until popupMenuDidSelectItem chooses a group again.
  if (delegate()) delegate()->enableImportButton(false);
  if (QComboBox* popup = popupButton()) {
    // The popup belongs to the panel. Dropping the connection stops its activated signal from
    // selecting groups that no longer exist.
    if (connectedPopup_) QObject::disconnect(popupConnection_);
    connectedPopup_ = nullptr;
    popup->clear();
  }
  if (auto* scrubber = groupScrubber()) {
    scrubber->reloadData();
    // An index of -1 leaves the scrubber with nothing selected.
    scrubber->setSelectedIndex(-1);
  }
}

// The view is switched here first. The client's later instagramStartedLoadingFeed calls the same
// switch, which then returns early because the fetching view is already current.
void QVSInstagramImportViewController::_loadFeedAnimated(bool animated) {
  switchToFetchingFeedViewAnimated(animated);
  if (instagram_) instagram_->_loadFeedAnimated(animated);
}

// Clears the client's delegate before destroying it, so nothing it does while being torn down
// calls back here. Afterwards every client-dependent method here sees null and returns or falls
// back.
void QVSInstagramImportViewController::detachClient() {
  if (!instagram_) return;
  instagram_->setDelegate(nullptr);
  instagram_.reset();
}

// The outgoing client is unhooked before the move assignment destroys it, and the incoming one
// gets this controller as its delegate. Passing null just detaches.
void QVSInstagramImportViewController::setInstagram(std::unique_ptr<QVSInstagram> client) {
  if (instagram_) instagram_->setDelegate(nullptr);
  instagram_ = std::move(client);
  if (instagram_) instagram_->setDelegate(this);
}

// --- Client messages ---

bool QVSInstagramImportViewController::respondsToInstagramMessage(Message) const { return true; }

void QVSInstagramImportViewController::instagramStartedLoadingFeed(QVSInstagram*) {
  switchToFetchingFeedViewAnimated();
}

// Maps the client's failure kind to the error view's text. None, and any value not listed, falls
// through to the generic error message.
QString QVSInstagramImportViewController::failureMessage(QVSInstagram::Failure failure) {
  using Failure = QVSInstagram::Failure;
  switch (failure) {
    case Failure::NotConfigured:
      return tr_("InstagramNotConfigured");
    case Failure::SignInRefused:
      return tr_("InstagramErrorSignInRefused");
    case Failure::NotReached:
      return tr_("InstagramErrorNotReached");
    case Failure::TokenRefused:
      return tr_("InstagramErrorTokenRefused");
    case Failure::ServiceFailed:
      return tr_("InstagramErrorServiceFailed");
    case Failure::Unreadable:
      return tr_("InstagramErrorUnreadable");
    case Failure::CacheFailed:
      return tr_("InstagramErrorCacheFailed");
    case Failure::None:
      break;
  }
  return tr_("InstagramErrorMessage");
}

void QVSInstagramImportViewController::instagramEncounteredError(QVSInstagram* client, const QString&) {
  // The client has removed its cache: the groups read before go with it
  // (their previews would be fetched into it again, their Import would find
  // nothing to show).
  forgetGroups();
  // A null client counts as no failure, which gives the generic message.
  errorMessage_->setText(failureMessage(client ? client->lastFailure() : QVSInstagram::Failure::None));
  switchToErrorViewAnimated();
}

void QVSInstagramImportViewController::instagramDidLoadFeedWithTags(QVSInstagram*, const QVSInstagramTagGroups& tags) {
  if (tags.isEmpty()) {
    // No media: nothing to choose, and the photo view says so (the groups
    // of an earlier feed are not this feed's).
    forgetGroups();
    // After forgetGroups, groupOrder is empty, so this leaves the popup with only its disabled
    // title and a fresh connection.
    rebuildPopupMenu();
    instructionTextField_->setText(tr_("InstagramEmptyFeed"));
    switchToPhotoViewAnimated();
    return;
  }
  // Replacing the map drops the previous feed's groups. The grid stays empty until a group is
  // chosen, and the popup and scrubber are rebuilt from the new keys.
  tagsAndPhotosDictionary_ = tags;
  currentPhotosArray_.clear();
  model_->setItems({});
  imageView_->reloadData();
  instructionTextField_->setText(tr_("InstagramInstructionText"));
  instructionTextField_->show();
  rebuildPopupMenu();
  if (auto* scrubber = groupScrubber()) {
    scrubber->reloadData();
    scrubber->setSelectedIndex(0);
    scrubber->setSelectedIndex(-1);
  }
  switchToPhotoViewAnimated();
}

// --- Groups ---

QStringList QVSInstagramImportViewController::groupOrder() const {
  // The two special groups come first, each only if present, matched by their localized keys.
  // Every key starting with '#' follows in sorted order, and any other key is left out of both the
  // popup and the scrubber. Example: the all-photos key, "#sea" and "#Beach" give all-photos,
  // "#Beach", "#sea", because 'B' sorts before 's' in plain UTF-16 comparison.
  const QString all = tr_("AllInstagramPhotos");
  const QString untagged = tr_("Untagged");
  QStringList order;
  if (tagsAndPhotosDictionary_.contains(all)) order << all;
  if (tagsAndPhotosDictionary_.contains(untagged)) order << untagged;
  QStringList tags;
  for (auto it = tagsAndPhotosDictionary_.cbegin(); it != tagsAndPhotosDictionary_.cend(); ++it)
    if (it.key().startsWith(QLatin1Char('#'))) tags << it.key();
  // Plain comparison of the UTF-16 units, as the groups' keys are data.
  std::sort(tags.begin(), tags.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  return order + tags;
}

// A count of 1 gets the singular text; zero and every other count get the plural format filled
// with the number.
QString QVSInstagramImportViewController::amountText(qsizetype count) {
  if (count == 1) return tr_("PhotoForTagAmount");
  return platform::localizedFormat(QStringLiteral("PhotosForTagAmount"), {QString::number(count)});
}

// The popup belongs to the panel delegate, and this returns null when there is no delegate or it
// offers none. The const_cast only lets this source be passed to the delegate as the one asking.
QComboBox* QVSInstagramImportViewController::popupButton() const {
  if (!delegate()) return nullptr;
  return delegate()->popupButtonForImportAlbums(const_cast<QVSInstagramImportViewController*>(this));
}

platform::ui::Scrubber* QVSInstagramImportViewController::groupScrubber() const {
  return delegate() ? delegate()->albumsScrubber() : nullptr;
}

// Rebuilds the popup from scratch: a disabled title at index 0, the special groups, a separator
// before the first hashtag, then the hashtags. Each group item carries its key as item data and a
// tooltip with its photo count. Example: all-photos and "#sea" give the title at 0, all-photos at
// 1, the separator at 2 and "#sea" at 3.
void QVSInstagramImportViewController::rebuildPopupMenu() {
  QComboBox* popup = popupButton();
  if (!popup) return;
  // The old activated connection is dropped first, so one choice never runs two handlers.
  if (connectedPopup_) QObject::disconnect(popupConnection_);
  popup->clear();
  popup->addItem(tr_("InstagramTagsPopupMenuTitle"));
  if (auto* items = qobject_cast<QStandardItemModel*>(popup->model())) {
    // The title is disabled so it cannot be chosen. It also has no item data, which the activated
    // handler below treats as no group.
    if (QStandardItem* title = items->item(0)) title->setEnabled(false);
  }
  const QString all = tr_("AllInstagramPhotos");
  const QString untagged = tr_("Untagged");
  bool separated = false;
  for (const QString& key : groupOrder()) {
    if (!separated && key != all && key != untagged) {
      popup->insertSeparator(popup->count());
      separated = true;
    }
    const auto& items = tagsAndPhotosDictionary_[key];
    popup->addItem(groupIcon(this, key), key, key);
    popup->setItemData(popup->count() - 1,
                       platform::localizedFormat(QStringLiteral("TagTableCellViewToolTip"), {amountText(items.size())}),
                       Qt::ToolTipRole);
  }
  popup->setCurrentIndex(0);
  connectedPopup_ = popup;
  // The title and separators carry no data, so they would yield an empty key and are ignored.
  popupConnection_ = connect(popup, &QComboBox::activated, this, [this, popup](int index) {
    const QString key = popup->itemData(index).toString();
    if (!key.isEmpty()) popupMenuDidSelectItem(key);
  });
}

// Every group change goes through here, whether it comes from the popup, the scrubber or a caller.
// It syncs the scrubber and popup to the key, enables Import, copies the group into
// currentPhotosArray_, queues each preview download and refills the grid. Unknown keys are
// ignored, which also keeps the indexOf below from being -1.
void QVSInstagramImportViewController::popupMenuDidSelectItem(const QString& groupKey) {
  if (!tagsAndPhotosDictionary_.contains(groupKey)) return;
  const int position = int(groupOrder().indexOf(groupKey));
  if (auto* scrubber = groupScrubber()) {
    scrubber->setSelectedIndex(position);
    scrubber->scrollItemToCenter(position, true);
  }
  if (QComboBox* popup = popupButton()) {
    const int index = popup->findData(groupKey);
    // The index is set only when it differs, and setCurrentIndex does not emit activated, so a
    // choice made in the popup does not re-enter this method.
    if (index >= 0 && popup->currentIndex() != index) popup->setCurrentIndex(index);
  }
  if (delegate()) delegate()->enableImportButton(true);
  currentPhotosArray_ = tagsAndPhotosDictionary_.value(groupKey);
  instructionTextField_->hide();
  // Previews finish later, so the model is reached through a QPointer that goes null if the model
  // is destroyed first. The raw pointer identifies the item without holding another reference to
  // it.
  QPointer<QVSInstagramImageBrowserModel> model(model_);
  for (const QVSInstagramItemRef& item : currentPhotosArray_) {
    const QVSInstagramItem* raw = item.get();
    // model_ is the context, so a completion is dropped once the model is gone. An item whose
    // preview is already on disk returns without reporting.
    item->downloadLowResWithBlock(model_, [model, raw] {
      if (model) model->itemChanged(raw);
    });
  }
  // Completions are queued to the main thread, so each itemChanged arrives after this call has
  // listed the item.
  model_->setItems(currentPhotosArray_);
  imageView_->reloadData();
  imageView_->scrollToTop();
}

// --- Request items ---

QList<QVSImportRequestItem> QVSInstagramImportViewController::requestItems(
    const QList<QVSInstagramItemRef>& items) const {
  // One request item per group item, in order. Each holds the fully encoded standard-resolution
  // address and the local preview path, which is empty while the preview file is not known to
  // exist.
  QList<QVSImportRequestItem> result;
  for (const QVSInstagramItemRef& item : items)
    result << QVSImportItems::requestItem(item->standardURL.toString(QUrl::FullyEncoded), item->imageRepresentation());
  return result;
}

QList<QVSImportRequestItem> QVSInstagramImportViewController::selectedURLs() const {
  QList<QVSInstagramItemRef> items;
  // Selection indexes refer to currentPhotosArray_, which the grid model mirrors; out-of-range
  // indexes are skipped.
  for (int index : imageView_->selectionIndexes())
    if (index >= 0 && index < currentPhotosArray_.size()) items << currentPhotosArray_.at(index);
  return requestItems(items);
}

std::optional<QList<QVSImportRequestItem>> QVSInstagramImportViewController::allURLsForTagSelection() const {
  // No current group and an empty group both give nullopt.
  if (currentPhotosArray_.isEmpty()) return std::nullopt;
  return requestItems(currentPhotosArray_);
}

void QVSInstagramImportViewController::allURLsForClickedRow(GroupItemsCompletion completion) {
  if (!completion) return;
  GroupItems result;
  // Answers with the group shown in the popup, not the scrubber. No popup, or the title row being
  // current, gives an empty item list because the lookup finds no such key.
  if (QComboBox* popup = popupButton()) result.items = requestItems(tagsAndPhotosDictionary_.value(popup->currentData().toString()));
  // The groups are in memory already; the answer still comes on a later turn
  // of the event loop, and not at all once this view is gone.
  QTimer::singleShot(0, this, [completion, result] { completion(result); });
}

// --- Grid ---

bool QVSInstagramImportViewController::respondsToImageBrowserMessage(ImageBrowserMessage message) const {
  // Only Enter, double-click and drag writing are handled; no other grid message is sent here.
  return message == ImageBrowserMessage::DidPressEnter || message == ImageBrowserMessage::CellWasDoubleClicked ||
         message == ImageBrowserMessage::WriteItems;
}

// Enter and double-click both import the current selection through the panel.
void QVSInstagramImportViewController::imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate*) {
  if (delegate()) delegate()->import();
}

void QVSInstagramImportViewController::imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserViewWithKeyDownDelegate*,
                                                                               int) {
  if (delegate()) delegate()->import();
}

int QVSInstagramImportViewController::imageBrowserWriteItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*,
                                                                      const QList<int>& indexes, QMimeData* data) {
  // The whole selection goes, even when the drag began on one of its items.
  data->setData(QVSFileImportDrop::kImportURLType, QVSFileImportDrop::importURLData(selectedURLs()));
  // The count returned is that of the indexes given. It is not the number of request items
  // written, which come from the whole selection and skip out-of-range rows.
  return int(indexes.size());
}

// --- Scrubber ---

int QVSInstagramImportViewController::numberOfItemsForScrubber(platform::ui::Scrubber*) {
  // The scrubber uses groupOrder() positions, the popup's order without its title and separator,
  // so a scrubber index maps straight to a key.
  return int(groupOrder().size());
}

QWidget* QVSInstagramImportViewController::scrubberViewForItemAtIndex(platform::ui::Scrubber*, int index) {
  const QStringList order = groupOrder();
  // An out-of-range index gets an empty label rather than failing.
  auto* view = new platform::ui::ScrubberTextItemView(index >= 0 && index < order.size() ? order.at(index) : QString());
  view->setObjectName(QStringLiteral("album"));
  return view;
}

QSize QVSInstagramImportViewController::scrubberSizeForItemAtIndex(platform::ui::Scrubber*, int index) {
  const QStringList order = groupOrder();
  const QString key = index >= 0 && index < order.size() ? order.at(index) : QString();
  // The width fits the label text and the height is fixed at 30.
  return QSize(platform::ui::ScrubberTextItemView::fittingWidth(key, 16), 30);
}

void QVSInstagramImportViewController::scrubberDidSelectItemAtIndex(platform::ui::Scrubber*, int index) {
  const QStringList order = groupOrder();
  // An index from a stale scrubber, past the current groups, is ignored.
  if (index < 0 || index >= order.size()) return;
  popupMenuDidSelectItem(order.at(index));
}
