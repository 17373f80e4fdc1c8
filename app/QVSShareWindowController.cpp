#include "app/QVSShareWindowController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/delegates/QVSShareWindowDelegate.h"
#include "platform/log/log.h"
#include "platform/media/movie_player.h"
#include "platform/runloop/run_loop.h"
#include "platform/share/share_targets.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/alert.h"
#include "platform/ui/appearance.h"
#include "platform/ui/window_accessibility.h"

namespace {
QString tr_(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }

// What a reader is told of the position slider: the time played, in
// seconds, and as the elapsed field shows it ("0:05"), not the
// milliseconds the slider counts in.
class AccessiblePositionSlider : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessiblePositionSlider(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QVSShareWindowController::elapsedText(seconds(slider()->value()));
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return seconds(slider()->value()); }
  void setCurrentValue(const QVariant& value) override {
    slider()->setValue(int(std::lround(value.toDouble() * 1000.0)));
  }
  QVariant maximumValue() const override { return seconds(slider()->maximum()); }
  QVariant minimumValue() const override { return seconds(slider()->minimum()); }
  QVariant minimumStepSize() const override { return seconds(slider()->singleStep()); }

 private:
  QSlider* slider() const { return static_cast<QSlider*>(object()); }
  static double seconds(int ms) { return ms / 1000.0; }
};

// What a reader is told of a time field: its name ("Time played") and, as
// its text and its value, the time it shows ("0:03"). Qt's own label gives a
// reader only the name, which hides the time.
class AccessibleTimeField : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleTimeField(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return shown();
    return QAccessibleWidget::text(t);
  }
  // The text: the time, read only, without a selection or a caret.
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString all = shown();
    if (endOffset < 0 || endOffset > all.size()) endOffset = int(all.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(shown().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  QString shown() const { return static_cast<QLabel*>(object())->text(); }
};

bool isTimeField(const QObject* object) {
  return object->objectName() == QLatin1String("elapsedField") ||
         object->objectName() == QLatin1String("remainingField");
}

QAccessibleInterface* accessiblePreviewControl(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !qobject_cast<QVSShareWindowController*>(widget->window())) return nullptr;
  if (auto* slider = qobject_cast<QSlider*>(object); slider && slider->objectName() == QLatin1String("positionSlider"))
    return new AccessiblePositionSlider(slider);
  if (auto* label = qobject_cast<QLabel*>(object); label && isTimeField(label)) return new AccessibleTimeField(label);
  return nullptr;
}

// Shows `text` in a time field, and tells a reader the time changed.
void showTime(QLabel* field, const QString& text) {
  const QString old = field->text();
  if (old == text) return;
  field->setText(text);
  QAccessibleTextUpdateEvent event(field, 0, old, text);
  QAccessible::updateAccessibility(&event);
}
const QSize kPreviewSize(640, 360);
// The preview's pictures: sharp on a screen of twice the density.
const QSize kPreviewPictureSize(1280, 720);

struct InfoResult {
  media::MovieInfo info;
  bool readable = false;
  QImage still;
};
}  // namespace

// Paints the latest frame of the player, or the still until one comes.
class QVSSharePreviewView : public QWidget {
 public:
  explicit QVSSharePreviewView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoView"));
    setMinimumSize(kPreviewSize);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
      // The first frame is on its way.
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(rect(), Qt::AlignCenter, platform::localizedString(QStringLiteral("ShareWindowReading")));
      return;
    }
    QSize size = image_.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }

 private:
  QImage image_;
};

QVSShareWindowController* QVSShareWindowController::initWithDelegate(QVSShareWindowDelegate* delegate,
                                                                      const QString& videoURL) {
  if (videoURL.isEmpty()) return nullptr;
  return new QVSShareWindowController(delegate, videoURL);
}

QVSShareWindowController::QVSShareWindowController(QVSShareWindowDelegate* delegate, const QString& videoURL)
    : QWidget(nullptr, Qt::Window), videoURL_(videoURL), delegate_(delegate) {
  setObjectName(QStringLiteral("QVSShareWindowController"));
  platform::ui::setAccessibleWindowRole(this, QAccessible::Window);
  setAttribute(Qt::WA_DeleteOnClose, false);
  windowDidLoad();
}

QVSShareWindowController::~QVSShareWindowController() {
  // The player (its decoding thread and its sound) goes while the window it
  // reports to is still whole.
  delete player_;
}

