#include "app/QVSPhotoPreviewWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "platform/image/image_source.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/image_browser_item_model.h"
#include "platform/ui/touch_bar_strip.h"
#include "platform/ui/window_accessibility.h"

namespace {

constexpr int kCaptionHeight = 44;
// The window's size when there is room for it, and the least worth showing.
constexpr QSize kPreferredSize(960, 720);
constexpr int kMinimumSide = 320;
// Between the preview and the window it previews.
constexpr int kGap = 8;
const QColor kBackground(27, 28, 29);

QImage decodeFitted(const QString& path, int side) {
  platform::Error error;
  QImage image = platform::decodeImage(path, side, &error);
  if (!image.isNull() && image.format() != QImage::Format_RGB32 &&
      image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
  return image;
}

}  // namespace

// A window of its own, kept in front of the main window (its transient
// parent). Not a tool window: the main window's shortcuts work inside a tool
// window, so Ctrl+W there would close the main window and Escape would reach
// the main window's strip instead of closing the preview.
QVSPhotoPreviewWindow::QVSPhotoPreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("photoPreviewWindow"));
  setWindowTitle(platform::localizedString(QStringLiteral("PhotoPreviewWindowTitle")));
  platform::ui::setAccessibleWindowRole(this, QAccessible::Window);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  resize(960, 720);
  setMinimumSize(kMinimumSide, 240);
  connect(&watcher_, &QFutureWatcher<QImage>::finished, this, [this] {
    const quint64 generation = watcher_.property("generation").toULongLong();
    if (generation != generation_) {
      decodeCurrent();  // the photo changed while decoding: decode the new one
      return;
    }
    image_ = watcher_.result();
    failed_ = image_.isNull();
    update();
    emit shownImageChanged();
  });
}

QVSPhotoPreviewWindow::~QVSPhotoPreviewWindow() {
  endControl();
  // The decode holds no pointer to this window; wait so it does not outlive
  // the watcher it reports to.
  watcher_.waitForFinished();
}

void QVSPhotoPreviewWindow::showPreviewPanel(ImageBrowserViewWithKeyDownDelegate* grid) {
  if (!grid) return;
  if (grid_ && grid_ != grid) endControl();
  const int count = grid->numberOfItems();
  if (count == 0) return;
  const QList<int> selection = grid->selectionIndexes();
  items_.clear();
  if (selection.size() > 1) {
    items_ = selection;
  } else {
    for (int i = 0; i < count; ++i) items_.append(i);
  }
  const bool newControl = grid_ != grid;
  if (newControl) {
    grid_ = grid;
    connect(grid, &ImageBrowserViewWithKeyDownDelegate::selectionIndexesChanged, this,
            &QVSPhotoPreviewWindow::onGridSelectionChanged, Qt::UniqueConnection);
  }
  showIndex(selection.isEmpty() ? items_.first() : selection.first());
  if (!isVisible()) {
    if (QWidget* top = grid->window()) {
      const QScreen* screen = top->screen();
      const QRect frame = top->frameGeometry();
      QRect strip;
      if (platform::ui::TouchBarStrip* s = platform::ui::TouchBarStrip::forWindow(top); s && s->isVisible())
        strip = QRect(s->mapToGlobal(QPoint(0, 0)), s->size());
      // The frame the window manager adds around a window, as it does to the main window.
      const QRect g = top->geometry();
      const QMargins decoration(g.left() - frame.left(), g.top() - frame.top(), frame.right() - g.right(),
                                frame.bottom() - g.bottom());
      const QRect placed = placementBeside(frame, strip, screen ? screen->availableGeometry() : QRect(), decoration);
      if (placed.isValid()) {
        resize(placed.size());
        move(placed.topLeft());
      }
    }
    show();
  }
  // The window itself takes the keyboard (it has no controls): a reader is
  // told the photo as the window comes up.
  setFocus(Qt::ActiveWindowFocusReason);
  raise();
  activateWindow();
  // The grid's delegate may change the selection in its report; the window
  // follows it through onGridSelectionChanged().
  if (newControl) grid->beginPreviewPanelControl();
}

void QVSPhotoPreviewWindow::closePreviewPanel() { close(); }

QRect QVSPhotoPreviewWindow::placementBeside(const QRect& mainFrame, const QRect& strip, const QRect& screenArea,
                                             const QMargins& decoration) {
  if (!screenArea.isValid() || !mainFrame.isValid()) return {};
  // Sizes are of the client area; the frame adds `decoration` around it.
  const int dw = decoration.left() + decoration.right();
  const int dh = decoration.top() + decoration.bottom();
  auto fitted = [&](int maxWidth, int maxHeight) { return kPreferredSize.boundedTo(QSize(maxWidth - dw, maxHeight - dh)); };
  // Beside the main window, on the side with more room, when there is enough.
  const int right = screenArea.right() - mainFrame.right() - kGap;
  const int left = mainFrame.left() - screenArea.left() - kGap;
  const int room = std::max(right, left);
  if (room >= kMinimumSide) {
    const QSize s = fitted(room, screenArea.height());
    const int x = right >= left ? mainFrame.right() + 1 + kGap : mainFrame.left() - kGap - s.width() - dw;
    const int y = std::clamp(mainFrame.top(), screenArea.top(),
                             std::max(screenArea.top(), screenArea.bottom() + 1 - s.height() - dh));
    return QRect(QPoint(x, y), s);
  }
  // Otherwise above the strip, over the grid: the strip stays in sight with
  // its scrubber.
  const int bottom =
      std::min(screenArea.bottom() + 1, (strip.isValid() ? strip.top() : mainFrame.bottom() + 1) - kGap);
  const int top = std::max(screenArea.top(), std::min(mainFrame.top(), bottom - kPreferredSize.height() - dh));
  const QSize s = fitted(screenArea.width(), bottom - top);
  const int x = std::clamp(mainFrame.center().x() - (s.width() + dw) / 2, screenArea.left(),
                           std::max(screenArea.left(), screenArea.right() + 1 - s.width() - dw));
  return QRect(QPoint(x, bottom - s.height() - dh), s);
}

