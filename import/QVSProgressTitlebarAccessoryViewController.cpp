/*
 * Drives the import progress row: setImportingURL sets the text and the bar, then queues the
 * step's picture for a thumbnail read on a worker thread. readNextPreview runs one read at a time
 * and keeps only the newest waiting picture. Generation counters decide whether a finished read
 * still replaces what is shown. The cancel button opens a transient popover: its confirmation,
 * popupCancelCreation, closes it and sets the shared cancel flag, while closeDown and
 * popoverDidClose only drop it. The cancel cross is redrawn on every palette change.
 */
#include "import/QVSProgressTitlebarAccessoryViewController.h"

#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include "app/QVSCreationProgressCancelViewController.h"
#include "import/QVSFileTypeIcon.h"
#include "platform/image/image_source.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"
#include "platform/ui/animated_progress_bar.h"
#include "platform/ui/appearance.h"

namespace {

// Side of the square image view and of every icon pixmap; since the view has this fixed size, its
// width is also the largest thumbnail side passed to readPreview.
constexpr int kImageSide = 32;
constexpr int kHeight = 44;

// What the background reading found for a preview.
struct Preview {
  QImage thumbnail;          // set when the file is an image and could be read
  QString typeIdentifier;    // else the file's type (may be empty)
  QString extension;         // and the address's extension
};

// Runs on a worker thread and touches no widget. A thumbnail is made only when the file's type
// conforms to an image and the source opens; otherwise the thumbnail stays null and the caller
// falls back to showIcon with the type and extension.
Preview readPreview(const QString& path, int maxPixelSize) {
  Preview preview;
  preview.extension = QFileInfo(path).suffix();
  preview.typeIdentifier = platform::types::typeOfFile(path);
  if (platform::types::conformsTo(preview.typeIdentifier, platform::types::kImage)) {
    if (const auto source = platform::ImageSource::open(path)) preview.thumbnail = source->thumbnail(maxPixelSize);
  }
  return preview;
}

}  // namespace

QVSProgressTitlebarAccessoryViewController::QVSProgressTitlebarAccessoryViewController(QWidget* parent)
    : TitlebarAccessoryViewController(parent) {
  setObjectName(QStringLiteral("importProgressAccessory"));
  setFixedHeight(kHeight);
  setFullScreenMinHeight(kHeight);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 8, 4);
  row->setSpacing(10);

  imageView_ = new QLabel(this);
  imageView_->setObjectName(QStringLiteral("imageView"));
  imageView_->setFixedSize(kImageSide, kImageSide);
  imageView_->setAlignment(Qt::AlignCenter);
  row->addWidget(imageView_);

  importTextField_ = new QLabel(this);
  importTextField_->setObjectName(QStringLiteral("importTextField"));
  importTextField_->setMinimumWidth(80);
  importTextField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  importTextField_->setTextFormat(Qt::PlainText);
  row->addWidget(importTextField_, 2);

  progInd_ = new platform::ui::AnimatedProgressBar(this);
  progInd_->setObjectName(QStringLiteral("progInd"));
  progInd_->setTextVisible(false);
  progInd_->setMinimumWidth(120);
  row->addWidget(progInd_, 3);

  cancelButton_ = new QToolButton(this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  updateCancelIcon();
  cancelTitle_ = platform::localizedString(QStringLiteral("ProgressImportCancelButtonTitle"));
  cancelButton_->setToolTip(cancelTitle_);
  cancelButton_->setAccessibleName(cancelTitle_);
  cancelButton_->setAutoRaise(true);
  row->addWidget(cancelButton_);
  connect(cancelButton_, &QToolButton::clicked, this, [this] { showCancelPopup(cancelButton_); });

  // The JPEG icon stands in until the first step names a picture.
  imageView_->setPixmap(QVSFileTypeIcon::iconForFileExtension(QStringLiteral("jpg")).pixmap(kImageSide, kImageSide));
}

