#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <functional>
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
// How long the accessory stays, past its run's end, for a reader still to
// hear the stages it has not read yet.
constexpr int kStagesAwaitedMs = 10000;

// Stop: a tool button that says when a reader (anything on the
// accessibility bus) reads its description, and when it gets and loses the
// keyboard.
class StageStopButton : public QToolButton {
 public:
  using QToolButton::QToolButton;
  std::function<void(const QString&)> onDescriptionRead;
  std::function<void()> onFocusIn;
  std::function<void()> onFocusOut;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QToolButton::focusInEvent(event);
    if (onFocusIn) onFocusIn();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QToolButton::focusOutEvent(event);
    if (onFocusOut) onFocusOut();
  }
};

// What the bus gets of Stop: a push button whose Press clicks it, as Qt's
// own tool button tells, and whose description's reads are reported.
class AccessibleStageStopButton : public QAccessibleWidget {
 public:
  explicit AccessibleStageStopButton(StageStopButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
  QString text(QAccessible::Text t) const override {
    const QString told = QAccessibleWidget::text(t);
    if (t == QAccessible::Description) {
      // Reported after the answer: the next stage is told from the event loop.
      QPointer<StageStopButton> button(static_cast<StageStopButton*>(widget()));
      QMetaObject::invokeMethod(
          button, [button, told] {
            if (button && button->onDescriptionRead) button->onDescriptionRead(told);
          },
          Qt::QueuedConnection);
    }
    return told;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (static_cast<QToolButton*>(widget())->isDown()) s.pressed = true;
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} << QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<QToolButton*>(widget())->animateClick();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
  QStringList keyBindingsForAction(const QString& action) const override {
    return action == pressAction() ? QStringList() : QAccessibleWidget::keyBindingsForAction(action);
  }
};

QAccessibleInterface* accessibleStageStopButton(const QString&, QObject* object) {
  if (auto* button = dynamic_cast<StageStopButton*>(object)) return new AccessibleStageStopButton(button);
  return nullptr;
}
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
  static const bool factory = [] {
    QAccessible::installFactory(accessibleStageStopButton);
    return true;
  }();
  Q_UNUSED(factory);
  auto* stop = new StageStopButton(this);
  stop->onDescriptionRead = [this](const QString& description) { stageRead(description); };
  // A reader follows the run on Stop once it read Stop there (a reader reads
  // a control's description as the keyboard comes to it).
  stop->onFocusIn = [this] { followed_ = false; };
  stop->onFocusOut = [this] {
    // The keyboard moved on during the run: nobody hears the stages on Stop
    // now. (At the run's end it goes with the accessory: the stages left are
    // still told.)
    if (ending_) return;
    followed_ = false;
    tellNextStage();
  };
  cancelButton_ = stop;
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
  const QString last = stagesToTell_.isEmpty() ? cancelButton_->accessibleDescription() : stagesToTell_.last();
  if (stage == last) return;
  stagesToTell_.append(stage);
  tellNextStage();
}

bool QVSCreationProgressTitlebarAccessoryViewController::readerFollows() const {
  return followed_ && !cancelled_;
}

void QVSCreationProgressTitlebarAccessoryViewController::tellNextStage() {
  const bool follows = readerFollows();
  if (stageUnread_ && follows) return;
  stageUnread_ = false;
  if (!stagesToTell_.isEmpty()) {
    if (follows) {
      stageUnread_ = true;
      cancelButton_->setAccessibleDescription(stagesToTell_.takeFirst());
      return;
    }
    // Nobody hears the stages between: the latest is what is read of Stop
    // when a reader comes to it.
    cancelButton_->setAccessibleDescription(stagesToTell_.last());
    stagesToTell_.clear();
  }
  if (deletionAwaited_) letGo();
}

void QVSCreationProgressTitlebarAccessoryViewController::stageRead(const QString& description) {
  if (cancelButton_->hasFocus() && !cancelled_) followed_ = true;
  // A read of the stage being held lets the next one be told.
  if (!stageUnread_ || description != cancelButton_->accessibleDescription()) return;
  stageUnread_ = false;
  tellNextStage();
}

void QVSCreationProgressTitlebarAccessoryViewController::letGo() {
  lettingGo_ = true;
  deleteLater();
}

bool QVSCreationProgressTitlebarAccessoryViewController::event(QEvent* event) {
  if (event->type() == QEvent::DeferredDelete && !lettingGo_ && readerFollows() &&
      (stageUnread_ || !stagesToTell_.isEmpty())) {
    // The run is over, its window on its way; the stages a reader has not
    // heard yet are still told, then the accessory goes.
    deletionAwaited_ = true;
    QTimer::singleShot(kStagesAwaitedMs, this, [this] { letGo(); });
    return true;
  }
  return TitlebarAccessoryViewController::event(event);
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
    // The stop comes before any stage still to tell.
    stagesToTell_.clear();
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
  ending_ = true;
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