void QVSShareWindowController::windowDidLoad() {
  setWindowTitle(tr_("ShareWindowTitle"));
  platform::ui::applyAppearance(this, platform::ui::Appearance::VibrantDark);
  setAutoFillBackground(true);

  videoContainerView_ = new QStackedWidget(this);
  videoContainerView_->setObjectName(QStringLiteral("videoContainerView"));
  videoView_ = new QVSSharePreviewView(videoContainerView_);
  stillView_ = new QLabel(videoContainerView_);
  stillView_->setObjectName(QStringLiteral("stillView"));
  stillView_->setAlignment(Qt::AlignCenter);
  stillView_->setWordWrap(true);
  stillView_->setMinimumSize(kPreviewSize);
  videoContainerView_->addWidget(videoView_);
  videoContainerView_->addWidget(stillView_);

  buildPreviewControls();

  titleField_ = new QLabel(QFileInfo(videoURL_).fileName(), this);
  titleField_->setObjectName(QStringLiteral("titleField"));
  QFont titleFont = titleField_->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(16);
  titleField_->setFont(titleFont);
  titleField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Each figure's caption is made before its value, so a screen reader that
  // walks the window meets them in the order the eye reads them, and labels
  // it (label-for and labelled-by).
  QList<QLabel*> captions;
  const auto field = [this, &captions](const char* captionKey, const char* name) {
    auto* caption = new QLabel(tr_(captionKey), this);
    auto* label = new QLabel(tr_("ShareWindowReading"), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption->setBuddy(label);
    captions << caption;
    return label;
  };
  resolutionField_ = field("ShareWindowResolutionLabel", "resolutionField");
  sizeField_ = field("ShareWindowSizeLabel", "sizeField");
  datarateField_ = field("ShareWindowDataRateLabel", "datarateField");
  durationField_ = field("ShareWindowDurationLabel", "durationField");

  showButton_ = new QPushButton(tr_("ShareWindowShowButton"), this);
  showButton_->setObjectName(QStringLiteral("showButton"));
  showButton_->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)));
  connect(showButton_, &QPushButton::clicked, this, &QVSShareWindowController::show_);
  shareButton_ = new QPushButton(tr_("ShareWindowShareButton"), this);
  shareButton_->setObjectName(QStringLiteral("shareButton"));
  shareButton_->setIcon(QIcon::fromTheme(QStringLiteral("document-send"),
                                         QIcon::fromTheme(QStringLiteral("emblem-shared"))));
  connect(shareButton_, &QPushButton::clicked, this, &QVSShareWindowController::share);

  auto* figures = new QFormLayout;
  figures->setLabelAlignment(Qt::AlignRight);
  for (QLabel* caption : captions) figures->addRow(caption, caption->buddy());
  auto* controls = new QHBoxLayout;
  controls->addWidget(playButton_);
  controls->addWidget(elapsedField_);
  controls->addWidget(positionSlider_, 1);
  controls->addWidget(remainingField_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(shareButton_);
  buttons->addWidget(showButton_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(10);
  column->addWidget(videoContainerView_, 1);
  column->addLayout(controls);
  column->addWidget(titleField_);
  column->addLayout(figures);
  column->addLayout(buttons);
  showButton_->setDefault(true);
  // The keyboard goes the way the eye reads: the preview's controls, then
  // the buttons from left to right.
  setTabOrder(playButton_, positionSlider_);
  setTabOrder(positionSlider_, shareButton_);
  setTabOrder(shareButton_, showButton_);

  // The player gets the movie once the media layer has read it: a file that
  // is no movie never reaches the player's type detection.
  startReadingInfo();
}

// The preview's controls: play and pause, the position with the time played
// and the time to go. They wait, disabled, for the player to open the movie.
void QVSShareWindowController::buildPreviewControls() {
  playButton_ = new QToolButton(this);
  playButton_->setObjectName(QStringLiteral("playButton"));
  showPlaying(false);
  playButton_->setFocusPolicy(Qt::StrongFocus);
  connect(playButton_, &QToolButton::clicked, this, &QVSShareWindowController::togglePlayback);

  static const bool toldToReaders = [] {
    QAccessible::installFactory(accessiblePreviewControl);
    return true;
  }();
  Q_UNUSED(toldToReaders);
  positionSlider_ = new QSlider(Qt::Horizontal, this);
  positionSlider_->setObjectName(QStringLiteral("positionSlider"));
  positionSlider_->setAccessibleName(tr_("ShareWindowPositionSlider"));
  positionSlider_->setRange(0, 0);
  positionSlider_->setSingleStep(int(kStepSeconds * 1000));
  positionSlider_->setPageStep(10000);
  positionSlider_->setFocusPolicy(Qt::StrongFocus);
  positionSlider_->setEnabled(false);
  // Every move of the user's (drag, click, keys, wheel) shows that picture;
  // the clock's own moves are made with the signals blocked.
  connect(positionSlider_, &QSlider::valueChanged, this, [this](int ms) { seekTo(ms / 1000.0); });

  const auto timeField = [this](const char* name, const char* accessibleKey) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(tr_(accessibleKey));
    // Digits of one width, so the slider does not jitter as the time runs.
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("-0:00:00")));
    return label;
  };
  elapsedField_ = timeField("elapsedField", "ShareWindowElapsedTime");
  elapsedField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  remainingField_ = timeField("remainingField", "ShareWindowRemainingTime");
  remainingField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  clock_ = new QTimer(this);
  clock_->setInterval(100);
  connect(clock_, &QTimer::timeout, this, [this] {
    if (player_) showPosition(player_->position());
  });

  const auto key = [this](const QKeySequence& sequence, std::function<void()> fn) {
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(fn));
  };
  key(QKeySequence(Qt::Key_Left), [this] { step(-kStepSeconds); });
  key(QKeySequence(Qt::Key_Right), [this] { step(kStepSeconds); });
  key(QKeySequence(Qt::Key_Home), [this] { seekTo(0); });
  key(QKeySequence(Qt::Key_End), [this] {
    if (player_) seekTo(player_->duration());
  });
  key(QKeySequence(Qt::Key_Escape), [this] { close(); });
}