// The delegate is cleared before the popover is deleted, so no delegate call from it reaches this
// object from then on.
QVSProgressTitlebarAccessoryViewController::~QVSProgressTitlebarAccessoryViewController() {
  if (pop_) {
    pop_->setDelegate(nullptr);
    delete pop_;
  }
}

void QVSProgressTitlebarAccessoryViewController::setImportingURL(const QString& url, const QString& string,
                                                                const QString& imageURL, qint64 index,
                                                                qint64 total, bool animate) {
  // For example, url "a.png" with imageURL empty previews a.png.
  const QString picture = imageURL.isEmpty() ? url : imageURL;
  importTextField_->setText(string);
  importTextField_->setToolTip(string);

  if (index == -1 && total == -1) {
    progInd_->setIndeterminate(true);
  } else {
    progInd_->setIndeterminate(false);
    progInd_->setDoubleRange(0.0, double(total));
    if (animate)
      progInd_->animateToDoubleValue(double(index));
    else
      progInd_->setDoubleValue(double(index));
  }

  // Every step gets a new generation, even one without a picture, so any read already running
  // counts as older than this step.
  const quint64 generation = ++previewGeneration_;
  // Without a picture the icon shows at once; marking this generation as shown makes a
  // still-running older read finish without replacing it, and clearing the pending flag drops a
  // waiting older picture.
  if (picture.isEmpty()) {
    hasPendingPreview_ = false;
    shownGeneration_ = generation;
    showIcon(platform::types::kJPEG, QStringLiteral("jpg"));
    return;
  }
  // Reading a camera-sized picture takes longer than a frame: it happens on
  // a worker thread, one at a time, so a fast import does not pile them up.
  pendingPicture_ = picture;
  // Overwrites any waiting picture: with steps 1, 2 and 3 arriving while step 1 is read, step 2 is
  // never read and step 3 follows.
  pendingGeneration_ = generation;
  hasPendingPreview_ = true;
  readNextPreview();
}

void QVSProgressTitlebarAccessoryViewController::readNextPreview() {
  // Called after each step and after each finished read; it starts nothing while a read runs, so
  // reads never overlap.
  if (readingPreview_ || !hasPendingPreview_) return;
  hasPendingPreview_ = false;
  readingPreview_ = true;
  // Captured now, because pendingGeneration_ changes if another step arrives during the read.
  const quint64 generation = pendingGeneration_;
  auto* watcher = new QFutureWatcher<Preview>(this);
  connect(watcher, &QFutureWatcher<Preview>::finished, this, [this, watcher, generation] {
    readingPreview_ = false;
    watcher->deleteLater();
    // A result older than what is on view is dropped: a read of step 5 ending after step 7 showed
    // its icon (shown 7) leaves the view alone.
    if (generation > shownGeneration_) {
      shownGeneration_ = generation;
      const Preview preview = watcher->result();
      if (!preview.thumbnail.isNull()) {
        imageView_->setPixmap(QPixmap::fromImage(preview.thumbnail));
        emit previewShown();
      } else {
        showIcon(preview.typeIdentifier, preview.extension);
      }
    }
    // Chains the next waiting picture, if any, once this read is over.
    readNextPreview();
  });
  // The path and width are passed as arguments at start, so later changes to pendingPicture_ do
  // not reach this read.
  watcher->setFuture(QtConcurrent::run(readPreview, pendingPicture_, imageView_->width()));
}

void QVSProgressTitlebarAccessoryViewController::showIcon(const QString& typeIdentifier,
                                                          const QString& extension) {
  // An image that could not be read shows the icon of its name's extension;
  // anything else the icon of its type; a missing file that of its name.
  const bool useExtension = typeIdentifier.isEmpty() ||
                            platform::types::conformsTo(typeIdentifier, platform::types::kImage);
  const QIcon icon = useExtension ? QVSFileTypeIcon::iconForFileExtension(extension)
                                  : QVSFileTypeIcon::iconForFileType(typeIdentifier);
  imageView_->setPixmap(icon.pixmap(kImageSide, kImageSide));
  // Emitted for icons as well as thumbnails, so a waiter learns of every preview change.
  emit previewShown();
}

