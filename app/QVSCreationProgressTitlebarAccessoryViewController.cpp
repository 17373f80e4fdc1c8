#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <utility>
#include <QVBoxLayout>
#include <cmath>

#include "app/QVSCreationProgressCancelViewController.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/animated_progress_bar.h"
#include "platform/ui/appearance.h"
#include "platform/ui/modal_keyboard.h"

namespace {
QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
constexpr int kImageSide = 36;
// How long the main window's controls are held back from a reader while the
// window that ends a run comes up.
constexpr int kEndWindowAwaitedMs = 3000;
}  // namespace

QVSCreationProgressTitlebarAccessoryViewController::QVSCreationProgressTitlebarAccessoryViewController(
    QWidget* parent)
    : TitlebarAccessoryViewController(parent) {
  setObjectName(QStringLiteral("QVSCreationProgressTitlebarAccessoryViewController"));
  setLayoutAttribute(LayoutAttribute::Bottom);
  // The strip is dark: so are the accessory's texts' backgrounds.
  platform::ui::applyAppearance(this, platform::ui::Appearance::VibrantDark);
  setAutoFillBackground(true);

  imageView_ = new QLabel(this);
  imageView_->setObjectName(QStringLiteral("imageView"));
  imageView_->setFixedSize(kImageSide, kImageSide);
  imageView_->setAlignment(Qt::AlignCenter);
  titleField_ = new QLabel(this);
  titleField_->setObjectName(QStringLiteral("titleField"));
  QFont bold = titleField_->font();
  bold.setBold(true);
  titleField_->setFont(bold);
  estimatedDurationField_ = new QLabel(this);
  estimatedDurationField_->setObjectName(QStringLiteral("estimatedDurationField"));
  estimatedDurationField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  progInd_ = new platform::ui::AnimatedProgressBar(this);
  progInd_->setObjectName(QStringLiteral("progInd"));
  progInd_->setTextVisible(false);
  progInd_->setFixedHeight(8);
  progInd_->setAccessibleName(tr_("CreationProgressBarName"));
  cancelButton_ = new QToolButton(this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setAutoRaise(true);
  cancelButton_->setIcon(QIcon::fromTheme(QStringLiteral("process-stop"),
                                          style()->standardIcon(QStyle::SP_DialogCancelButton)));
  cancelButton_->setToolTip(tr_("VideoCreationCancelToolTip"));
  // Tab reaches it; Space on it asks as a click does.
  cancelButton_->setFocusPolicy(Qt::StrongFocus);
  cancelButton_->setAccessibleName(tr_("VideoCreationCancelToolTip"));
  // A press on the button while the popover is open closes the popover
  // (as any press outside it does); that click then opens nothing.
  connect(cancelButton_, &QToolButton::pressed, this, [this] { suppressClick_ = closedThisEvent_; });
  connect(cancelButton_, &QToolButton::clicked, this, [this] {
    if (std::exchange(suppressClick_, false)) return;
    showCancelPopup();
  });

  auto* texts = new QHBoxLayout;
  texts->addWidget(titleField_, 1);
  texts->addWidget(estimatedDurationField_);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addLayout(texts);
  column->addWidget(progInd_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 6, 6);
  row->setSpacing(10);
  row->addWidget(imageView_);
  row->addLayout(column, 1);
  row->addWidget(cancelButton_);
  setFixedHeight(kImageSide + 12);
  setFullScreenMinHeight(height());
}

QVSCreationProgressTitlebarAccessoryViewController::~QVSCreationProgressTitlebarAccessoryViewController() {
  closePopover();
}

QString QVSCreationProgressTitlebarAccessoryViewController::fullDurationText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return {};
  const qint64 total = qint64(std::llround(seconds));
  const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  QStringList parts;
  const auto unit = [&](qint64 n, const char* one, const char* many) {
    if (n == 1)
      parts << tr_(one);
    else if (n > 1)
      parts << platform::localizedFormat(QString::fromLatin1(many), {QString::number(n)});
  };
  unit(h, "TimeFullHour", "TimeFullHours");
  unit(m, "TimeFullMinute", "TimeFullMinutes");
  unit(s, "TimeFullSecond", "TimeFullSeconds");
  if (parts.isEmpty()) unit(0, "TimeFullSecond", "TimeFullSeconds");
  QString text = parts.value(0);
  for (int i = 1; i < parts.size(); ++i)
    text = platform::localizedFormat(QStringLiteral("TimeFullJoin"), {text, parts[i]});
  return text;
}

QString QVSCreationProgressTitlebarAccessoryViewController::timeRemainingText(double seconds) {
  if (seconds == -1.0) return tr_("VideoCreationTimeCalculating");
  // A time that is not a number or endless says nothing useful.
  if (!std::isfinite(seconds) || seconds < 1.0) return {};
  return platform::localizedFormat(QStringLiteral("VideoCreationTimeRemaining"), {fullDurationText(seconds)});
}

void QVSCreationProgressTitlebarAccessoryViewController::showEvent(QShowEvent* event) {
  TitlebarAccessoryViewController::showEvent(event);
  if (tookKeyboard_) return;
  tookKeyboard_ = true;
  // The run has started: the keyboard goes to Stop, which tells the stage
  // (and each next one) as its description. The control that had it gets it
  // back when the run ends with no window of its own.
  QPointer<QVSCreationProgressTitlebarAccessoryViewController> guard(this);
  QTimer::singleShot(0, this, [guard] {
    if (!guard || !guard->isVisible() || !guard->window()->isActiveWindow()) return;
    QWidget* had = QApplication::focusWidget();
    if (had && had->window() == guard->window() && !guard->isAncestorOf(had)) guard->before_ = had;
    guard->cancelButton_->setFocus(Qt::OtherFocusReason);
    // An alert's answer that started the run held the window's controls
    // unannounced: Stop is where the keyboard went, told now.
    platform::ui::dialogFollows(guard->window(), 0);
  });
}

