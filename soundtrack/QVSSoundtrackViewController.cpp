/*
 * Runs the soundtrack popover: a song view with cover, texts, Previous and Next, Loop, Add, Order,
 * Edit and Remove, a view for a project without soundtracks, an edit mode that embeds
 * QVSSoundtrackEditViewController under a compact header, and a reorder mode that shows
 * QVSSoundtrackReorderViewController. Titles, artists, covers and durations are read on the thread
 * pool into a cache keyed by file path, guarded by a mutex and kept for the whole process. Each
 * new popover drops the entries for failed files and starts a new round, so that updateView asks
 * again for every file. The shown index, the animation flag, the touch bar and the reorder still
 * are static and shared by all instances. sAnimating blocks switching, removing, editing and
 * reordering until a slide's completion clears it, and editing_ covers both edit and reorder
 * modes. Every change to the project is reported through tellEdited.
 */
#include "soundtrack/QVSSoundtrackViewController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "model/QVSAudioWaveImage.h"
#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animation_group.h"
#include "platform/ui/popover.h"
#include "platform/ui/reader_note.h"
#include "soundtrack/QVSAudioWaveViewMarker.h"

using platform::localizedString;
using platform::ui::AnimationGroup;
using platform::ui::TimingFunction;

// These identifiers are matched by setDefaultTouchBarItems and makeItemForIdentifier; each one
// names one touch bar item.
const QString QVSSoundtrackViewController::kDoneItem = QStringLiteral("Quorvale.soundtrack.done");
const QString QVSSoundtrackViewController::kAddItem = QStringLiteral("Quorvale.soundtrack.add");
const QString QVSSoundtrackViewController::kLoopItem = QStringLiteral("Quorvale.soundtrack.loop");
const QString QVSSoundtrackViewController::kEditItem = QStringLiteral("Quorvale.soundtrack.edit");
const QString QVSSoundtrackViewController::kScrubberItem = QStringLiteral("Quorvale.soundtrack.soundtracksScrubber");
const QString QVSSoundtrackViewController::kReorderDoneItem = QStringLiteral("Quorvale.soundtrack.reorderDone");
const QString QVSSoundtrackViewController::kEditDoneItem = QStringLiteral("Quorvale.soundtrack.editDone");
const QString QVSSoundtrackViewController::kEditCancelItem = QStringLiteral("Quorvale.soundtrack.editCancel");
const QString QVSSoundtrackViewController::kPlayPauseItem = QStringLiteral("Quorvale.soundtrack.playPauseSelection");
const QString QVSSoundtrackViewController::kClearSelectionItem = QStringLiteral("Quorvale.soundtrack.clearSelection");
const QString QVSSoundtrackViewController::kTrimBeginningItem = QStringLiteral("Quorvale.soundtrack.trimBeginning");
const QString QVSSoundtrackViewController::kTrimEndItem = QStringLiteral("Quorvale.soundtrack.trimEnd");
const QString QVSSoundtrackViewController::kZoomInItem = QStringLiteral("Quorvale.soundtrack.zoomIn");

// Static, so a new popover opens on the song shown last; it is clamped wherever it is used.
int QVSSoundtrackViewController::sCurrentIndex = 0;
// Each popover reads every file again once: a file may have gone (or come
// back) since the last one.
static int sInfoRound = 0;
// Static: a slide running in one instance blocks switching, removing and mode changes in every
// instance until it ends.
bool QVSSoundtrackViewController::sAnimating = false;
// A QPointer, so it reads null once the bar has been deleted; popoverTouchBar then makes a new
// one.
QPointer<platform::ui::TouchBar> QVSSoundtrackViewController::sTouchBar;
// The still of the song view taken as the reorder table opens, used again for the fade back when
// it closes.
QImage QVSSoundtrackViewController::sSavedSnapshot;

namespace {

// What the worker found, by file path; lives for the process.
QMutex gInfoMutex;
// Only touched under gInfoMutex, in cachedInfo, infoArrived and the constructor, because worker
// answers and reads from other views both reach it.
QHash<QString, QVSSoundtrackViewController::SongInfo>& infoCache() {
  static QHash<QString, QVSSoundtrackViewController::SongInfo> cache;
  return cache;
}

// May be null; the helpers below treat a missing document as an empty list.
std::shared_ptr<QVSCurrentDocument> document() { return QVSCurrentDocument::currentDocument(); }

int soundtrackCount() {
  auto doc = document();
  return doc ? int(doc->soundtracks().size()) : 0;
}

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
  // The theme's icon when it has one, otherwise the style's standard icon.
  return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The style's own check box, ticked and not, as the icon of an on/off push
// button: many styles draw a pressed-in push button almost like a plain one,
// so Loop on and Loop off looked the same.
QIcon onOffIcon(const QWidget* button) {
  QIcon icon;
  QStyle* style = button->style();
  const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
  const qreal dpr = button->devicePixelRatioF();
  for (bool on : {false, true}) {
    // The pixmap has physical size: an indicator 13 pixels wide at ratio 2 gives a 26×26 pixmap
    // drawn at 13 logical pixels.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(0, 0, side, side);
    option.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, button);
    painter.end();
    // One pixmap for each icon state, so the button shows the ticked box while checked and the
    // empty one while not.
    icon.addPixmap(pixmap, QIcon::Normal, on ? QIcon::On : QIcon::Off);
  }
  return icon;
}

// A file name short enough for one line of a label `width` wide.
QString fittedName(const QLabel* label, const QString& path, int width) {
  // Middle elision keeps the start of the name and its extension. The floor of 40 still gives some
  // text to a label not yet laid out, whose width may be zero or negative.
  return label->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, std::max(40, width));
}

}  // namespace

// One soundtrack's cover and texts. The cover's place and size change while
// the edit view is shown.
class QVSSoundtrackSongInfoView : public QWidget {
 public:
  // The fields sit in no layout; relayout places them by hand on every resize and mode change.
  explicit QVSSoundtrackSongInfoView(QWidget* parent) : QWidget(parent) {
    cover = new QLabel(this);
    cover->setObjectName(QStringLiteral("songCoverImageView"));
    cover->setAlignment(Qt::AlignCenter);
    title = makeField(QStringLiteral("songTitleField"), true);
    artist = makeField(QStringLiteral("songArtistField"), false);
    album = makeField(QStringLiteral("songAlbumField"), false);
    duration = makeField(QStringLiteral("songDurationField"), false);
    setAutoFillBackground(true);
  }
  void setCompact(bool compact) {
    compact_ = compact;
    // The compact header of the edit mode shows only the title and the length.
    artist->setVisible(!compact);
    // Album shows only in the full layout of a readable file.
    album->setVisible(!compact && !problem_);
    relayout();
  }
  void setCover(const QImage& image) {
    image_ = image;
    updateCover();
  }
  // A file that cannot be used: the line under the title says why over the
  // room of artist, album and length, wrapped.
  void setProblem(bool problem) {
    problem_ = problem;
    artist->setWordWrap(problem);
    // Top alignment lets the wrapped explanation start under the title instead of centring in its
    // tall box.
    artist->setAlignment(problem ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    album->setVisible(!problem && !compact_);
    duration->setVisible(!problem);
    relayout();
  }
  // The width of the text column (the view may not be laid out yet: it
  // fills its container).
  int textWidth() const {
    const int outer = std::max(width(), parentWidget() ? parentWidget()->width() : 0);
    // The text column starts after the cover's left margin (20 in the full layout), the cover
    // side, a 14-pixel gap, and 10 pixels kept on the right. A full view 410 wide gives 410 - 20 -
    // 86 - 14 - 10 = 280; a compact one 300 wide gives 300 - 39 - 24 = 237.
    return outer - (compact_ ? 0 : 20) - (compact_ ? 39 : 86) - 14 - 10;
  }
  QLabel *cover, *title, *artist, *album, *duration;

 protected:
  // Every size change places the fields again.
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  QLabel* makeField(const QString& name, bool bold) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    if (bold) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
    }
    return label;
  }
  void updateCover() {
    const int side = compact_ ? 39 : 86;
    // Without a cover, the generic audio icon fills the square.
    if (image_.isNull())
      cover->setPixmap(themeIcon("audio-x-generic", QStyle::SP_MediaVolume).pixmap(side, side));
    else
      cover->setPixmap(QPixmap::fromImage(
          image_.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
  }
  void relayout() {
    const int side = compact_ ? 39 : 86;
    const int left = compact_ ? 0 : 20;
    // Assuming a 16-pixel font, line is 18: in the full layout the title sits at 0, the artist at
    // 18, the album at 36 and the length at 61.
    const int top = compact_ ? 6 : 0;
    cover->setGeometry(left, top, side, side);
    const int x = left + side + 14;
    const int w = std::max(40, width() - x - 10);
    const int line = title->fontMetrics().height() + 2;
    title->setGeometry(x, top, w, line);
    // For a problem in the full layout, the artist line takes all the height below the title: 106
    // - 0 - 18 = 88 pixels in the 106-pixel container.
    artist->setGeometry(x, top + line, w, problem_ && !compact_ ? std::max(line, height() - top - line) : line);
    album->setGeometry(x, top + 2 * line, w, line);
    // In compact mode the length sits at 6 + 8 + 18 - 6 = 26, the place of the hidden artist line.
    duration->setGeometry(x, top + (compact_ ? 8 + line - 6 : 51 + 10), w, line);
    // The cover is rescaled because its side depends on the mode.
    updateCover();
  }
  QImage image_;
  bool compact_ = false;
  bool problem_ = false;
};

namespace {

// A scrubber item: the soundtrack's cover and title.
class QVSSoundtrackScrubberItemView : public QWidget {
 public:
  QVSSoundtrackScrubberItemView(const QImage& cover, const QString& title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 8, 2);
    auto* image = new QLabel(this);
    // The cover keeps its aspect ratio within 26×26; without a cover, the generic icon is shown.
    const QImage scaled = cover.isNull() ? QImage() : cover.scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image->setPixmap(scaled.isNull() ? themeIcon("audio-x-generic", QStyle::SP_MediaVolume).pixmap(26, 26)
                                     : QPixmap::fromImage(scaled));
    auto* text = new QLabel(title, this);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(image);
    row->addWidget(text);
    // A fixed height so that every scrubber item has the same height.
    setFixedHeight(30);
  }
};

}  // namespace

