#include "import/QVSflickrImportViewController.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "import/QVSImportContainerIcons.h"
#include "import/QVSflickrImportProblem.h"
#include "platform/files/outside_file.h"
#include "platform/log/log.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_item_model.h"
#include "platform/ui/scrubber.h"

namespace {

QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

constexpr int kScrubberItemHeight = 30;
constexpr int kScrubberFontPixels = 16;

// Runs `work` on a worker of the global pool.
void runInBackground(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

// Runs `fn` on the main thread, only while `guard` (made on the main thread)
// still points at its view.
template <typename Fn>
void onMain(const QPointer<QVSflickrImportViewController>& guard, Fn fn) {
  QMetaObject::invokeMethod(
      qApp,
      [guard, fn = std::move(fn)]() mutable {
        if (guard) fn(guard.data());
      },
      Qt::QueuedConnection);
}

QString errorText(const QVSflickrError& error) {
  if (!error.isSet()) return {};
  if (error.errorDescription().isEmpty()) return error.errorTitle();
  return error.errorTitle() + QStringLiteral(": ") + error.errorDescription();
}

// A button whose double click is one press: its second click would start a
// second sign-in (or load) right behind the first. Every other press, by the
// mouse or the keyboard, is taken.
class OnePressButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

QLabel* wrappedLabel(const QString& text, QWidget* parent, int pixelSize = 0, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QFont font = label->font();
  if (pixelSize > 0) font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading a whole album, page by page (worker thread)

struct QVSflickrImportViewController::AlbumRead {
  QList<QVSflickrPhotoPtr> photos;  // media type photo only, album order
  QVSflickrError failure;           // set when a page could not be read
  quint64 pagesRead = 0;            // pages read before the failure

  static AlbumRead read(QVSflickr* flickr, const QVSflickrPhotoSetPtr& set) {
    AlbumRead result;
    if (!flickr || !set) return result;
    // An album without items has no page 1: nothing to ask.
    if (set->photoCount() + set->videoCount() == 0) return result;
    quint64 pages = 1;
    for (quint64 page = 1; page <= pages; ++page) {
      QVSflickrError error;
      const QVSflickrReturnObjectsContainerPtr container = flickr->photosOfPhotoset(set, page, &error);
      if (!container) {
        result.failure = error.isSet() ? error : QVSflickrError::unknownError();
        QVS_LOG(QStringLiteral("page %1 of album %2 not read: %3")
                    .arg(page)
                    .arg(set->photosetID(), errorText(result.failure)));
        return result;
      }
      result.pagesRead = page;
      if (page == 1) pages = std::max<quint64>(1, container->pages());
      for (const QVSflickrPhotoPtr& photo : container->objectsOf<QVSflickrPhoto>())
        if (photo->mediaType() == 0) result.photos.append(photo);
    }
    return result;
  }
};

// ---------------------------------------------------------------------------
// The grid's items: the current album's photos

class QVSflickrImportViewController::PhotoModel : public ImageBrowserItemModel {
 public:
  explicit PhotoModel(QVSflickrImportViewController* owner) : ImageBrowserItemModel(owner), owner_(owner) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(owner_->currentPhotos_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= owner_->currentPhotos_.size()) return {};
    const QVSflickrPhotoPtr& photo = owner_->currentPhotos_.at(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole:
        return photo->title();
      case Qt::AccessibleTextRole:
        // A photo without a title is read by its place in the album.
        return photo->title().trimmed().isEmpty()
                   ? platform::localizedFormat(QStringLiteral("ImportPanelUntitledPhotoName"), {QString::number(index.row() + 1)})
                   : photo->title();
      case Qt::DecorationRole:
        return owner_->previews_.value(photo->photoID());
      case ImagePathRole:
        return owner_->previewPaths_.value(photo->photoID());
      case PixelSizeRole: {
        const QImage preview = owner_->previews_.value(photo->photoID());
        if (!preview.isNull()) return QSizeF(preview.size());
        return photo->pixelSizeForSize(kPreviewSize);
      }
      default:
        return {};
    }
  }
  void rowChanged(int row) {
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i);
  }

 private:
  QVSflickrImportViewController* owner_;
};

// ---------------------------------------------------------------------------
// Life

QVSflickrImportViewController::QVSflickrImportViewController(QWidget* parent, QVSflickr* flickr)
    : QVSImportSource(parent) {
  setObjectName(QStringLiteral("flickrImportView"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);

  // Sign-in.
  authView_ = new QWidget(this);
  authView_->setObjectName(QStringLiteral("authView"));
  {
    auto* column = new QVBoxLayout(authView_);
    column->setContentsMargins(48, 24, 48, 24);
    column->addStretch(1);
    auto* icon = new QLabel(authView_);
    icon->setPixmap(QVSImportContainerIcons::flickrIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    column->addWidget(wrappedLabel(tr_("FlickrAuthTitle"), authView_, 20, true));
    authMessage_ = wrappedLabel(tr_("FlickrAuthMessage"), authView_);
    authMessage_->setObjectName(QStringLiteral("authMessage"));
    column->addWidget(authMessage_);
    authButton_ = new OnePressButton(tr_("FlickrAuthButton"), authView_);
    authButton_->setObjectName(QStringLiteral("authButton"));
    column->addWidget(authButton_, 0, Qt::AlignHCenter);
    column->addStretch(2);
    connect(authButton_, &QPushButton::clicked, this, &QVSflickrImportViewController::authorize);
  }

  // Error.
  errorView_ = new QWidget(this);
  errorView_->setObjectName(QStringLiteral("errorView"));
  {
    auto* column = new QVBoxLayout(errorView_);
    column->setContentsMargins(48, 24, 48, 24);
    column->addStretch(1);
    errorTitle_ = wrappedLabel(tr_("FlickrErrorTitle"), errorView_, 20, true);
    errorTitle_->setObjectName(QStringLiteral("errorTitle"));
    column->addWidget(errorTitle_);
    errorDetail_ = wrappedLabel(tr_("FlickrErrorMessage"), errorView_);
    errorDetail_->setObjectName(QStringLiteral("errorDetail"));
    column->addWidget(errorDetail_);
    errAuthButton_ = new OnePressButton(tr_("FlickrErrorButton"), errorView_);
    errAuthButton_->setObjectName(QStringLiteral("errAuthButton"));
    column->addWidget(errAuthButton_, 0, Qt::AlignHCenter);
    column->addStretch(2);
    connect(errAuthButton_, &QPushButton::clicked, this, &QVSflickrImportViewController::errorButtonPressed);
  }

  // Fetching.
  fetchingView_ = new QWidget(this);
  fetchingView_->setObjectName(QStringLiteral("fetchingView"));
  {
    auto* column = new QVBoxLayout(fetchingView_);
    column->addStretch(1);
    spinningWheel_ = new QProgressBar(fetchingView_);
    spinningWheel_->setRange(0, 0);
    spinningWheel_->setTextVisible(false);
    spinningWheel_->setFixedWidth(160);
    spinningWheel_->setAccessibleName(tr_("FlickrFetching"));
    column->addWidget(spinningWheel_, 0, Qt::AlignHCenter);
    column->addWidget(wrappedLabel(tr_("FlickrFetching"), fetchingView_));
    column->addStretch(1);
  }

  // Photos.
  photoView_ = new QWidget(this);
  photoView_->setObjectName(QStringLiteral("photoView"));
  {
    auto* grid = new QGridLayout(photoView_);
    grid->setContentsMargins(0, 0, 0, 0);
    imageView_ = new QVSImportImageBrowserView(photoView_);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->setBackgroundColor(Qt::transparent);
    model_ = new PhotoModel(this);
    imageView_->setModel(model_);
    imageView_->setDelegate(this);
    grid->addWidget(imageView_, 0, 0);
    instructionTextField_ = wrappedLabel(tr_("FlickrInstruction"), photoView_, 18);
    instructionTextField_->setObjectName(QStringLiteral("instructionTextField"));
    instructionTextField_->setMinimumWidth(360);
    instructionTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(instructionTextField_, 0, 0, Qt::AlignCenter);
    loadingIndicator_ = new QProgressBar(photoView_);
    loadingIndicator_->setObjectName(QStringLiteral("loadingIndicator"));
    loadingIndicator_->setRange(0, 0);
    loadingIndicator_->setTextVisible(false);
    loadingIndicator_->setFixedWidth(160);
    loadingIndicator_->setAccessibleName(tr_("ImportPanelLoadingPhotosName"));
    grid->addWidget(loadingIndicator_, 0, 0, Qt::AlignCenter);
    loadingIndicator_->hide();
  }
  for (QWidget* view : {authView_, errorView_, fetchingView_, photoView_}) stack_->addWidget(view);
  // No state view until start().
  auto* blank = new QWidget(this);
  stack_->addWidget(blank);
  stack_->setCurrentWidget(blank);

  setFlickr(flickr ? flickr : &QVSflickr::sharedFlickr());
}

QVSflickrImportViewController::~QVSflickrImportViewController() {
  alive_->store(false);
  forgetPhotos();
  if (imageView_) imageView_->setDelegate(nullptr);
  setFlickr(nullptr);
}

void QVSflickrImportViewController::setFlickr(QVSflickr* flickr) {
  if (flickr_ && flickr_->delegate() == this) flickr_->setDelegate(nullptr);
  flickr_ = flickr;
  if (flickr_) {
    flickr_->setDelegate(this);
  } else {
    // Detached: later results of running loads are dropped.
    ++albumsGeneration_;
    ++albumGeneration_;
    if (popup_) popup_->disconnect(this);
    popup_ = nullptr;
  }
}

void QVSflickrImportViewController::forgetAlbums() {
  forgetPhotos();
  currentPhotos_.clear();
  photosets_.clear();
  albumChosen_ = false;
  model_->reload();
  instructionTextField_->setText(tr_("FlickrInstruction"));
  instructionTextField_->show();
  loadingIndicator_->hide();
  if (popup_) popup_->clear();
  if (auto* scrubber = delegate() ? delegate()->albumsScrubber() : nullptr) {
    scrubber->reloadData();
    scrubber->setSelectedIndex(-1);
  }
  if (delegate()) delegate()->enableImportButton(false);
}

void QVSflickrImportViewController::forgetPhotos() {
  for (const QVSflickrPhotoPtr& photo : currentPhotos_)
    if (photo->delegate() == this) photo->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------
// State views

void QVSflickrImportViewController::switchToView(QWidget* view, State state) {
  // What the state says (the reason on the sign-in view, the error): the
  // description of the control that takes the keyboard, and of the source
  // itself, so that a reader hears it where the keyboard is. A fetch says
  // nothing: what it ends in is told.
  const QString said = view == authView_    ? authMessage_->text()
                       : view == errorView_ ? platform::localizedFormat(QStringLiteral("FlickrProblemSaid"),
                                                                        {QVSImportItems::withoutFullStop(errorTitle_->text()),
                                                                         errorDetail_->text()})
                                            : QString();
  // The keyboard goes to what the state offers: a button that can be
  // pressed, or the grid; without one (no key for the service), the source
  // itself, never a disabled button.
  QWidget* target = view == authView_    ? (authButton_->isEnabled() && !authButton_->isHidden()
                                                ? static_cast<QWidget*>(authButton_)
                                                : nullptr)
                    : view == errorView_ ? static_cast<QWidget*>(errAuthButton_)
                    : view == photoView_ ? static_cast<QWidget*>(imageView_)
                                         : nullptr;
  auto describe = [&said, view, this](QWidget* w) {
    if (!w || w == imageView_ || view == fetchingView_) return;
    if (w->accessibleDescription() != said) w->setAccessibleDescription(said);
  };
  if (currentView_ == view) {
    describe(target);
    describe(this);
  } else if (view == fetchingView_) {
    // While fetching, the source itself keeps the keyboard (never a hidden
    // widget, which the window would pass over for its first control when
    // activated); the view that goes lets it go first, without a word. A
    // fetch begun from the error's button (Try Again) is the exception: the
    // source taking the keyboard would be heard, and then the button again
    // as the fetch fails again, two things for one press. The button lets it
    // go and nothing takes it until the fetch ends.
    QWidget* focus = window()->focusWidget();
    const bool hadFocus = focus && isAncestorOf(focus);
    keyboardLetGo_ = hadFocus && focus == errAuthButton_ ? focus : nullptr;
    if (hadFocus && focus != this) focus->clearFocus();
    stack_->setCurrentWidget(view);
    currentView_ = view;
    setFocusProxy(nullptr);
    if (hadFocus && !keyboardLetGo_) setFocus(Qt::OtherFocusReason);
  } else {
    // The window's keyboard, also while another window is active (the panel
    // comes back at launch without being activated): it is the source's when
    // the window gives it back to the source; and it comes back from a fetch
    // that nothing else took it from meanwhile (no control of the window
    // has it when the error's button let it go).
    QWidget* focus = window()->focusWidget();
    const QPointer<QWidget> letGo = std::exchange(keyboardLetGo_, nullptr);
    const bool hadFocus = focus ? isAncestorOf(focus) : !letGo.isNull();
    // A control that takes the keyboard is heard with what it says, except
    // one a reader takes for the control heard last: one of the same role
    // and name taking over from it (Sign In… of the error view from Sign In…
    // of the sign-in view), or the error's button taking back what it let
    // go (the bus tells no new focus of the control that had it last). That
    // one tells what it says anew once it has the keyboard.
    auto readAs = [](QWidget* w) {
      QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
      return i ? QString::number(int(i->role())) + QLatin1Char('\n') + i->text(QAccessible::Name) : QString();
    };
    const bool quiet = target && hadFocus &&
                       (focus ? focus != target && focus != this && readAs(focus) == readAs(target) : letGo == target);
    describe(target);
    describe(this);
    // The view that goes lets the keyboard go first: hidden with it, it
    // would hand it to the next control of the window, which a reader hears.
    if (hadFocus && focus && focus != this && target) focus->clearFocus();
    stack_->setCurrentWidget(view);
    currentView_ = view;
    setFocusProxy(target);
    if (hadFocus) (target ? target : this)->setFocus(Qt::OtherFocusReason);
    // Qt sends the change even for the same text. A sign-in begun from the
    // error view shows its own text without a word: what it ends in is told.
    if (quiet && !signingIn_ && target->hasFocus()) target->setAccessibleDescription(said);
  }
  if (state_ != state) {
    state_ = state;
    emit stateChanged();
  }
}

void QVSflickrImportViewController::bringPanelForward() {
  QWidget* panel = delegate() ? delegate()->panelWindow() : nullptr;
  if (panel && panel->isVisible()) {
    panel->raise();
    panel->activateWindow();
  }
}

void QVSflickrImportViewController::switchToAuthView() {
  const bool configured = flickr_ && flickr_->settings().hasCredentials();
  authMessage_->setText(tr_(configured ? "FlickrAuthMessage" : "FlickrNotConfigured"));
  // Without a key there is nothing to sign in to: the reason stands alone,
  // and the keyboard stays on the source, which says it.
  authButton_->setVisible(configured);
  authButton_->setEnabled(configured);
  switchToView(authView_, State::SignIn);
}

void QVSflickrImportViewController::switchToErrorView(const QVSflickrImportProblem& problem) {
  bringPanelForward();
  errorRemedy_ = problem.remedy;
  errorTitle_->setText(problem.title);
  errorDetail_->setText(problem.message);
  errAuthButton_->setText(tr_(problem.remedy == QVSflickrImportProblem::Remedy::TryAgain ? "FlickrErrorButton"
                                                                                         : "FlickrAuthButton"));
  errAuthButton_->show();
  errAuthButton_->setEnabled(true);
  setLoadingGroup(false);
  switchToView(errorView_, State::Error);
}

void QVSflickrImportViewController::switchToFetchingView() {
  bringPanelForward();
  switchToView(fetchingView_, State::Fetching);
}

void QVSflickrImportViewController::switchToPhotoView() { switchToView(photoView_, State::Photos); }

// ---------------------------------------------------------------------------
// Start, sign-in, sign-out, reload

void QVSflickrImportViewController::connectPopupButton() {
  QComboBox* popup = delegate() ? delegate()->popupButtonForImportAlbums(this) : nullptr;
  if (popup == popup_ && popup) return;
  if (popup_) popup_->disconnect(this);
  popup_ = popup;
  if (popup_)
    connect(popup_, QOverload<int>::of(&QComboBox::activated), this,
            &QVSflickrImportViewController::popupMenuDidSelectItem);
}

void QVSflickrImportViewController::start() {
  if (!flickr_) return;
  connectPopupButton();
  loadAlbums(true, false);
}

void QVSflickrImportViewController::authorize() {
  if (!flickr_) return;
  // Nothing tells us when the browser is closed without an answer, so Sign
  // In stays pressable (and keeps the keyboard): each press begins a new
  // sign-in, which replaces the forgotten one (a double click is one press).
  if (currentView_ != authView_) {
    signingIn_ = true;
    switchToAuthView();
    signingIn_ = false;
  }
  authMessage_->setText(tr_("FlickrAuthWaiting"));
  flickr_->authorizeWithRights(QVSflickrPrivilegesRead);
}

void QVSflickrImportViewController::flickrDidAuthorize(QVSflickr*, bool didAuthorize, const QVSflickrError* error) {
  if (!flickr_) return;
  if (didAuthorize) {
    loadAlbums(false, false);
    return;
  }
  if (error) QVS_LOG(QStringLiteral("sign-in failed: %1").arg(errorText(*error)));
  switchToErrorView(QVSflickrImportProblem::signIn(error));
}

void QVSflickrImportViewController::errorButtonPressed() {
  if (!flickr_) return;
  switch (errorRemedy_) {
    case QVSflickrImportProblem::Remedy::TryAgain:
      // Signed in: read the albums again; otherwise begin again.
      if (flickr_->snapshot().isSignedIn())
        loadAlbums(false, false);
      else
        start();
      break;
    case QVSflickrImportProblem::Remedy::SignIn:
      authorize();
      break;
    case QVSflickrImportProblem::Remedy::SignInAgain:
      // The stored sign-in is refused: it goes, and a new one begins.
      signOut(true);
      break;
  }
}

void QVSflickrImportViewController::reauthorize() { signOut(false); }

void QVSflickrImportViewController::signOut(bool thenSignIn) {
  if (!flickr_) return;
  QVSflickr* flickr = flickr_;
  const int generation = ++albumsGeneration_;
  ++albumGeneration_;
  switchToFetchingView();
  QPointer<QVSflickrImportViewController> guard(this);
  runInBackground([flickr, guard, generation, thenSignIn] {
    QVSflickrError error;
    if (!flickr->signOut(&error)) QVS_LOG(QStringLiteral("sign-out: %1").arg(errorText(error)));
    onMain(guard, [generation, thenSignIn](QVSflickrImportViewController* self) {
      if (generation != self->albumsGeneration_) return;
      self->forgetAlbums();
      self->switchToAuthView();
      if (thenSignIn) self->authorize();
    });
  });
}

void QVSflickrImportViewController::reload() {
  if (!flickr_) return;
  connectPopupButton();
  loadAlbums(!flickr_->snapshot().isSignedIn(), true);
}

void QVSflickrImportViewController::loadAlbums(bool restoreAccount, bool emptyCache) {
  QVSflickr* flickr = flickr_;
  if (!flickr) return;
  const int generation = ++albumsGeneration_;
  ++albumGeneration_;  // an album still loading is no longer wanted
  setLoadingGroup(false);
  // The list is read anew (after Reload, from an emptied cache): until it
  // comes, no album of the old one can be chosen.
  forgetAlbums();
  switchToFetchingView();
  QPointer<QVSflickrImportViewController> guard(this);
  runInBackground([flickr, guard, generation, restoreAccount, emptyCache] {
    if (emptyCache) flickr->emptyCachesDirectory();
    bool noAccount = false;
    if (restoreAccount) {
      const QMap<QString, QVSflickrAuthorization> accounts = flickr->authorizedUsers();
      noAccount = accounts.isEmpty() || !flickr->setAuthorization(accounts.first());
    }
    QList<QVSflickrPhotoSetPtr> sets;
    QVSflickrError failure;
    if (!noAccount) {
      QVSflickrError error;
      const QVSflickrReturnObjectsContainerPtr list = flickr->photoSetsOfUser(nullptr, &error);
      if (list) {
        sets = list->objectsOf<QVSflickrPhotoSet>();
      } else {
        failure = error.isSet() ? error : QVSflickrError::unknownError();
        QVS_LOG(QStringLiteral("albums not read: %1").arg(errorText(failure)));
      }
    }
    onMain(guard, [=](QVSflickrImportViewController* self) {
      self->albumsArrived(generation, noAccount, sets, failure);
    });
  });
}

void QVSflickrImportViewController::albumsArrived(int generation, bool noAccount,
                                                  const QList<QVSflickrPhotoSetPtr>& sets,
                                                  const QVSflickrError& failure) {
  if (generation != albumsGeneration_ || !flickr_) return;
  if (noAccount) {
    switchToAuthView();
    return;
  }
  if (failure.isSet()) {
    // A list that could not be read offers no album, not the last one's.
    forgetAlbums();
    switchToErrorView(QVSflickrImportProblem::albumList(failure));
    return;
  }
  // Plain comparison of the titles: "A" before "a" before "b".
  photosets_ = sets;
  std::stable_sort(photosets_.begin(), photosets_.end(),
                   [](const QVSflickrPhotoSetPtr& a, const QVSflickrPhotoSetPtr& b) { return a->title() < b->title(); });
  forgetPhotos();
  currentPhotos_.clear();
  albumChosen_ = false;
  model_->reload();
  instructionTextField_->setText(tr_("FlickrInstruction"));
  instructionTextField_->show();
  loadingIndicator_->hide();
  fillPopupButton();
  switchToPhotoView();
  if (auto* scrubber = delegate() ? delegate()->albumsScrubber() : nullptr) {
    scrubber->reloadData();
    scrubber->setSelectedIndex(0);
    scrubber->setSelectedIndex(-1);
  }
  emit albumsLoaded();
}

void QVSflickrImportViewController::fillPopupButton() {
  connectPopupButton();
  if (!popup_) return;
  auto* model = qobject_cast<QStandardItemModel*>(popup_->model());
  popup_->clear();
  if (!model) return;
  auto* title = new QStandardItem(tr_("FlickrAlbumsPopupMenuTitle"));
  title->setFlags(Qt::NoItemFlags);
  model->appendRow(title);
  const QIcon icon = QVSImportContainerIcons::albumIcon();
  for (int i = 0; i < photosets_.size(); ++i) {
    const QVSflickrPhotoSetPtr& set = photosets_.at(i);
    auto* item = new QStandardItem(icon, set->title());
    const quint64 count = set->photoCount();
    const QString amount = count == 1 ? tr_("PhotoForTagAmount")
                                      : platform::localizedFormat(QStringLiteral("PhotosForTagAmount"),
                                                                  {QString::number(count)});
    item->setToolTip(platform::localizedFormat(QStringLiteral("AlbumTableCellViewToolTip"), {amount}));
    item->setData(i, Qt::UserRole);
    model->appendRow(item);
  }
  popup_->setCurrentIndex(0);
}

// ---------------------------------------------------------------------------
// An album

QVSflickrPhotoSetPtr QVSflickrImportViewController::albumAtPopupRow(int row) const {
  if (!popup_ || row <= 0 || row >= popup_->count()) return nullptr;
  bool ok = false;
  const int i = popup_->itemData(row, Qt::UserRole).toInt(&ok);
  if (!ok || i < 0 || i >= photosets_.size()) return nullptr;
  return photosets_.at(i);
}

void QVSflickrImportViewController::popupMenuDidSelectItem(int row) {
  const QVSflickrPhotoSetPtr set = albumAtPopupRow(row);
  if (!set || !flickr_) return;
  if (auto* scrubber = delegate() ? delegate()->albumsScrubber() : nullptr) {
    scrubber->setSelectedIndex(int(photosets_.indexOf(set)));
    scrubber->scrollItemToCenter(int(photosets_.indexOf(set)), true);
  }
  if (delegate()) delegate()->enableImportButton(true);
  albumChosen_ = true;
  forgetPhotos();
  currentPhotos_.clear();
  model_->reload();
  instructionTextField_->hide();
  loadingIndicator_->show();
  setLoadingGroup(true);
  switchToPhotoView();

  const int generation = ++albumGeneration_;
  QVSflickr* flickr = flickr_;
  QPointer<QVSflickrImportViewController> guard(this);
  runInBackground([flickr, set, guard, generation] {
    const AlbumRead read = AlbumRead::read(flickr, set);
    onMain(guard, [generation, read](QVSflickrImportViewController* self) {
      self->albumArrived(generation, read.photos, read.failure, read.pagesRead == 0);
    });
  });
}

void QVSflickrImportViewController::albumArrived(int generation, const QList<QVSflickrPhotoPtr>& photos,
                                                 const QVSflickrError& failure, bool nothingRead) {
  if (generation != albumGeneration_ || !flickr_) return;
  loadingIndicator_->hide();
  setLoadingGroup(false);
  if (failure.isSet()) {
    // Never a short album without a word.
    switchToErrorView(QVSflickrImportProblem::albumPage(failure, nothingRead));
    return;
  }
  currentPhotos_ = photos;
  model_->reload();
  // An album without photos says so, where the grid would be.
  instructionTextField_->setText(tr_("FlickrEmptyAlbum"));
  instructionTextField_->setVisible(currentPhotos_.isEmpty());
  imageView_->scrollToTop();
  for (const QVSflickrPhotoPtr& photo : currentPhotos_) {
    photo->setDelegate(this);
    photo->loadPreviewImageOfSizeAsynchronously(kPreviewSize);
  }
  emit albumLoaded();
}

void QVSflickrImportViewController::flickrPhotoDidLoadPreviewPhotoOfSize(QVSflickrPhoto* photo, unsigned size,
                                                                         const QString& fileURL) {
  if (!photo || size != kPreviewSize || fileURL.isEmpty()) return;  // the placeholder stays
  const QString id = photo->photoID();
  int row = -1;
  for (int i = 0; i < currentPhotos_.size(); ++i)
    if (currentPhotos_.at(i).get() == photo) {
      row = i;
      break;
    }
  if (row < 0) return;
  previewPaths_.insert(id, fileURL);
  // Decoding waits on the disk: a worker does it.
  QPointer<QVSflickrImportViewController> guard(this);
  const int generation = albumGeneration_;
  runInBackground([guard, fileURL, id, generation] {
    // A preview the application fetched, opened as any file is: a pipe or a
    // device put there is refused, never waited on.
    const std::unique_ptr<QFile> file = platform::openOutsideDevice(fileURL);
    if (!file) return;
    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return;
    onMain(guard, [id, image, generation](QVSflickrImportViewController* self) {
      if (generation != self->albumGeneration_) return;
      self->previews_.insert(id, image);
      for (int i = 0; i < self->currentPhotos_.size(); ++i)
        if (self->currentPhotos_.at(i)->photoID() == id) self->model_->rowChanged(i);
    });
  });
}

// ---------------------------------------------------------------------------
// Request items

QVSImportRequestItem QVSflickrImportViewController::requestItem(const QVSflickrPhotoPtr& photo) const {
  return QVSImportItems::requestItem(photo->downloadURLForSize(kDownloadSize).toString(QUrl::FullyEncoded),
                                     previewPaths_.value(photo->photoID()));
}

QList<QVSImportRequestItem> QVSflickrImportViewController::requestItems(const QList<QVSflickrPhotoPtr>& photos) const {
  QList<QVSImportRequestItem> items;
  items.reserve(photos.size());
  for (const QVSflickrPhotoPtr& photo : photos) items.append(requestItem(photo));
  return items;
}

QList<QVSImportRequestItem> QVSflickrImportViewController::selectedURLs() const {
  QList<QVSflickrPhotoPtr> photos;
  for (int i : imageView_->selectionIndexes())
    if (i >= 0 && i < currentPhotos_.size()) photos.append(currentPhotos_.at(i));
  return requestItems(photos);
}

std::optional<QList<QVSImportRequestItem>> QVSflickrImportViewController::allURLsForTagSelection() const {
  if (currentPhotos_.isEmpty()) return std::nullopt;
  return requestItems(currentPhotos_);
}

void QVSflickrImportViewController::allURLsForClickedRow(GroupItemsCompletion completion) {
  QPointer<QVSflickrImportViewController> guard(this);
  const QVSflickrPhotoSetPtr set = popup_ ? albumAtPopupRow(popup_->currentIndex()) : nullptr;
  if (!set || !flickr_) {
    onMain(guard, [completion](QVSflickrImportViewController*) { completion({}); });
    return;
  }
  QVSflickr* flickr = flickr_;
  setLoadingGroup(true);
  runInBackground([flickr, set, guard, completion] {
    const AlbumRead read = AlbumRead::read(flickr, set);
    onMain(guard, [read, completion](QVSflickrImportViewController* self) {
      self->setLoadingGroup(false);
      if (read.failure.isSet()) {
        const QVSflickrImportProblem problem = QVSflickrImportProblem::albumPage(read.failure, read.pagesRead == 0);
        self->switchToErrorView(problem);
        completion({{}, false, problem.title + QLatin1Char('\n') + problem.message});
        return;
      }
      completion({self->requestItems(read.photos), true, {}});
    });
  });
}

// ---------------------------------------------------------------------------
// The grid

bool QVSflickrImportViewController::respondsToImageBrowserMessage(ImageBrowserMessage message) const {
  return message == ImageBrowserMessage::DidPressEnter || message == ImageBrowserMessage::CellWasDoubleClicked ||
         message == ImageBrowserMessage::WriteItems;
}

void QVSflickrImportViewController::imageBrowserViewDidPressEnter(ImageBrowserViewWithKeyDownDelegate*) {
  if (delegate()) delegate()->import();
}

void QVSflickrImportViewController::imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserViewWithKeyDownDelegate*,
                                                                            int) {
  if (delegate()) delegate()->import();
}

QString QVSflickrImportViewController::dragString(const QVSImportRequestItem& item) {
  const QString thumb = QVSImportItems::thumbURL(item);
  return QVSImportItems::downloadURL(item) + kBoundary + (thumb.isEmpty() ? kMissingPreview : thumb);
}

int QVSflickrImportViewController::imageBrowserWriteItemsAtIndexes(ImageBrowserViewWithKeyDownDelegate*,
                                                                   const QList<int>& indexes, QMimeData* data) {
  if (!data) return 0;
  QStringList lines;
  for (const QVSImportRequestItem& item : selectedURLs()) lines << dragString(item);
  data->setData(kImportURLType, lines.join(QLatin1Char('\n')).toUtf8());
  return int(indexes.size());
}

// ---------------------------------------------------------------------------
// The albums scrubber

int QVSflickrImportViewController::numberOfItemsForScrubber(platform::ui::Scrubber*) {
  return int(photosets_.size());
}

QWidget* QVSflickrImportViewController::scrubberViewForItemAtIndex(platform::ui::Scrubber*, int index) {
  if (index < 0 || index >= photosets_.size()) return nullptr;
  auto* view = new platform::ui::ScrubberTextItemView(photosets_.at(index)->title());
  view->setObjectName(QStringLiteral("album"));
  return view;
}

QSize QVSflickrImportViewController::scrubberSizeForItemAtIndex(platform::ui::Scrubber*, int index) {
  if (index < 0 || index >= photosets_.size()) return {};
  return {platform::ui::ScrubberTextItemView::fittingWidth(photosets_.at(index)->title(), kScrubberFontPixels),
          kScrubberItemHeight};
}

void QVSflickrImportViewController::scrubberDidSelectItemAtIndex(platform::ui::Scrubber*, int index) {
  if (!popup_ || index < 0 || index + 1 >= popup_->count()) return;
  popup_->setCurrentIndex(index + 1);
  popupMenuDidSelectItem(popup_->currentIndex());
}