void QVSCreationProgressTitlebarAccessoryViewController::hideEvent(QHideEvent* event) {
  const bool hadKeyboard = isAncestorOf(QApplication::focusWidget());
  TitlebarAccessoryViewController::hideEvent(event);
  if (hadKeyboard && canHandKeyboardBack() && before_->window()->isActiveWindow()) handKeyboardBack();
}

bool QVSCreationProgressTitlebarAccessoryViewController::canHandKeyboardBack() const {
  return before_ && before_->isVisible() && before_->isEnabled();
}

void QVSCreationProgressTitlebarAccessoryViewController::handKeyboardBack() {
  // A run that was not stopped ends in a window of its own (the movie, or an
  // alert): the keyboard's one move is to it, and the control it comes back
  // to meanwhile is told only when none came.
  if (!cancelled_) platform::ui::dialogFollows(before_->window(), kEndWindowAwaitedMs);
  closePopover();
  if (!before_->window()->isActiveWindow()) before_->window()->activateWindow();
  before_->setFocus(Qt::OtherFocusReason);
}

void QVSCreationProgressTitlebarAccessoryViewController::tellStage(const QString& stage) {
  if (cancelButton_->accessibleDescription() != stage) cancelButton_->setAccessibleDescription(stage);
}

void QVSCreationProgressTitlebarAccessoryViewController::updateWithTitle(const QString& title, const QPixmap& image,
                                                                         bool determinate, double progress,
                                                                         double ofTotal, double timeRemaining) {
  // Once stopping, the strip says so until the run ends: what the service
  // still reports meanwhile is no longer the run's state.
  if (cancelled_) return;
  tellStage(title);
  progInd_->setIndeterminate(!determinate);
  if (determinate) {
    // A total of 0 would make every value a division by zero: an empty bar.
    const bool hasTotal = std::isfinite(ofTotal) && ofTotal > 0;
    progInd_->setDoubleRange(0.0, hasTotal ? ofTotal : 1.0);
    progInd_->setDoubleValue(hasTotal && std::isfinite(progress) ? std::clamp(progress, 0.0, ofTotal) : 0.0);
  }
  imageView_->setPixmap(image.isNull() ? QPixmap()
                                       : image.scaled(kImageSide * devicePixelRatioF(), kImageSide * devicePixelRatioF(),
                                                      Qt::KeepAspectRatio, Qt::SmoothTransformation));
  titleField_->setText(title);
  estimatedDurationField_->setText(timeRemainingText(timeRemaining));
}

void QVSCreationProgressTitlebarAccessoryViewController::setCancelled(bool cancelled) {
  if (cancelled_ == cancelled) return;
  cancelled_ = cancelled;
  if (cancelled) {
    // At once, whatever the service does next.
    titleField_->setText(tr_("VideoCreationStopping"));
    estimatedDurationField_->clear();
    progInd_->setIndeterminate(true);
    cancelButton_->setToolTip(tr_("VideoCreationStoppingHint"));
    tellStage(tr_("VideoCreationStopping"));
  }
  emit cancelledChanged(cancelled);
}

void QVSCreationProgressTitlebarAccessoryViewController::showCancelPopup() {
  if (pop_) return;
  pop_ = new platform::ui::Popover(this);
  auto* content = new QVSCreationProgressCancelViewController(this, QString());
  pop_->setContentWidget(content);
  pop_->setContentSize(content->sizeHint());
  pop_->setAppearance(platform::ui::Appearance::VibrantDark);
  pop_->setDelegate(this);
  pop_->setBehavior(platform::ui::Popover::Behavior::Transient);
  // The accessory sits at the top of the window: the popover hangs below it.
  pop_->showRelativeTo(QRect(), cancelButton_, platform::ui::Popover::Edge::Bottom);
}

bool QVSCreationProgressTitlebarAccessoryViewController::cancelOperation() {
  if (cancelled_) return false;
  showCancelPopup();
  return true;
}

void QVSCreationProgressTitlebarAccessoryViewController::closePopover() {
  if (!pop_) return;
  platform::ui::Popover* pop = pop_;
  pop_ = nullptr;
  pop->setDelegate(nullptr);
  pop->close();
  pop->deleteLater();
}

void QVSCreationProgressTitlebarAccessoryViewController::popupCancelCreation() {
  closePopover();
  setCancelled(true);
}

void QVSCreationProgressTitlebarAccessoryViewController::closeDown() {
  // The question whether to stop, open with the keyboard as the run ends,
  // goes with it: the keyboard comes back as from Stop, and its one move is
  // to the window the run ends in.
  const bool asked = pop_ && pop_->isShown() && pop_->window() && pop_->window()->isActiveWindow();
  if (asked && !cancelled_ && canHandKeyboardBack()) return handKeyboardBack();
  closePopover();
}

void QVSCreationProgressTitlebarAccessoryViewController::popoverDidClose(platform::ui::Popover* popover) {
  if (popover != pop_) return;
  pop_ = nullptr;
  popover->deleteLater();
  closedThisEvent_ = true;
  QTimer::singleShot(0, this, [this] { closedThisEvent_ = false; });
}