QVSSoundtrackViewController::QVSSoundtrackViewController(platform::ui::Popover* popover,
                                                         QVSSoundtrackViewControllerDelegate* delegate, QWidget* parent)
    : QWidget(parent), popover_(popover), delegate_(delegate) {
  // A delegate that is a QObject is followed through a QPointer; delegate() then returns null once
  // it is destroyed.
  if (auto* object = dynamic_cast<QObject*>(delegate)) {
    delegateObject_ = object;
    delegateIsObject_ = true;
  }
  setObjectName(QStringLiteral("QVSSoundtrackViewController"));
  buildViews();
  resize(kSongViewSize);
  setMinimumSize(kSongViewSize);
  {
    // A file that could not be opened is tried again by every new popover,
    // and every other one is looked at again (it may have gone since).
    QMutexLocker lock(&gInfoMutex);
    // Entries for files that could not be used are erased, so those files are read again at once.
    // The other entries stay on screen until the new round replaces them.
    for (auto it = infoCache().begin(); it != infoCache().end();)
      it = it->missing ? infoCache().erase(it) : std::next(it);
    // updateView asks again for every entry whose round is older than this one.
    ++sInfoRound;
  }
  auto doc = document();
  // The popover opens on the shared index, reset to 0 when it is out of range.
  if (doc && !doc->soundtracks().isEmpty()) current_ = doc->soundtracks().at(clampedSoundtrackIndex());
  // No length is shown until updateView fills the view.
  firstSongInfoView_->duration->clear();
  updateView();
}

QVSSoundtrackViewController::~QVSSoundtrackViewController() {
  // The strip is shared by all instances, so the popover going away removes it; the next
  // popoverTouchBar makes a new one.
  if (sTouchBar) delete sTouchBar.data();
  sTouchBar = nullptr;
  // A slide that was cut short by the popover going away must not block the
  // next popover, nor a reorder's still image stay behind.
  sAnimating = false;
  sSavedSnapshot = QImage();
}

int QVSSoundtrackViewController::clampedSoundtrackIndex() {
  const int count = soundtrackCount();
  // -1 means there is no soundtrack.
  if (count == 0) return -1;
  // An index left over from a longer list starts over at 0: index 4 in a list of 3 gives 0, not
  // the last song.
  if (sCurrentIndex < 0 || sCurrentIndex >= count) sCurrentIndex = 0;
  return sCurrentIndex;
}

QVSSoundtrackViewControllerDelegate* QVSSoundtrackViewController::delegate() const {
  // A destroyed QObject delegate is treated as no delegate.
  if (delegateIsObject_ && !delegateObject_) return nullptr;
  return delegate_;
}

void QVSSoundtrackViewController::tellEdited() {
  // Called after every change to the project made from the popover, even when editing ended
  // without storing.
  if (auto* d = delegate()) d->soundtrackViewEditedSoundtracks(this);
}