void QVSPhotoPreviewWindow::endControl() {
  if (!grid_) return;
  QPointer<ImageBrowserViewWithKeyDownDelegate> grid = grid_;
  disconnect(grid, nullptr, this, nullptr);
  grid_ = nullptr;
  items_.clear();
  current_ = -1;
  grid->endPreviewPanelControl();
}

void QVSPhotoPreviewWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  endControl();
}

void QVSPhotoPreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  endControl();
}

void QVSPhotoPreviewWindow::showIndex(int index) {
  if (!grid_ || !grid_->model()) return;
  const QModelIndex item = grid_->model()->index(index, 0);
  if (!item.isValid()) return;
  current_ = index;
  const QString path = item.data(ImageBrowserItemModel::ImagePathRole).toString();
  title_ = item.data(Qt::DisplayRole).toString();
  pixelSize_ = item.data(ImageBrowserItemModel::PixelSizeRole).toSizeF();
  const QString name =
      title_.isEmpty() ? platform::localizedString(QStringLiteral("PhotoPreviewWindowTitle")) : title_;
  const bool changed = name != accessibleName();
  setWindowTitle(name);
  setAccessibleName(name);
  // The window is the control that has the keyboard: a reader is told the
  // photo it shows now, as a move to it.
  if (changed && isActiveWindow() && hasFocus()) {
    QAccessibleEvent told(this, QAccessible::Focus);
    QAccessible::updateAccessibility(&told);
  }
  if (path != path_ || image_.isNull()) {
    path_ = path;
    // Keep nothing of the previous photo on screen.
    image_ = QImage();
    failed_ = false;
    decodeCurrent();
  }
  update();
}

void QVSPhotoPreviewWindow::decodeCurrent() {
  ++generation_;
  if (path_.isEmpty()) {
    failed_ = true;
    update();
    return;
  }
  if (watcher_.isRunning()) return;  // the finished handler starts the next one
  const qreal dpr = devicePixelRatioF();
  const QSize area = size() - QSize(0, kCaptionHeight);
  decodedSide_ = int(std::ceil(std::max(area.width(), area.height()) * dpr));
  watcher_.setProperty("generation", QVariant::fromValue(generation_));
  watcher_.setFuture(QtConcurrent::run(decodeFitted, path_, decodedSide_));
}

void QVSPhotoPreviewWindow::moveBy(int delta) {
  if (!grid_ || items_.isEmpty()) return;
  int position = int(items_.indexOf(current_));
  if (position < 0) position = 0;
  const int next = std::clamp(position + delta, 0, int(items_.size()) - 1);
  const int index = items_.at(next);
  if (index == current_ && !image_.isNull()) return;
  movingSelection_ = true;
  grid_->setSelectionIndexes({index});
  grid_->scrollIndexToVisible(index);
  movingSelection_ = false;
  showIndex(index);
}

void QVSPhotoPreviewWindow::onGridSelectionChanged() {
  if (movingSelection_ || !grid_) return;
  const QList<int> selection = grid_->selectionIndexes();
  if (selection.isEmpty()) return;
  const int index = selection.first();
  if (!items_.contains(index)) {
    // The user picked a photo outside the walked set: walk all photos again.
    items_.clear();
    for (int i = 0; i < grid_->numberOfItems(); ++i) items_.append(i);
  }
  if (index != current_) showIndex(index);
}

void QVSPhotoPreviewWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      moveBy(-1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      moveBy(1);
      break;
    case Qt::Key_Space:
    case Qt::Key_Escape:
      close();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void QVSPhotoPreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A window grown well past the decoded size gets a sharper picture.
  const qreal dpr = devicePixelRatioF();
  const QSize area = size() - QSize(0, kCaptionHeight);
  const int side = int(std::ceil(std::max(area.width(), area.height()) * dpr));
  if (!path_.isEmpty() && side > decodedSide_ * 5 / 4) decodeCurrent();
}

void QVSPhotoPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  const QRect area(0, 0, width(), height() - kCaptionHeight);
  if (!image_.isNull()) {
    // Fitted to the window, but never shown larger than its own pixels.
    const QSizeF natural = QSizeF(image_.size()) / image_.devicePixelRatio() / devicePixelRatioF();
    QSizeF fitted = natural.scaled(QSizeF(area.size()) - QSizeF(24, 24), Qt::KeepAspectRatio);
    if (fitted.width() > natural.width()) fitted = natural;
    const QRectF target(area.center().x() - fitted.width() / 2 + 0.5, area.center().y() - fitted.height() / 2 + 0.5,
                        fitted.width(), fitted.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  } else if (failed_) {
    p.setPen(QColor(200, 200, 200));
    p.drawText(area, Qt::AlignCenter, platform::localizedString(QStringLiteral("PhotoPreviewUnreadable")));
  }
  // Caption: the title, then the pixel size.
  const QRect caption(12, height() - kCaptionHeight, width() - 24, kCaptionHeight);
  QString text = title_;
  if (pixelSize_.width() > 0 && pixelSize_.height() > 0)
    text += QStringLiteral("   ") + QString::asprintf("%.0f x %.0f", pixelSize_.width(), pixelSize_.height());
  p.setPen(QColor(230, 230, 230));
  p.drawText(caption, Qt::AlignCenter, p.fontMetrics().elidedText(text, Qt::ElideMiddle, caption.width()));
}