// ---------------------------------------------------------------------------
// Figures

QString QVSShareWindowController::resolutionText(const QSize& resolution) {
  if (!resolution.isValid() || resolution.isEmpty()) return tr_("ShareWindowCouldntLoadResolution");
  return QStringLiteral("%1 x %2").arg(resolution.width()).arg(resolution.height());
}

QString QVSShareWindowController::byteCountText(qint64 bytes) {
  const QLocale locale;
  if (bytes < 1000 * 1000)
    return platform::localizedFormat(QStringLiteral("ShareWindowBytesKB"),
                                     {locale.toString(qint64(std::llround(double(bytes) / 1000.0)))});
  const double mb = double(bytes) / 1e6;
  return platform::localizedFormat(QStringLiteral("ShareWindowBytesMB"),
                                   {locale.toString(mb, 'f', mb < 100 ? 1 : 0)});
}

QString QVSShareWindowController::dataRateText(qint64 bytes, double seconds) {
  if (!(std::isfinite(seconds) && seconds > 0)) return tr_("ShareWindowNoValue");
  const double rate = double(bytes) * 8.0 / seconds / 1000.0 / 1000.0;
  return platform::localizedFormat(QStringLiteral("ShareWindowDataRateFormat"), {QLocale().toString(rate, 'f', 2)});
}

QString QVSShareWindowController::durationText(double seconds) {
  if (!(std::isfinite(seconds) && seconds > 0)) return tr_("ShareWindowNoValue");
  const qint64 hundredths = qint64(std::llround(seconds * 100.0));
  const qint64 whole = hundredths / 100;
  QString text = QStringLiteral("%1:%2:%3")
                     .arg(whole / 3600, 2, 10, QLatin1Char('0'))
                     .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
                     .arg(whole % 60, 2, 10, QLatin1Char('0'));
  if (hundredths % 100) text += QLocale().decimalPoint() + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
  return text;
}

QString QVSShareWindowController::elapsedText(double seconds) {
  const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds + 1e-6)) : 0;
  if (whole < 3600)
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600)
      .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
      .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString QVSShareWindowController::remainingText(double seconds, double duration) {
  // The time to go counts whole seconds up, so the two fields add up to the
  // length and the end shows "-0:00".
  const bool known = std::isfinite(duration) && duration > 0;
  const double left = known ? std::max(0.0, duration - (std::isfinite(seconds) ? seconds : 0)) : 0;
  return platform::localizedFormat(QStringLiteral("ShareWindowRemainingFormat"),
                                   {elapsedText(std::ceil(left - 1e-6))});
}