void QVSSoundtrackViewController::buildViews() {
  // No soundtrack: a line of text and the add button.
  noSoundtrackView_ = new QWidget(this);
  noSoundtrackView_->setObjectName(QStringLiteral("noSoundtrackView"));
  {
    auto* column = new QVBoxLayout(noSoundtrackView_);
    column->setContentsMargins(20, 20, 20, 20);
    auto* text = new QLabel(localizedString(QStringLiteral("SoundtrackPopoverNoSoundtrack")), noSoundtrackView_);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    auto* add = new QPushButton(themeIcon("list-add", QStyle::SP_FileDialogNewFolder),
                                localizedString(QStringLiteral("SoundtrackPopoverAddButton")), noSoundtrackView_);
    add->setObjectName(QStringLiteral("noSoundtrackAddButton"));
    noSoundtrackAddButton_ = add;
    connect(add, &QPushButton::clicked, this, [this] { selectSoundtracks(); });
    column->addStretch();
    column->addWidget(text);
    column->addWidget(add, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  noSoundtrackView_->hide();

  soundtrackView_ = new QWidget(this);
  soundtrackView_->setObjectName(QStringLiteral("soundtrackView"));
  // The song view's parts are placed with fixed coordinates inside the song view's size.
  soundtrackView_->setGeometry(QRect(QPoint(0, 0), kSongViewSize));
  songInfoContainer_ = new QWidget(soundtrackView_);
  songInfoContainer_->setObjectName(QStringLiteral("songInfoContainer"));
  // The cover and texts take 410 pixels on the left; Previous and Next are in the 40-pixel column
  // that starts at x 416.
  songInfoContainer_->setGeometry(0, 20, 410, 106);
  firstSongInfoView_ = new QVSSoundtrackSongInfoView(songInfoContainer_);
  firstSongInfoView_->setObjectName(QStringLiteral("firstSongInfoView"));
  firstSongInfoView_->setGeometry(songInfoContainer_->rect());

  insideFadeContainer_ = new QWidget(soundtrackView_);
  insideFadeContainer_->setObjectName(QStringLiteral("insideFadeContainer"));
  insideFadeContainer_->setGeometry(416, 24, 40, 96);
  {
    auto* column = new QVBoxLayout(insideFadeContainer_);
    column->setContentsMargins(0, 0, 0, 0);
    previousButton_ = new QToolButton(insideFadeContainer_);
    previousButton_->setObjectName(QStringLiteral("previousButton"));
    previousButton_->setArrowType(Qt::UpArrow);
    previousButton_->setToolTip(localizedString(QStringLiteral("SoundtrackPopoverPreviousTooltip")));
    previousButton_->setAccessibleName(previousButton_->toolTip());
    nextButton_ = new QToolButton(insideFadeContainer_);
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    nextButton_->setArrowType(Qt::DownArrow);
    nextButton_->setToolTip(localizedString(QStringLiteral("SoundtrackPopoverNextTooltip")));
    nextButton_->setAccessibleName(nextButton_->toolTip());
    column->addWidget(previousButton_);
    column->addWidget(nextButton_);
    connect(previousButton_, &QToolButton::clicked, this, [this] { switchToPreviousSoundtrack(); });
    connect(nextButton_, &QToolButton::clicked, this, [this] { switchToNextSoundtrack(); });
  }

  outsideFadeContainer_ = new QWidget(soundtrackView_);
  outsideFadeContainer_->setObjectName(QStringLiteral("outsideFadeContainer"));
  // The bottom row of commands, at y 136 and 45 pixels high; it fades out during the edit and
  // reorder modes.
  outsideFadeContainer_->setGeometry(0, 136, 466, 45);
  {
    auto* row = new QHBoxLayout(outsideFadeContainer_);
    row->setContentsMargins(20, 4, 20, 4);
    row->setSpacing(6);
    loopButton_ = new QPushButton(outsideFadeContainer_);
    loopButton_->setObjectName(QStringLiteral("loopButton"));
    loopButton_->setCheckable(true);
    // A check box icon, so that Loop on and Loop off look different in any style.
    loopButton_->setIcon(onOffIcon(loopButton_));
    // clicked passes the button's new checked state.
    connect(loopButton_, &QPushButton::clicked, this, [this](bool on) { toggleLoop(on); });
    addButton_ = new QPushButton(themeIcon("list-add", QStyle::SP_FileDialogNewFolder),
                                 localizedString(QStringLiteral("SoundtrackPopoverAddButton")), outsideFadeContainer_);
    addButton_->setObjectName(QStringLiteral("addButton"));
    connect(addButton_, &QPushButton::clicked, this, [this] { selectSoundtracks(); });
    editButton_ = new QPushButton(localizedString(QStringLiteral("SoundtrackPopoverEditButton")), outsideFadeContainer_);
    editButton_->setObjectName(QStringLiteral("editButton"));
    connect(editButton_, &QPushButton::clicked, this, [this] { editSoundtrack(); });
    orderButton_ = new QPushButton(localizedString(QStringLiteral("SoundtrackPopoverOrderButton")), outsideFadeContainer_);
    orderButton_->setObjectName(QStringLiteral("orderButton"));
    connect(orderButton_, &QPushButton::clicked, this, [this] { changeOrder(); });
    // The row is narrow: Remove shows its icon, its name in the tooltip.
    deleteButton_ = new QPushButton(themeIcon("edit-delete", QStyle::SP_TrashIcon), QString(), outsideFadeContainer_);
    deleteButton_->setAccessibleName(localizedString(QStringLiteral("SoundtrackPopoverDeleteButton")));
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setToolTip(localizedString(QStringLiteral("SoundtrackPopoverDeleteTooltip")));
    connect(deleteButton_, &QPushButton::clicked, this, [this] {
      // Holding Alt while pressing Remove removes every soundtrack.
      deleteCurrentSoundtrack(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    row->addWidget(loopButton_);
    row->addStretch();
    row->addWidget(addButton_);
    row->addWidget(orderButton_);
    row->addWidget(editButton_);
    row->addWidget(deleteButton_);
    // The keyboard goes along the row as it stands on the screen.
    setTabOrder(orderButton_, editButton_);
    setTabOrder(editButton_, deleteButton_);
  }
  // Both views start hidden; updateView shows the one that fits the list.
  soundtrackView_->hide();
}

void QVSSoundtrackViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // While editing or reordering, a show does not rebuild the views that those modes have compacted
  // or hidden.
  if (!editing_) updateView();
}

void QVSSoundtrackViewController::enableDisableButtons() {
  auto doc = document();
  const int count = soundtrackCount();
  // The Loop label has one form for a single soundtrack and another for none or several.
  loopButton_->setText(localizedString(count == 1 ? QStringLiteral("LoopButtonSingular")
                                                  : QStringLiteral("LoopButtonPlural")));
  // Previous, Next and Order need at least two soundtracks; with fewer they are hidden or
  // disabled.
  const bool several = count >= 2;
  nextButton_->setEnabled(several);
  previousButton_->setEnabled(several);
  nextButton_->setVisible(several);
  previousButton_->setVisible(several);
  orderButton_->setEnabled(several);
  const bool loop = doc && doc->shouldLoopSoundtrack();
  loopButton_->setChecked(loop);
  if (tbLoop_) tbLoop_->setChecked(loop);
  const SongInfo info = current_ ? cachedInfo(current_->soundtrackURL()) : SongInfo();
  // Edit needs a shown song whose file was read and found usable, and no mode already running.
  editButton_->setEnabled(current_ && info.loaded && !info.missing && !editing_);
  // The strip's Edit says the same (a file that cannot be used is not edited).
  if (sTouchBar)
    if (platform::ui::TouchBarItem* item = sTouchBar->itemForIdentifier(kEditItem); item && item->view())
      item->view()->setEnabled(editButton_->isEnabled() || editing_);
}

void QVSSoundtrackViewController::setDefaultTouchBarItems() {
  if (!sTouchBar) return;
  // Reorder mode shows only Done.
  if (barMode_ == BarMode::Reorder) {
    sTouchBar->setDefaultItemIdentifiers({kReorderDoneItem});
    sTouchBar->setPrincipalItemIdentifier(kReorderDoneItem);
    return;
  }
  if (barMode_ == BarMode::Edit) {
    // Edit mode: Done and Cancel at the ends, the waveform commands between them.
    sTouchBar->setDefaultItemIdentifiers({kEditDoneItem, platform::ui::kTouchBarFlexibleSpace, kPlayPauseItem,
                                          platform::ui::kTouchBarFixedSpaceSmall, kClearSelectionItem,
                                          kTrimBeginningItem, kTrimEndItem, platform::ui::kTouchBarFixedSpaceSmall,
                                          kZoomInItem, platform::ui::kTouchBarFlexibleSpace, kEditCancelItem});
    return;
  }
  const int count = soundtrackCount();
  // 0 soundtracks: Add is the principal item. 1: Edit is. 2 or more add the scrubber, and no item
  // is principal.
  if (count == 0) {
    sTouchBar->setDefaultItemIdentifiers({kDoneItem, kAddItem, kLoopItem});
    sTouchBar->setPrincipalItemIdentifier(kAddItem);
  } else if (count == 1) {
    sTouchBar->setDefaultItemIdentifiers({kDoneItem, kEditItem, kAddItem, kLoopItem});
    sTouchBar->setPrincipalItemIdentifier(kEditItem);
  } else {
    sTouchBar->setDefaultItemIdentifiers({kDoneItem, kScrubberItem, kEditItem, kAddItem, kLoopItem});
    sTouchBar->setPrincipalItemIdentifier(QString());
  }
}

void QVSSoundtrackViewController::reloadScrubber() {
  if (!scrubber_) return;
  // The scrubber asks for its items again, through numberOfItemsForScrubber and
  // scrubberViewForItemAtIndex.
  scrubber_->reloadData();
  // The strip gives the scrubber room for its items as they are now.
  scrubber_->updateGeometry();
  const int index = clampedSoundtrackIndex();
  if (scrubber_->numberOfItems() > 0 && index >= 0) {
    // The selection and scroll follow the shared index, animated.
    scrubber_->setSelectedIndex(index, true);
    scrubber_->scrollItemToCenter(index, true);
  }
}

int QVSSoundtrackViewController::positionOfCurrent() const {
  auto doc = document();
  if (!doc || !current_) return -1;
  // -1 without a document, without a shown song, or when the shown song has left the list.
  return int(doc->soundtracks().indexOf(current_));
}

void QVSSoundtrackViewController::updateView() {
  // Runs first so the loop state and labels follow the project; it runs again at the end.
  enableDisableButtons();
  // A shown song that has left the list is dropped; updateSoundtrackView then shows the song at
  // the clamped index.
  if (positionOfCurrent() < 0) current_ = nullptr;
  setDefaultTouchBarItems();
  const bool has = soundtrackCount() > 0;
  // Every soundtrack's texts are read ahead, so that slides and the strip
  // find them ready.
  if (auto doc = document())
    for (const QVSSoundtrackPtr& soundtrack : doc->soundtracks())
      if (const SongInfo info = cachedInfo(soundtrack->soundtrackURL()); !info.loaded || info.round != sInfoRound)
        requestInfo(soundtrack);
  // Music added from the empty view (or the last song gone): the keyboard
  // stays on Add Music..., now the other view's, even while a chooser has it.
  QWidget* focus = window()->focusWidget();
  if (has) {
    updateSoundtrackView();
    // The views are at least the song view's height.
    soundtrackView_->setGeometry(0, 0, kSongViewSize.width(), std::max(height(), kSongViewSize.height()));
    // Reset to opaque, since a fade may have left these at 0.
    AnimationGroup::setAlpha(soundtrackView_, 1.0);
    AnimationGroup::setAlpha(outsideFadeContainer_, 1.0);
    // Shown before keepKeyboardOnAdd, which moves the keyboard only onto an Add button that is
    // visible.
    soundtrackView_->show();
    keepKeyboardOnAdd(focus, noSoundtrackView_, addButton_);
    noSoundtrackView_->hide();
  } else {
    noSoundtrackView_->setGeometry(0, 0, kSongViewSize.width(), std::max(height(), kSongViewSize.height()));
    AnimationGroup::setAlpha(noSoundtrackView_, 1.0);
    noSoundtrackView_->show();
    keepKeyboardOnAdd(focus, soundtrackView_, noSoundtrackAddButton_);
    soundtrackView_->hide();
  }
  // Runs again because updateSoundtrackView may have picked a new current song, which changes
  // whether Edit is enabled.
  enableDisableButtons();
}

void QVSSoundtrackViewController::keepKeyboardOnAdd(QWidget* focus, QWidget* leaving, QPushButton* add) {
  // Only when the keyboard is inside the view that is going and the other view's Add button is
  // visible.
  if (!focus || !leaving->isAncestorOf(focus) || !add->isVisible()) return;
  // The leaving view goes first, without the keyboard (hidden with it, it
  // would hand it to the next control, which a reader would announce): the
  // keyboard then moves once, onto the same command in the other view.
  focus->clearFocus();
  leaving->hide();
  add->setFocus(Qt::OtherFocusReason);
}

void QVSSoundtrackViewController::updateSoundtrackView() {
  auto doc = document();
  if (!doc) return;
  const int index = clampedSoundtrackIndex();
  // With no shown song, the song at the clamped index is picked.
  if (!current_ && index >= 0) current_ = doc->soundtracks().at(index);
  if (!current_) return;
  // The index follows the shown soundtrack when the list changed around it.
  const int position = positionOfCurrent();
  // Example: the shown song was at 3 and the song before it was removed; the index becomes 2.
  if (position >= 0) sCurrentIndex = position;
  if (scrubber_) {
    // Without a view for the index (the list grew), the scrubber's items are reloaded first.
    if (!scrubber_->itemViewAtIndex(sCurrentIndex)) scrubber_->reloadData();
    if (scrubber_->numberOfItems() > 0) {
      scrubber_->setSelectedIndex(sCurrentIndex, true);
      scrubber_->scrollItemToCenter(sCurrentIndex, true);
    }
  }
  fillInfo(firstSongInfoView_, current_);
  describeShownSong();
}

QString QVSSoundtrackViewController::songText(const QVSSoundtrackPtr& soundtrack) const {
  if (!soundtrack) return {};
  const QString path = soundtrack->soundtrackURL();
  const SongInfo info = cachedInfo(path);
  // A file not read yet gives its base name and the loading text.
  if (!info.loaded)
    return platform::localizedFormat(QStringLiteral("SoundtrackSongWithoutArtist"),
                                     {QFileInfo(path).completeBaseName(),
                                      localizedString(QStringLiteral("SoundtrackPopoverLoading"))});
  // A file that could not be used gives its full file name and whether it is gone or unreadable.
  if (info.missing)
    return platform::localizedFormat(
        QStringLiteral("SoundtrackSongWithoutArtist"),
        {QFileInfo(path).fileName(), localizedString(info.gone ? QStringLiteral("SoundtrackPopoverFileMissing")
                                                               : QStringLiteral("SoundtrackPopoverFileUnreadable"))});
  const QString length = durationText(soundtrack);
  // A blank artist uses the form without an artist.
  return info.artist.trimmed().isEmpty()
             ? platform::localizedFormat(QStringLiteral("SoundtrackSongWithoutArtist"), {info.title, length})
             : platform::localizedFormat(QStringLiteral("SoundtrackSongWithArtist"), {info.title, info.artist, length});
}

QString QVSSoundtrackViewController::removedTitle(const QVSSoundtrackPtr& soundtrack) {
  if (!soundtrack) return {};
  const QString path = soundtrack->soundtrackURL();
  const SongInfo info = cachedInfo(path);
  // Used in the note that a song was removed. Falls back to the file's base name when the file was
  // not read, could not be used, or has a blank title.
  return info.loaded && !info.missing && !info.title.trimmed().isEmpty() ? info.title
                                                                          : QFileInfo(path).completeBaseName();
}

void QVSSoundtrackViewController::describeShownSong() {
  // The controls of the song view say which song they show and act on: a
  // reader hears it with the control the keyboard is on (Add Music… as the
  // popover opens, Previous or Next as it changes), and Edit and Remove
  // name it in theirs. A control is told only what changed: Qt sends a change even
  // for the same text.
  const int position = positionOfCurrent();
  // For the second song of three, the arguments are "2", "3" and the song's text; with no shown
  // song the text is empty.
  const QString shown =
      current_ && position >= 0
          ? platform::localizedFormat(QStringLiteral("SoundtrackPopoverShowing"),
                                      {QString::number(position + 1), QString::number(soundtrackCount()),
                                       songText(current_)})
          : QString();
  for (QWidget* control : {static_cast<QWidget*>(previousButton_), static_cast<QWidget*>(nextButton_),
                           static_cast<QWidget*>(addButton_), static_cast<QWidget*>(loopButton_),
                           static_cast<QWidget*>(orderButton_)})
    platform::ui::setOwnDescription(control, shown);
  const QString song = current_ ? songText(current_) : QString();
  const QString edit =
      song.isEmpty() ? QString() : platform::localizedFormat(QStringLiteral("SoundtrackPopoverEditSongDescription"), {song});
  // Without a song, Remove keeps its generic tooltip text as its description.
  const QString remove = song.isEmpty() ? localizedString(QStringLiteral("SoundtrackPopoverDeleteTooltip"))
                                        : platform::localizedFormat(
                                              QStringLiteral("SoundtrackPopoverRemoveSongDescription"), {song});
  // Under a note of what a key did (Remove: "Bravo removed") a control keeps
  // what it says of the song for when the keyboard comes back.
  platform::ui::setOwnDescription(editButton_, edit);
  platform::ui::setOwnDescription(deleteButton_, remove);
}

QVSSoundtrackViewController::SongInfo QVSSoundtrackViewController::cachedInfo(const QString& path) {
  QMutexLocker lock(&gInfoMutex);
  // A copy made under the lock; a path not in the cache gives a default SongInfo.
  return infoCache().value(path);
}

void QVSSoundtrackViewController::fillInfo(QVSSoundtrackSongInfoView* view, const QVSSoundtrackPtr& soundtrack) {
  const QString path = soundtrack->soundtrackURL();
  const SongInfo info = cachedInfo(path);
  // Not read yet: the base name and the loading text are shown, and a read is requested. The
  // answer refills the view through infoArrived.
  if (!info.loaded) {
    view->title->setText(QFileInfo(path).completeBaseName());
    view->artist->clear();
    view->album->clear();
    view->duration->setText(localizedString(QStringLiteral("SoundtrackPopoverLoading")));
    view->setCover(QImage());
    requestInfo(soundtrack);
    return;
  }
  if (info.missing) {
    view->setProblem(true);
    view->title->setText(localizedString(info.gone ? QStringLiteral("SoundtrackPopoverFileMissing")
                                                   : QStringLiteral("SoundtrackPopoverFileUnreadable")));
    view->artist->setText(localizedString(info.gone ? QStringLiteral("SoundtrackPopoverFileMissingDetail")
                                                    : QStringLiteral("SoundtrackPopoverFileUnreadableDetail"))
                              .arg(fittedName(view->artist, path, view->textWidth())));
    view->album->clear();
    view->duration->clear();
    view->setCover(QImage());
    // isShowingFileMissing reads this property.
    view->setProperty("fileMissing", true);
    return;
  }
  view->setProblem(false);
  view->setProperty("fileMissing", false);
  view->title->setText(info.title);
  view->artist->setText(info.artist);
  view->album->setText(info.album);
  view->setCover(info.cover);
  // Combines the file's length with the soundtrack's own selection.
  view->duration->setText(durationText(soundtrack));
}

QString QVSSoundtrackViewController::durationText(const QVSSoundtrackPtr& soundtrack) const {
  const SongInfo info = cachedInfo(soundtrack->soundtrackURL());
  // NaN, as set for a file that could not be used, fails the finiteness check.
  if (!info.loaded || info.missing || !std::isfinite(info.duration))
    return localizedString(QStringLiteral("ErrorLoadingDuration"));
  return formattedStringForTimeInterval(info.duration, soundtrack->selection());
}

void QVSSoundtrackViewController::requestInfo(const QVSSoundtrackPtr& soundtrack) {
  // One question a file at a time (main thread only).
  static QSet<QString> pending;
  const QString path = soundtrack->soundtrackURL();
  if (pending.contains(path)) return;
  pending.insert(path);
  QPointer<QVSSoundtrackViewController> self(this);
  // The round is taken when the question is asked, so a late answer still shows how old it is.
  const int round = sInfoRound;
  QThreadPool::globalInstance()->start([self, soundtrack, path, round] {
    SongInfo info;
    info.loaded = true;
    info.round = round;
    // A path that no longer exists gets no asset and counts as gone.
    info.gone = !QFileInfo::exists(path);
    info.asset = info.gone ? nullptr : soundtrack->asset();
    // With no asset or no audio track, the file counts as missing; its duration is NaN, so the
    // length checks elsewhere fail.
    if (!info.asset || !info.asset->hasAudioTrack()) {
      info.missing = true;
      info.asset = nullptr;
      info.duration = std::nan("");
    } else {
      info.title = QVSAudioWaveImage::audioTrackTitle(info.asset);
      info.artist = QVSAudioWaveImage::audioTrackArtist(info.asset);
      info.album = QVSAudioWaveImage::audioTrackAlbum(info.asset);
      info.cover = QVSAudioWaveImage::audioTrackCoverImage(info.asset);
      info.duration = info.asset->duration();
    }
    QMetaObject::invokeMethod(
        qApp, [self, soundtrack, info, path] {
          pending.remove(path);
          // An answer for a popover that has closed is not stored; the next popover asks again.
          if (self) self->infoArrived(soundtrack, info);
        },
        Qt::QueuedConnection);
  });
}

void QVSSoundtrackViewController::infoArrived(const QVSSoundtrackPtr& soundtrack, const SongInfo& info) {
  const QString path = soundtrack->soundtrackURL();
  {
    QMutexLocker lock(&gInfoMutex);
    infoCache().insert(path, info);
  }
  // Only the soundtrack the answer is about is filled; a late answer for
  // another one leaves the view alone.
  if (soundtrack == current_ && !sAnimating && !editing_) {
    fillInfo(firstSongInfoView_, current_);
    enableDisableButtons();
  }
  // The descriptions follow even during a slide, since they name the song the keyboard acts on.
  if (soundtrack == current_) describeShownSong();
  if (scrubber_) reloadScrubber();
  // The reorder table refreshes its rows on this signal.
  emit songInfoLoaded(path);
}

bool QVSSoundtrackViewController::isShowingFileMissing() const {
  // True only while the song view is shown and its last fill found the file unusable.
  return soundtrackView_->isVisibleTo(this) && firstSongInfoView_->property("fileMissing").toBool();
}

bool QVSSoundtrackViewController::isShowingNoSoundtrackView() const { return noSoundtrackView_->isVisibleTo(this); }

QLabel* QVSSoundtrackViewController::titleField() const { return firstSongInfoView_->title; }
QLabel* QVSSoundtrackViewController::durationField() const { return firstSongInfoView_->duration; }

QString QVSSoundtrackViewController::formattedStringForTimeInterval(double seconds,
                                                                    const QVSSoundtrackSelection& selection) const {
  const QString base = QVSAudioWaveViewMarker::formattedStringForTimeInterval(seconds);
  // The whole file, or no shown song, gives the plain length. Otherwise it is followed by a space
  // and the localized selected-length text, which carries the selection's own duration.
  if (selection.meansWholeFile() || !current_) return base;
  const QString selected = localizedString(QStringLiteral("SoundtrackPopoverSelectedDuration"))
                               .arg(QVSAudioWaveViewMarker::formattedStringForTimeInterval(selection.duration));
  return base + QLatin1Char(' ') + selected;
}

// --- Switching ---------------------------------------------------------------

void QVSSoundtrackViewController::switchToSoundtrackAtIndex(int index) {
  auto doc = document();
  // Refused while a slide runs, in a mode, without a document, or for an index outside the list.
  if (sAnimating || editing_ || !doc || index < 0 || index >= doc->soundtracks().size()) return;
  sAnimating = true;
  // A later index slides the new song up from below; an earlier one slides it down from above.
  const bool upward = clampedSoundtrackIndex() < index;
  current_ = doc->soundtracks().at(index);
  sCurrentIndex = index;
  // The descriptions change before the slide, so a reader hears the new song with Previous or
  // Next.
  describeShownSong();

  const int h = songInfoContainer_->height();
  auto* second = new QVSSoundtrackSongInfoView(songInfoContainer_);
  second->setObjectName(QStringLiteral("secondSongInfoView"));
  secondSongInfoView_ = second;
  fillInfo(second, current_);
  // With h = 106, the incoming view starts at y 111 (or -111) and slides to 0, while the outgoing
  // one goes to -106 (or 106).
  const int offset = upward ? h + 5 : -(h + 5);
  second->setGeometry(0, offset, songInfoContainer_->width(), h);
  second->show();
  // Stacked under the outgoing view while they cross.
  second->lower();
  AnimationGroup::run(
      this, kSlideDuration, TimingFunction::easeInEaseOut(),
      [&](AnimationGroup& g) {
        g.animate(firstSongInfoView_, "pos", QPoint(0, upward ? -h : h));
        g.animate(second, "pos", QPoint(0, 0));
      },
      [this, second] {
        firstSongInfoView_->move(0, 0);
        updateSoundtrackView();
        delete second;
        // Cleared only here, so no other switch, removal or mode starts during the slide.
        sAnimating = false;
        enableDisableButtons();
      });
}

void QVSSoundtrackViewController::switchToNextSoundtrack() {
  if (sAnimating) return;
  const int count = soundtrackCount();
  if (count == 0) return;
  int i = positionOfCurrent();
  // A shown song no longer in the list counts from the clamped index.
  if (i < 0) i = clampedSoundtrackIndex();
  // Wraps around: from the last song to the first.
  switchToSoundtrackAtIndex(i + 1 >= count ? 0 : i + 1);
}

void QVSSoundtrackViewController::switchToPreviousSoundtrack() {
  if (sAnimating) return;
  const int count = soundtrackCount();
  if (count == 0) return;
  int i = positionOfCurrent();
  if (i < 0) i = clampedSoundtrackIndex();
  // Wraps around: from the first song to the last.
  switchToSoundtrackAtIndex(i == 0 ? count - 1 : i - 1);
}

// --- Loop, add, delete -------------------------------------------------------

bool QVSSoundtrackViewController::refusedWhileBusy() const {
  // Without an isBusy_ hook, or when it answers false, nothing is refused; a refusal beeps.
  if (!isBusy_ || !isBusy_()) return false;
  platform::beep();
  return true;
}

void QVSSoundtrackViewController::toggleLoop(bool on) {
  auto doc = document();
  if (!doc) return;
  if (refusedWhileBusy()) {
    // The button flipped itself when clicked: it shows the project again.
    loopButton_->setChecked(doc->shouldLoopSoundtrack());
    if (tbLoop_) tbLoop_->setChecked(doc->shouldLoopSoundtrack());
    return;
  }
  doc->setShouldLoopSoundtrack(on);
  loopButton_->setChecked(on);
  if (tbLoop_) tbLoop_->setChecked(on);
  tellEdited();
}

void QVSSoundtrackViewController::selectSoundtracks() {
  if (refusedWhileBusy()) return;
  if (auto* d = delegate()) d->soundtrackViewWantsToAddSoundtracks(this);
}

void QVSSoundtrackViewController::deleteCurrentSoundtrack(bool removeAll) {
  auto doc = document();
  // Refused while a slide or a mode runs, or when there is nothing to remove.
  if (sAnimating || editing_ || !doc || doc->soundtracks().isEmpty()) return;
  if (refusedWhileBusy()) return;
  sAnimating = true;
  QList<QVSSoundtrackPtr>& list = doc->soundtracks();
  // What a reader is told where the keyboard is: the song removed, by its
  // title, or how many went.
  const bool all = removeAll || list.size() == 1;
  QVSSoundtrackPtr removed = all ? list.first() : nullptr;
  if (!all) {
    const int at = positionOfCurrent();
    removed = list.at(at < 0 ? clampedSoundtrackIndex() : at);
  }
  // More than one removed gives the count; one song gives its title.
  const QString note =
      all && list.size() > 1
          ? platform::localizedFormat(QStringLiteral("SongsRemovedTold"), {QString::number(list.size())})
          : platform::localizedFormat(QStringLiteral("SongRemovedTold"), {removedTitle(removed)});
  QWidget* const keyboard = window() ? window()->focusWidget() : nullptr;
  // The note is told only if the keyboard was in the song view.
  const bool inSongView = keyboard && soundtrackView_->isAncestorOf(keyboard);
  // Removing everything cross-fades to the view without soundtracks, shown transparent on top of
  // the song view.
  if (all) {
    sCurrentIndex = 0;
    list.clear();
    current_ = nullptr;
    noSoundtrackView_->setGeometry(soundtrackView_->geometry());
    AnimationGroup::setAlpha(noSoundtrackView_, 0.0);
    noSoundtrackView_->show();
    noSoundtrackView_->raise();
    AnimationGroup::run(
        this, kSlideDuration, TimingFunction::easeOut(),
        [&](AnimationGroup& g) {
          g.animateAlpha(noSoundtrackView_, 1.0);
          g.animateAlpha(soundtrackView_, 0.0);
          g.animateAlpha(outsideFadeContainer_, 0.0);
        },
        [this, note, inSongView] {
          // Said as the keyboard comes to Add Music… in the view without a song.
          QWidget* const focus = window()->focusWidget();
          // The note is told on the empty view's Add button only if the keyboard is still in the
          // song view as the fade ends.
          if (inSongView && focus && soundtrackView_->isAncestorOf(focus) && noSoundtrackAddButton_->isVisible())
            platform::ui::tellReaderNote(noSoundtrackAddButton_, note);
          keepKeyboardOnAdd(focus, soundtrackView_, noSoundtrackAddButton_);
          soundtrackView_->hide();
          // Hidden first, then made opaque again for the next time it is shown.
          AnimationGroup::setAlpha(soundtrackView_, 1.0);
          AnimationGroup::setAlpha(outsideFadeContainer_, 1.0);
          sAnimating = false;
        });
  } else {
    int i = positionOfCurrent();
    if (i < 0) i = clampedSoundtrackIndex();
    list.removeAt(i);
    // The song before the removed one becomes current: removing index 2 of 4 shows index 1, and
    // removing index 0 shows the new first song.
    sCurrentIndex = i == 0 ? 0 : i - 1;
    // Safe to read: this branch runs only when at least two songs were in the list.
    current_ = list.at(sCurrentIndex);
    // The control with the keyboard (Remove) says what it did, not what it
    // would do next: that comes back when the keyboard does.
    if (inSongView) platform::ui::tellReaderNote(keyboard, note);
    describeShownSong();

    const int h = songInfoContainer_->height();
    const int w = songInfoContainer_->width();
    auto* second = new QVSSoundtrackSongInfoView(songInfoContainer_);
    second->setObjectName(QStringLiteral("secondSongInfoView"));
    secondSongInfoView_ = second;
    fillInfo(second, current_);
    // The incoming view waits below when the first song was removed, otherwise above.
    second->setGeometry(0, i == 0 ? h : -h, w, h);
    second->show();
    second->lower();
    AnimationGroup::run(this, kSlideDuration, TimingFunction::easeInEaseOut(), [&](AnimationGroup& g) {
      // The removed song's view slides left while it fades out.
      g.animate(firstSongInfoView_, "pos", QPoint(-w, 0));
      g.animateAlpha(firstSongInfoView_, 0.0);
    });
    QPointer<QVSSoundtrackSongInfoView> secondGuard(second);
    // The new song slides in 0.1333 s after the old one starts to leave; the cleanup follows one
    // slide later.
    AnimationGroup::runAfter(this, 0.1333, [this, secondGuard] {
      if (secondGuard)
        AnimationGroup::run(this, kSlideDuration, TimingFunction::easeInEaseOut(),
                            [&](AnimationGroup& g) { g.animate(secondGuard.data(), "pos", QPoint(0, 0)); });
      AnimationGroup::runAfter(this, kSlideDuration, [this, secondGuard] {
        AnimationGroup::setAlpha(firstSongInfoView_, 1.0);
        firstSongInfoView_->move(0, 0);
        updateSoundtrackView();
        delete secondGuard.data();
        sAnimating = false;
        enableDisableButtons();
      });
    });
  }
  // These run at once, before the slides end, so the buttons, the strip and the delegate already
  // follow the shorter list.
  enableDisableButtons();
  setDefaultTouchBarItems();
  reloadScrubber();
  tellEdited();
}

// --- Editing -----------------------------------------------------------------

bool QVSSoundtrackViewController::editSoundtrack() {
  if (editing_ || sAnimating || !current_) return false;
  const SongInfo info = cachedInfo(current_->soundtrackURL());
  // Needs a file that was read, is usable and has an asset.
  if (!info.loaded || info.missing || !info.asset) return false;
  if (refusedWhileBusy()) return false;
  // Checked again because the file may have gone since it was read; the new read will show it as
  // missing.
  if (!QFileInfo::exists(current_->soundtrackURL())) {
    // Gone since it was last looked at: the song view says so shortly.
    platform::beep();
    requestInfo(current_);
    return false;
  }
  // This controller is both the editor's delegate and its parent.
  auto* ctr = QVSSoundtrackEditViewController::create(info.asset, current_->selection(), this, this);
  if (!ctr) return false;
  // Save is refused, with a beep, while the isBusy_ hook answers true.
  ctr->setSaveGuard([this] { return refusedWhileBusy(); });
  editing_ = true;
  barMode_ = BarMode::Edit;
  edited_ = current_;
  editCtr_ = ctr;
  // Edit keeps the keyboard while the song's controls fade (a second press
  // finds the editor under way): disabled now, it would hand the keyboard
  // to its neighbour, which a reader would hear before the waveform.
  if (!editButton_->hasFocus()) editButton_->setEnabled(false);
  if (sTouchBar) {
    setDefaultTouchBarItems();
    // The strip's Done follows whether the editor can save.
    if (auto* done = sTouchBar->itemForIdentifier(kEditDoneItem); done && done->view()) {
      done->view()->setEnabled(ctr->isSaveEnabled());
      QPointer<QWidget> view(done->view());
      connect(ctr, &QVSSoundtrackEditViewController::saveEnabledChanged, this, [view](bool on) {
        if (view) view->setEnabled(on);
      });
    }
  }
  // Hidden and transparent until the controls have faded out and the popover has resized.
  ctr->hide();
  AnimationGroup::setAlpha(ctr, 0.0);
  AnimationGroup::run(this, 0.25, TimingFunction::easeIn(), [&](AnimationGroup& g) {
    g.animateAlpha(outsideFadeContainer_, 0.0);
    g.animateAlpha(insideFadeContainer_, 0.0);
  });
  // The controls fade for 0.25 s; the layout changes 0.05 s after the fade ends.
  AnimationGroup::runAfter(this, 0.05 + 0.25, [this] {
    // Editing may have ended before this runs; the step is then skipped.
    if (!editCtr_) return;
    firstSongInfoView_->setCompact(true);
    // The popover becomes the editor's size plus a 73-pixel compact header above it.
    const QSize size(kEditViewSize.width(), 73 + kEditViewSize.height());
    setMinimumSize(size);
    resize(size);
    setPopoverSize(size);
    soundtrackView_->setGeometry(0, 0, kEditViewSize.width(), 73);
    songInfoContainer_->setGeometry(20, 0, kEditViewSize.width() - 40, 73);
    firstSongInfoView_->setGeometry(songInfoContainer_->rect());
    editCtr_->setGeometry(0, 73, kEditViewSize.width(), kEditViewSize.height());
    // The waveform takes the keyboard (one move, from Edit) before the
    // controls that had it go.
    editCtr_->show();
    outsideFadeContainer_->hide();
    insideFadeContainer_->hide();
    editButton_->setEnabled(false);
    AnimationGroup::run(this, 0.25, TimingFunction::easeOut(),
                        [&](AnimationGroup& g) { g.animateAlpha(editCtr_.data(), 1.0); });
  });
  return true;
}

bool QVSSoundtrackViewController::implements(QVSSoundtrackEditDelegate::Method method) const {
  // Only the optional selection-change report is implemented.
  return method == QVSSoundtrackEditDelegate::Method::ChangedSelection;
}

void QVSSoundtrackViewController::soundtrackEditViewControllerChangedSelection(QVSSoundtrackEditViewController*,
                                                                            const QVSSoundtrackSelection& selection) {
  if (!current_) return;
  const SongInfo info = cachedInfo(current_->soundtrackURL());
  // The header's length follows the selection while it is edited; nothing changes for an unusable
  // file.
  if (info.loaded && !info.missing && std::isfinite(info.duration))
    firstSongInfoView_->duration->setText(formattedStringForTimeInterval(info.duration, selection));
}

void QVSSoundtrackViewController::soundtrackEditViewControllerCompletedWithSelection(
    QVSSoundtrackEditViewController*, const QVSSoundtrackSelection& selection) {
  endEditing(&selection);
}

void QVSSoundtrackViewController::endEditing(const QVSSoundtrackSelection* store) {
  if (!editing_) return;
  auto doc = document();
  // Stored only for Save, and only while the edited soundtrack is still in the project.
  if (store && edited_ && doc && doc->soundtracks().contains(edited_)) edited_->setSelection(*store);
  edited_ = nullptr;
  // Reported even on Cancel.
  tellEdited();
  barMode_ = BarMode::Count;
  setDefaultTouchBarItems();
  // Taken out of editCtr_ at once, so the delayed step of editSoundtrack and the touch bar's edit
  // items no longer reach it.
  QPointer<QVSSoundtrackEditViewController> ctr = editCtr_;
  editCtr_ = nullptr;
  auto finish = [this, ctr] {
    // deleteLater, since this may run inside the editor's own Save or Cancel handler.
    if (ctr) ctr->deleteLater();
    firstSongInfoView_->setCompact(false);
    setMinimumSize(kSongViewSize);
    resize(kSongViewSize);
    soundtrackView_->setGeometry(QRect(QPoint(0, 0), kSongViewSize));
    songInfoContainer_->setGeometry(0, 20, 410, 106);
    firstSongInfoView_->setGeometry(songInfoContainer_->rect());
    AnimationGroup::setAlpha(outsideFadeContainer_, 0.0);
    AnimationGroup::setAlpha(insideFadeContainer_, 0.0);
    outsideFadeContainer_->show();
    insideFadeContainer_->show();
    // Cleared before updateView, so that it enables Edit again and rebuilds the song view.
    editing_ = false;
    setPopoverSize(kSongViewSize);
    updateView();
    // Set to transparent again, because updateView makes the bottom row opaque when there are
    // soundtracks.
    AnimationGroup::setAlpha(outsideFadeContainer_, 0.0);
    AnimationGroup::setAlpha(insideFadeContainer_, 0.0);
    AnimationGroup::run(this, 0.25, TimingFunction::easeOut(), [&](AnimationGroup& g) {
      g.animateAlpha(outsideFadeContainer_, 1.0);
      g.animateAlpha(insideFadeContainer_, 1.0);
    });
  };
  // If the editor was shown, it fades out before the layout is restored. If it was never shown
  // (editing ended within the 0.3 s delay), the layout is restored at once.
  if (ctr && ctr->isVisible()) {
    AnimationGroup::run(this, 0.25, TimingFunction::easeIn(), [&](AnimationGroup& g) { g.animateAlpha(ctr.data(), 0.0); });
    AnimationGroup::runAfter(this, 0.25, finish);
  } else {
    finish();
  }
}

void QVSSoundtrackViewController::setPopoverSize(const QSize& size) {
  if (popover_) popover_->setContentSize(size);
}

void QVSSoundtrackViewController::soundtracksChanged() {
  // An import while the edit view is open: editing ends without storing when
  // the edited soundtrack left the list; otherwise it goes on.
  if (editing_) {
    auto doc = document();
    // edited_ is set only in edit mode; in reorder mode it is null, so only the table is reloaded.
    if (edited_ && (!doc || !doc->soundtracks().contains(edited_))) endEditing(nullptr);
    // The reorder table shows the project's list itself: it shows the new rows.
    if (reorderCtr_) reorderCtr_->reloadData();
    enableDisableButtons();
    return;
  }
  updateView();
  reloadScrubber();
}

// --- Reordering --------------------------------------------------------------

namespace {

// Example: bounds 0,0 466×181 and size 566×281 give a rect at (-50, -50).
QRect centredRect(const QRect& bounds, const QSize& size) {
  QRect r(QPoint(0, 0), size);
  r.moveCenter(bounds.center());
  return r;
}

// A still image stretched over its whole frame on both axes.
class SnapshotView : public QWidget {
 public:
  SnapshotView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    // Mouse-transparent so the stills do not catch clicks while they fade.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched onto its rect, so the image scales as the geometry animation changes it.
    painter.drawImage(rect(), image_);
  }

 private:
  QImage image_;
};

}  // namespace

QWidget* QVSSoundtrackViewController::addSnapshotView(const QImage& image, const QRect& geometry, double alpha) {
  auto* view = new SnapshotView(image, this);
  view->setObjectName(QStringLiteral("snapshotView"));
  view->setGeometry(geometry);
  // The still starts at the given opacity, on top of the other children.
  AnimationGroup::setAlpha(view, alpha);
  view->show();
  view->raise();
  return view;
}

void QVSSoundtrackViewController::changeOrder() {
  auto doc = document();
  // Needs at least two soundtracks, no running mode and no slide.
  if (editing_ || sAnimating || !doc || doc->soundtracks().size() < 2) return;
  if (refusedWhileBusy()) return;
  // editing_ also marks reorder mode, so updateView, Edit and switching keep away until the table
  // closes.
  editing_ = true;
  barMode_ = BarMode::Reorder;
  const QSize from = size();

  auto* reorder = new QVSSoundtrackReorderViewController(doc, this, this);
  reorder->setChangeGuard([this] { return refusedWhileBusy(); });
  reorderCtr_ = reorder;
  // Titles and covers that the worker reads from now on reach the rows.
  connect(this, &QVSSoundtrackViewController::songInfoLoaded, reorder,
          &QVSSoundtrackReorderViewController::refreshRows);
  reorder->hide();
  // Laid out while hidden, so the grab shows the rows in place.
  if (reorder->layout()) reorder->layout()->activate();
  setDefaultTouchBarItems();
  const QImage reorderImage = reorder->grab().toImage();
  // Taken before the popover resizes; the fade back uses the same still.
  sSavedSnapshot = grab().toImage();

  // The popover takes the table's size at once; the two stills cross-fade
  // over it, the song view shrinking away and the table settling in.
  const QSize to = reorder->size();
  setMinimumSize(to);
  resize(to);
  setPopoverSize(to);
  reorder->setGeometry(QRect(QPoint(0, 0), to));
  AnimationGroup::setAlpha(reorder, 0.0);
  // The list takes the keyboard (one move, from Order…) with the shown song
  // chosen, before the song view's controls are disabled and go: they would
  // hand it on, which a reader would hear first.
  const bool hadKeyboard = soundtrackView_->isAncestorOf(window()->focusWidget());
  reorder->show();
  // The shown song is the chosen row; a missing one counts as row 0.
  reorder->chooseRow(std::max(0, positionOfCurrent()));
  if (hadKeyboard) reorder->tableView()->setFocus(Qt::OtherFocusReason);
  orderButton_->setEnabled(false);
  editButton_->setEnabled(false);
  // The table's still starts 100 pixels larger on each side and transparent, and shrinks to the
  // bounds as it appears; the song view's still shrinks by 100 and fades out.
  QWidget* reorderImageView = addSnapshotView(reorderImage, centredRect(rect(), from + QSize(100, 100)), 0.0);
  QWidget* contentImageView = addSnapshotView(sSavedSnapshot, centredRect(rect(), from), 1.0);
  // The stills cover the area, and the real table stays transparent under them until the
  // completion makes it opaque.
  soundtrackView_->hide();
  QPointer<QWidget> reorderGuard(reorderImageView), contentGuard(contentImageView);
  AnimationGroup::run(
      this, kReorderFadeDuration, TimingFunction::easeOut(),
      [&](AnimationGroup& g) {
        g.animateAlpha(contentImageView, 0.0);
        g.animate(contentImageView, "geometry", centredRect(rect(), from - QSize(100, 100)));
        g.animateAlpha(reorderImageView, 1.0);
        g.animate(reorderImageView, "geometry", rect());
      },
      [this, reorderGuard, contentGuard] {
        if (reorderCtr_) AnimationGroup::setAlpha(reorderCtr_, 1.0);
        delete reorderGuard.data();
        delete contentGuard.data();
      });
}

void QVSSoundtrackViewController::soundtrackReorderViewControllerIsDoneWithSongs(QVSSoundtrackReorderViewController*,
                                                                                QList<QVSSoundtrackPtr>&) {
  // The table changed the project's own list: there is nothing to store. The
  // popover works with its own table, whoever sends this.
  QPointer<QVSSoundtrackReorderViewController> reorder = reorderCtr_;
  // Only the table this popover opened ends the mode; a second report after it closed does
  // nothing.
  if (!reorder) return;
  orderButton_->setEnabled(true);
  // The soundtrack shown before goes on being shown, at its new place.
  const int position = positionOfCurrent();
  // The list was reordered, so the shown song is found again: a song moved from index 1 to 3 is
  // still shown, now at index 3.
  sCurrentIndex = position >= 0 ? position : 0;
  // Cleared so that updateSoundtrackView takes the song at the new index.
  current_ = nullptr;
  updateSoundtrackView();
  tellEdited();

  const QSize songSize = kSongViewSize;
  const QImage reorderImage = reorder->grab().toImage();
  QWidget* contentImageView =
      addSnapshotView(sSavedSnapshot, centredRect(rect(), size() - QSize(100, 100)), 0.0);
  QWidget* reorderImageView = addSnapshotView(reorderImage, reorder->geometry(), 1.0);
  reorderCtr_ = nullptr;
  // The table lets the keyboard go without handing it on (a reader would hear
  // each control it passed); Order… takes it once the song view is back.
  const bool hadKeyboard = reorder->isAncestorOf(window()->focusWidget());
  // The focus is cleared where it is, so hiding the table does not hand the keyboard along other
  // controls.
  if (hadKeyboard) window()->focusWidget()->clearFocus();
  reorder->hide();
  // deleteLater, since this can be called from the table's own Done or Escape handling.
  reorder->deleteLater();
  QPointer<QWidget> reorderGuard(reorderImageView), contentGuard(contentImageView);
  AnimationGroup::run(
      this, kReorderFadeDuration, TimingFunction::easeOut(),
      [&](AnimationGroup& g) {
        g.animateAlpha(reorderImageView, 0.0);
        g.animate(reorderImageView, "geometry", centredRect(rect(), size() + QSize(100, 100)));
        g.animateAlpha(contentImageView, 1.0);
        g.animate(contentImageView, "geometry", rect());
      },
      [this, reorderGuard, contentGuard, songSize, hadKeyboard] {
        delete reorderGuard.data();
        delete contentGuard.data();
        setMinimumSize(songSize);
        resize(songSize);
        setPopoverSize(songSize);
        soundtrackView_->setGeometry(QRect(QPoint(0, 0), songSize));
        AnimationGroup::setAlpha(soundtrackView_, 1.0);
        AnimationGroup::setAlpha(outsideFadeContainer_, 1.0);
        AnimationGroup::setAlpha(insideFadeContainer_, 1.0);
        // The still is no longer needed once the song view is back.
        sSavedSnapshot = QImage();
        editing_ = false;
        updateView();
        // Order takes the keyboard only if nothing else has taken it meanwhile and it is enabled.
        if (hadKeyboard && !window()->focusWidget() && orderButton_->isEnabled())
          orderButton_->setFocus(Qt::OtherFocusReason);
      });
  // The strip gets its count-based items as the fade starts.
  barMode_ = BarMode::Count;
  setDefaultTouchBarItems();
  reloadScrubber();
}

// --- Touch bar ---------------------------------------------------------------

platform::ui::TouchBar* QVSSoundtrackViewController::popoverTouchBar() {
  // Made once and shared by all instances; the popover's destructor deletes it.
  if (!sTouchBar) {
    sTouchBar = new platform::ui::TouchBar();
    sTouchBar->setDelegate(this);
    setDefaultTouchBarItems();
  }
  return sTouchBar;
}

platform::ui::TouchBarItem* QVSSoundtrackViewController::makeItemForIdentifier(platform::ui::TouchBar*,
                                                                               const QString& id) {
  using platform::ui::TouchBarButton;
  auto item = [&id](QWidget* view) {
    auto* result = new platform::ui::CustomTouchBarItem(id);
    result->setView(view);
    return result;
  };
  auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
  // Wraps a waveform command: it does nothing while no editor is open, and afterwards gives the
  // keyboard back to the editor.
  auto wave = [this](void (QVSAudioWaveView::*method)()) {
    return [this, method] {
      if (!editCtr_ || !editCtr_->waveView()) return;
      (editCtr_->waveView()->*method)();
      keepKeyboardInEditor();
    };
  };
  if (id == kDoneItem) {
    auto* b = TouchBarButton::create(text("soundtrackTouchbarDoneButton"), {}, [this] {
      // Done closes the popover.
      if (popover_) popover_->performClose();
    });
    b->setKeyEquivalentReturn(true);
    return item(b);
  }
  if (id == kAddItem) {
    auto* b = TouchBarButton::create({}, themeIcon("list-add", QStyle::SP_FileDialogNewFolder), [this] {
      // Add runs 0.1 s after the press.
      AnimationGroup::runAfter(this, 0.1, [this] { selectSoundtracks(); });
    });
    b->setAccessibleName(text("SoundtrackPopoverAddButton"));
    b->setToolTip(b->accessibleName());
    return item(b);
  }
  if (id == kLoopItem) {
    auto* b = TouchBarButton::create(text("soundtrackTouchbarLoop"), {}, {});
    b->setOnOff(true);
    b->setIcon(onOffIcon(b));
    auto doc = document();
    b->setChecked(doc && doc->shouldLoopSoundtrack());
    connect(b, &QPushButton::clicked, this, [this](bool on) { toggleLoop(on); });
    // Kept so that Loop changes made from the popover or the project update this button too.
    tbLoop_ = b;
    return item(b);
  }
  if (id == kEditItem) {
    auto* b = TouchBarButton::create(text("soundtrackTouchbarEditButton"), {}, [this] { editSoundtrack(); });
    // Follows the popover's Edit button as the strip is built; enableDisableButtons updates it
    // later.
    b->setEnabled(editButton_->isEnabled() || editing_);
    return item(b);
  }
  if (id == kScrubberItem) {
    auto* s = new platform::ui::Scrubber();
    s->setMode(platform::ui::Scrubber::Mode::Free);
    s->setShowsSelectionOutline(true);
    s->setShowsAdditionalContentIndicators(true);
    s->setContinuous(false);
    s->setItemAlignment(platform::ui::Scrubber::Alignment::Center);
    s->setDataSource(this);
    s->setDelegate(this);
    s->setAccessibleName(text("SoundtrackScrubberName"));
    // Kept so reloadScrubber and updateSoundtrackView can refresh it.
    scrubber_ = s;
    return item(s);
  }
  if (id == kReorderDoneItem) {
    auto* b = TouchBarButton::create(text("soundtrackTouchbarDoneButton"), {}, [this] {
      // Goes through the table's own done, which reports back to this controller as the delegate.
      if (reorderCtr_) reorderCtr_->done();
    });
    b->setKeyEquivalentReturn(true);
    return item(b);
  }
  if (id == kEditDoneItem) {
    auto* b = TouchBarButton::create(text("soundtrackTouchbarDoneButton"), {}, [this] {
      // Save checks its own enabled state and the save guard.
      if (editCtr_) editCtr_->save();
    });
    b->setKeyEquivalentReturn(true);
    return item(b);
  }
  if (id == kEditCancelItem)
    return item(TouchBarButton::create(text("soundtrackTouchbarCancelButton"), {}, [this] {
      if (editCtr_) editCtr_->cancel();
    }));
  // The editor's icon-only buttons are named by the waveform's own commands.
  auto named = [](TouchBarButton* b, const char* key) {
    // Names come from the waveform's own string table, not the popover's.
    b->setAccessibleName(localizedString(QString::fromLatin1(key), QStringLiteral("QVSAudioWaveStrings")));
    b->setToolTip(b->accessibleName());
    return b;
  };
  if (id == kPlayPauseItem)
    return item(named(TouchBarButton::create({}, themeIcon("media-playback-start", QStyle::SP_MediaPlay),
                                             wave(&QVSAudioWaveView::togglePlayback)),
                      "StartPlaybackOfSelection"));
  if (id == kClearSelectionItem)
    return item(TouchBarButton::create(text("soundtrackTouchbarClearSelection"), {},
                                       wave(&QVSAudioWaveView::clearSelection)));
  if (id == kTrimBeginningItem)
    return item(named(TouchBarButton::create({}, themeIcon("media-skip-backward", QStyle::SP_MediaSkipBackward),
                                             wave(&QVSAudioWaveView::trimBeginningOfSelectionToPlaybackPosition)),
                      "SetStartSelectionToPlaybackPosition"));
  if (id == kTrimEndItem)
    return item(named(TouchBarButton::create({}, themeIcon("media-skip-forward", QStyle::SP_MediaSkipForward),
                                             wave(&QVSAudioWaveView::trimEndOfSelectionToPlaybackPosition)),
                      "SetEndSelectionToPlaybackPosition"));
  if (id == kZoomInItem)
    return item(named(TouchBarButton::create({}, themeIcon("zoom-in", QStyle::SP_TitleBarMaxButton),
                                             wave(&QVSAudioWaveView::zoomIntoSelection)),
                      "ZoomIntoCurrentSelection"));
  // Unknown identifiers make no item.
  return nullptr;
}

void QVSSoundtrackViewController::keepKeyboardInEditor() {
  if (!editCtr_ || !editCtr_->waveView()) return;
  // A press on the strip activates the main window, which would then take
  // Space (a photo preview) and Ctrl+Z; the editor keeps the keyboard while
  // it is open. Once more after the press has been handled in full.
  QPointer<QVSAudioWaveView> wave = editCtr_->waveView();
  auto take = [wave] {
    if (!wave || !wave->isVisible()) return;
    wave->window()->activateWindow();
    wave->setFocus(Qt::OtherFocusReason);
  };
  // Once now and once after the event loop has handled the rest of the press, since the window
  // activation it causes can come later.
  take();
  QTimer::singleShot(0, this, take);
}

// The same count the bar's item choice is based on.
int QVSSoundtrackViewController::numberOfItemsForScrubber(platform::ui::Scrubber*) { return soundtrackCount(); }

QWidget* QVSSoundtrackViewController::scrubberViewForItemAtIndex(platform::ui::Scrubber*, int index) {
  auto doc = document();
  // An index outside the list gets an empty widget.
  if (!doc || index < 0 || index >= doc->soundtracks().size()) return new QWidget;
  const QVSSoundtrackPtr soundtrack = doc->soundtracks().at(index);
  const SongInfo info = cachedInfo(soundtrack->soundtrackURL());
  // A file not read yet shows its base name now; infoArrived reloads the scrubber when the answer
  // comes.
  if (!info.loaded) requestInfo(soundtrack);
  const QString title = info.loaded && !info.missing ? info.title : QFileInfo(soundtrack->soundtrackURL()).completeBaseName();
  return new QVSSoundtrackScrubberItemView(info.cover, title);
}

void QVSSoundtrackViewController::scrubberDidSelectItemAtIndex(platform::ui::Scrubber* scrubber, int index) {
  const int current = clampedSoundtrackIndex();
  if (sAnimating || editing_) {
    // A choice made during a slide or a mode is undone: the scrubber goes back to the shown song.
    scrubber->setSelectedIndex(current);
    return;
  }
  // Choosing the item already shown does nothing.
  if (index != current) {
    scrubber->scrollItemToCenter(index, true);
    switchToSoundtrackAtIndex(index);
  }
}