// A theme's stop icon is drawn for the theme's own background and may vanish
// on the bar's: the cross is drawn here in the bar's text colour instead,
// which the accessory strip keeps readable on its background.
void QVSProgressTitlebarAccessoryViewController::updateCancelIcon() {
  // The accessory's own palette: a change reaches it before its children.
  const QColor colour = palette().color(QPalette::ButtonText);
  // Drawn at device resolution: with ratio 2 the pixmap is 32×32 pixels while the painting below
  // uses 16×16 logical coordinates.
  const qreal ratio = devicePixelRatioF();
  QPixmap cross(QSize(16, 16) * ratio);
  cross.setDevicePixelRatio(ratio);
  cross.fill(Qt::transparent);
  QPainter painter(&cross);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
  // Inset by one so the 1.8-wide pen of the circle stays inside the 16-unit square.
  painter.drawEllipse(QRectF(1, 1, 14, 14));
  painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  painter.end();
  cancelButton_->setIcon(QIcon(cross));
}

void QVSProgressTitlebarAccessoryViewController::changeEvent(QEvent* event) {
  TitlebarAccessoryViewController::changeEvent(event);
  // cancelButton_ is null until the constructor makes it; a palette change before then has no icon
  // to redraw.
  if (event->type() == QEvent::PaletteChange && cancelButton_) updateCancelIcon();
}

// Only the stored title and the button change; an open popover keeps the title it was built with,
// and the next one uses the new title.
void QVSProgressTitlebarAccessoryViewController::setCancelTitle(const QString& title) {
  cancelTitle_ = title;
  cancelButton_->setToolTip(title);
  cancelButton_->setAccessibleName(title);
}

void QVSProgressTitlebarAccessoryViewController::showCancelPopup(QWidget* sender) {
  // One popover at a time: a press while one is open does nothing.
  if (pop_) return;
  auto* content = new QVSCreationProgressCancelViewController(this, cancelTitle_);
  pop_ = new platform::ui::Popover(this);
  pop_->setContentWidget(content);
  pop_->setContentSize(content->sizeHint());
  pop_->setAppearance(platform::ui::Appearance::VibrantDark);
  pop_->setDelegate(this);
  // A transient popover can close without the confirmation; that close reaches popoverDidClose,
  // which forgets it.
  pop_->setBehavior(platform::ui::Popover::Behavior::Transient);
  // With no sender the popover hangs from the cancel button.
  pop_->showRelativeTo(QRect(), sender ? sender : cancelButton_, platform::ui::Popover::Edge::Bottom);
}

// pop_ is cleared and the delegate removed before close, so popoverDidClose cannot also schedule
// its deletion; deleteLater is used because this call can come from the popover's own button.
void QVSProgressTitlebarAccessoryViewController::popupCancelCreation() {
  if (pop_) {
    platform::ui::Popover* popover = pop_;
    pop_ = nullptr;
    popover->setDelegate(nullptr);
    popover->close();
    popover->deleteLater();
  }
  // Set even when no popover was open; the flag only ever turns true, and workers holding
  // cancelFlag() see it.
  cancelled_->store(true);
}

void QVSProgressTitlebarAccessoryViewController::popoverDidClose(platform::ui::Popover* popover) {
  // A popover already forgotten by popupCancelCreation or closeDown no longer has this as its
  // delegate; any other one is ignored.
  if (popover == pop_) {
    pop_ = nullptr;
    popover->deleteLater();
  }
}

// Same teardown as the confirmation, but the cancel flag is left untouched.
void QVSProgressTitlebarAccessoryViewController::closeDown() {
  if (!pop_) return;
  platform::ui::Popover* popover = pop_;
  pop_ = nullptr;
  popover->setDelegate(nullptr);
  popover->close();
  popover->deleteLater();
}