void QVSShareWindowController::startReadingInfo() {
  auto* watcher = new QFutureWatcher<InfoResult>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    const InfoResult result = watcher->result();
    watcher->deleteLater();
    info_ = result.info;
    shareImage_ = result.still;
    resolutionField_->setText(resolutionText(result.info.resolution));
    sizeField_->setText(byteCountText(result.info.fileSize));
    datarateField_->setText(dataRateText(result.info.fileSize, result.info.duration));
    durationField_->setText(durationText(result.info.duration));
    if (!videoView_->hasImage() && !shareImage_.isNull()) videoView_->setImage(shareImage_);
    if (result.readable && result.info.resolution.isValid())
      startPreview();
    else
      fallBackToStill();
    emit movieInfoLoaded();
  });
  // The window waits for its figures without blocking (a destroyed window
  // waits for the read in its watcher's destruction, which is short).
  watcher->setFuture(QtConcurrent::run([path = videoURL_] {
    InfoResult r;
    platform::Error error;
    r.readable = media::readMovieInfo(path, &r.info, &error);
    if (!r.readable) QVS_LOG(error.text());
    if (r.readable && r.info.resolution.isValid()) r.still = media::movieFirstFrame(path, kPreviewSize);
    return r;
  }));
}

// ---------------------------------------------------------------------------
// Preview

void QVSShareWindowController::startPreview() {
  player_ = new media::MoviePlayer(videoURL_, kPreviewPictureSize, this);
  connect(player_, &media::MoviePlayer::opened, this, [this] {
    if (previewFellBack_) return;
    {
      const QSignalBlocker quiet(positionSlider_);
      positionSlider_->setRange(0, int(std::lround(player_->duration() * 1000.0)));
    }
    positionSlider_->setEnabled(true);
    showPosition(player_->position());
  });
  connect(player_, &media::MoviePlayer::pictureChanged, this, [this](const QImage& picture) {
    if (previewFellBack_ || picture.isNull()) return;
    if (!player_->isPlaying()) showPosition(player_->position());
    videoView_->setImage(picture);
    if (!previewShowedVideo_) {
      previewShowedVideo_ = true;
      emit previewStateChanged();
    }
  });
  connect(player_, &media::MoviePlayer::failed, this, [this](const QString& message) {
    QVS_LOG(QStringLiteral("the preview cannot play %1: %2").arg(videoURL_, message));
    fallBackToStill();
  });
  // At the end the preview goes back to the first picture, ready to play
  // again.
  connect(player_, &media::MoviePlayer::reachedEnd, this, [this] { player_->seek(0); });
  connect(player_, &media::MoviePlayer::playingChanged, this, [this](bool playing) {
    showPlaying(playing);
    if (playing)
      clock_->start();
    else
      clock_->stop();
    showPosition(player_->position());
  });
}

// The play button says what a press does now: its icon, its tip, and for a
// reader its name and its description, which are told as they change. (Qt
// tells a reader nothing of a new tip, the description it reads otherwise:
// the reader kept the old one.) The description goes first, so that a reader
// that reads the button on its new name reads the new description with it.
void QVSShareWindowController::showPlaying(bool playing) {
  playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  playButton_->setToolTip(tr_(playing ? "ShareWindowPauseButton" : "ShareWindowPlayButton"));
  playButton_->setAccessibleDescription(
      tr_(playing ? "ShareWindowPauseButtonDescription" : "ShareWindowPlayButtonDescription"));
  playButton_->setAccessibleName(playButton_->toolTip());
}

void QVSShareWindowController::showPosition(double seconds) {
  const double duration = player_ ? player_->duration() : 0.0;
  showTime(elapsedField_, elapsedText(seconds));
  showTime(remainingField_, remainingText(seconds, duration));
  // A drag in progress keeps the slider where the hand holds it.
  if (positionSlider_->isSliderDown()) return;
  const QSignalBlocker quiet(positionSlider_);
  positionSlider_->setValue(int(std::lround(seconds * 1000.0)));
}

void QVSShareWindowController::seekTo(double seconds) {
  if (previewFellBack_ || !player_ || !player_->isOpen()) return;
  const double target = std::clamp(seconds, 0.0, player_->duration());
  player_->seek(target);
  showPosition(target);
}

void QVSShareWindowController::step(double seconds) {
  if (previewFellBack_ || !player_ || !player_->isOpen()) return;
  // From where the slider shows: steps pressed quickly add up even before
  // the player has caught up with the first.
  seekTo(positionSlider_->value() / 1000.0 + seconds);
}

void QVSShareWindowController::keyPressEvent(QKeyEvent* event) {
  // Space plays and pauses wherever the keyboard is, unless a button there
  // takes it for itself.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    togglePlayback();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QVSShareWindowController::togglePlayback() {
  if (previewFellBack_ || !player_) return;
  if (player_->isPlaying())
    player_->pause();
  else
    player_->play();
}

void QVSShareWindowController::fallBackToStill() {
  if (previewFellBack_) return;
  previewFellBack_ = true;
  if (player_) player_->pause();
  playButton_->setEnabled(false);
  positionSlider_->setEnabled(false);
  clock_->stop();
  // The first frame (when the media layer can read one) above a plain message.
  const QString message = tr_("ShareWindowPreviewUnavailable");
  if (!shareImage_.isNull()) {
    QImage composed(kPreviewSize, QImage::Format_RGB32);
    composed.fill(Qt::black);
    QPainter p(&composed);
    QSize size = shareImage_.size();
    size.scale(kPreviewSize, Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((kPreviewSize.width() - size.width()) / 2, (kPreviewSize.height() - size.height()) / 2),
                      size),
                shareImage_);
    p.end();
    stillView_->setPixmap(QPixmap::fromImage(composed));
    stillView_->setToolTip(message);
    stillView_->setAccessibleDescription(message);
    auto* note = new QLabel(message, stillView_);
    note->setObjectName(QStringLiteral("previewMessage"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("background: rgba(0,0,0,160); color: white; padding: 6px;"));
    note->setGeometry(0, kPreviewSize.height() - 48, kPreviewSize.width(), 48);
  } else {
    stillView_->setText(message);
  }
  videoContainerView_->setCurrentWidget(stillView_);
  emit previewStateChanged();
}

// ---------------------------------------------------------------------------
// Sharing

void QVSShareWindowController::show_() {
  if (platform::share::revealInFileManager(videoURL_)) return;
  // Said on screen, where the user asked: a log line alone leaves the
  // button doing nothing.
  auto* alert = platform::ui::Alert::alertWithStyle(
      platform::ui::Alert::Style::Warning,
      platform::localizedFormat(QStringLiteral("NoProgramToOpenFolder"),
                                {QDir::toNativeSeparators(QFileInfo(videoURL_).absolutePath())}),
      platform::localizedString(QStringLiteral("OK")), QString(), QString(), QString());
  alert->beginSheetModalForWindow(this, [](int) {});
}

QMenu* QVSShareWindowController::buildShareMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("shareMenu"));
  QMenu* openWith = menu->addMenu(tr_("ShareMenuOpenWith"));
  openWith->setObjectName(QStringLiteral("openWithMenu"));
  const QList<platform::ApplicationEntry> apps = platform::share::applicationsForFile(videoURL_);
  for (const platform::ApplicationEntry& app : apps) {
    if (app.id == QLatin1String("vimmerly.desktop")) continue;  // ourselves
    QAction* action = openWith->addAction(QIcon::fromTheme(QFileInfo(app.desktopFile).completeBaseName()), app.name);
    action->setData(app.desktopFile);
    connect(action, &QAction::triggered, this, [this, desktopFile = app.desktopFile] {
      platform::Error error;
      (void)platform::share::openWithApplication(desktopFile, videoURL_, &error);
    });
  }
  if (openWith->isEmpty()) openWith->addAction(tr_("ShareMenuNoApplications"))->setEnabled(false);
  QAction* copy = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr_("ShareMenuCopy"));
  copy->setObjectName(QStringLiteral("copyAction"));
  connect(copy, &QAction::triggered, this, [this] { platform::share::copyFileToClipboard(videoURL_); });
  QAction* mail = menu->addAction(QIcon::fromTheme(QStringLiteral("mail-message-new")), tr_("ShareMenuEmail"));
  mail->setObjectName(QStringLiteral("emailAction"));
  connect(mail, &QAction::triggered, this, [this] {
    platform::Error error;
    (void)platform::share::emailWithAttachment(videoURL_, &error);
  });
  QAction* reveal = menu->addAction(QIcon::fromTheme(QStringLiteral("folder-open")), tr_("ShareMenuReveal"));
  reveal->setObjectName(QStringLiteral("revealAction"));
  connect(reveal, &QAction::triggered, this, &QVSShareWindowController::show_);
  return menu;
}

void QVSShareWindowController::share() {
  QMenu* menu = buildShareMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(shareButton_->mapToGlobal(QPoint(2, shareButton_->height() + 2)));
}

void QVSShareWindowController::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted() || doneSent_) return;
  doneSent_ = true;
  if (player_) player_->pause();
  QPointer<QVSShareWindowController> self(this);
  QVSShareWindowDelegate* delegate = delegate_;
  platform::runAfterDelay(0.25, [self, delegate] {
    if (self && delegate) delegate->shareWindowIsDone(self);
  }, this);
}
