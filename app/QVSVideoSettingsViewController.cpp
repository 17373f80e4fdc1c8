#include "app/QVSVideoSettingsViewController.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/QVSCurrentDocument.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/segmented_control.h"

using platform::localizedString;
namespace ui = platform::ui;

const QString QVSVideoSettingsViewController::kDoneIdentifier = QStringLiteral("Quorvale.Vimmerly.videoSettings.done");
const QString QVSVideoSettingsViewController::kQualityIdentifier =
    QStringLiteral("Quorvale.Vimmerly.videoSettings.quality");
const QString QVSVideoSettingsViewController::kDurationIdentifier =
    QStringLiteral("Quorvale.Vimmerly.videoSettings.duration");
const QString QVSVideoSettingsViewController::kBaseOnSoundtrackIdentifier =
    QStringLiteral("Quorvale.Vimmerly.videoSettings.baseOnSoundtrack");
const QString QVSVideoSettingsViewController::kPillarReductionIdentifier =
    QStringLiteral("Quorvale.Vimmerly.videoSettings.pillarReduction");

namespace {
std::shared_ptr<QVSCurrentDocument> project() { return QVSCurrentDocument::currentDocument(); }

// The quality's segments are one choice among eight: a screen reader hears
// them as radio buttons (checked or not) in one group named for the setting,
// where the segments on their own would be eight check boxes. The control
// carrying this property is that group; its segments are its buttons.
const char* const kExclusiveChoiceProperty = "vimmerlyExclusiveChoice";

bool isExclusiveChoice(const QObject* object) {
  return object && object->property(kExclusiveChoiceProperty).toBool();
}

// A segment: what a radio button tells, and pressing it chooses it.
class ChoiceSegmentAccessible : public QAccessibleWidget {
 public:
  explicit ChoiceSegmentAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text().remove(QLatin1Char('&'));
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.checkable = true;
    st.checked = button()->isChecked();
    st.pressed = button()->isDown();
    return st;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (button()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      if (button()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* exclusiveChoiceFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (isExclusiveChoice(widget)) return new QAccessibleWidget(widget, QAccessible::Grouping);
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && isExclusiveChoice(button->parentWidget()))
    return new ChoiceSegmentAccessible(button);
  return nullptr;
}

// Before the first segment exists: an interface once made is kept for the
// widget's life.
void installExclusiveChoiceFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(exclusiveChoiceFactory);
    return true;
  }();
  (void)installed;
}
}  // namespace

const QList<int>& QVSVideoSettingsViewController::qualityTags() {
  static const QList<int> tags{-1, 2160, 1440, 1080, 720, 480, 360, 240};
  return tags;
}

QStringList QVSVideoSettingsViewController::qualityLabels() {
  QStringList labels{localizedString(QStringLiteral("videoSettingsQualityAuto"))};
  for (int tag : qualityTags().mid(1)) labels << QStringLiteral("%1p").arg(tag);
  return labels;
}

// The border pictures: a photo narrower than the frame, shown with the bars
// at its sides (off) or filling the frame (on).
QIcon QVSVideoSettingsViewController::_borderIcon(bool on) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Mid grey reads on the light popover and on the dark strip alike.
  const QColor ink = QColor(128, 128, 128);
  p.setPen(QPen(ink, 2));
  const QRectF frame(3, 9, 34, 22);
  p.drawRect(frame);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  if (on)
    p.drawRect(frame.adjusted(3, 3, -3, -3));
  else
    p.drawRect(QRectF(frame.center().x() - 7, frame.top() + 3, 14, frame.height() - 6));
  return QIcon(pixmap);
}

QVSVideoSettingsViewController::QVSVideoSettingsViewController(QVSVideoSettingsDelegate* delegate,
                                                               QWidget* parent)
    : QWidget(parent), delegate_(delegate) {
  setObjectName(QStringLiteral("QVSVideoSettingsViewController"));
  auto* layout = new QVBoxLayout(this);

  auto* qualityTitle = new QLabel(localizedString(QStringLiteral("videoSettingsQualityTitle")), this);
  installExclusiveChoiceFactory();
  qualityControl_ = new ui::SegmentedControl(this);
  qualityControl_->setObjectName(QStringLiteral("qualityControl"));
  qualityControl_->setProperty(kExclusiveChoiceProperty, true);
  qualityControl_->setAccessibleName(qualityTitle->text());
  qualityTitle->setBuddy(qualityControl_);
  const QStringList labels = qualityLabels();
  for (int i = 0; i < qualityTags().size(); ++i) {
    const int segment = qualityControl_->addSegment(labels[i], {}, qualityTags()[i]);
    // Each quality is heard with its own hint as the keyboard comes to it,
    // whichever is chosen.
    qualityControl_->button(segment)->setAccessibleDescription(
        localizedString(QStringLiteral("qualityText%1").arg(qualityTags()[i])));
  }
  qualityControl_->setSelectedSegment(0);
  qualityControl_->setAction([this](ui::SegmentedControl*) { changeResolution(); });
  qualityTextField_ = new QLabel(this);
  qualityTextField_->setObjectName(QStringLiteral("qualityTextField"));
  qualityTextField_->setWordWrap(true);
  layout->addWidget(qualityTitle);
  layout->addWidget(qualityControl_);
  layout->addWidget(qualityTextField_);

  auto* borders = new QHBoxLayout;
  borderImageView_ = new QLabel(this);
  borderImageView_->setObjectName(QStringLiteral("borderImageView"));
  reduceBordersButton_ = new QCheckBox(localizedString(QStringLiteral("videoSettingsReduceBorders")), this);
  reduceBordersButton_->setObjectName(QStringLiteral("reduceBordersButton"));
  connect(reduceBordersButton_, &QCheckBox::clicked, this, [this] { toggleBorders(); });
  borders->addWidget(borderImageView_);
  borders->addWidget(reduceBordersButton_, 1);
  layout->addLayout(borders);

  auto* duration = new QHBoxLayout;
  durationStepper_ = new QDoubleSpinBox(this);
  durationStepper_->setObjectName(QStringLiteral("durationStepper"));
  durationStepper_->setAccessibleName(localizedString(QStringLiteral("videoSettingDurationLabel")));
  durationStepper_->setRange(kMinimumDuration, kMaximumDuration);
  durationStepper_->setSingleStep(kDurationIncrement);
  // Two decimals: a project's 2.25 s is shown as it is, not rounded into an edit.
  durationStepper_->setDecimals(2);
  connect(durationStepper_, &QDoubleSpinBox::valueChanged, this, [this] { changeDuration(); });
  secondsField_ = new QLabel(this);
  secondsField_->setObjectName(QStringLiteral("secondsField"));
  duration->addWidget(new QLabel(localizedString(QStringLiteral("videoSettingDurationLabel")), this));
  duration->addWidget(durationStepper_);
  duration->addWidget(secondsField_, 1);
  layout->addLayout(duration);

  basedOnSoundtrackDurationButton_ =
      new QCheckBox(localizedString(QStringLiteral("videoSettingsBasedOnSoundtrack")), this);
  basedOnSoundtrackDurationButton_->setObjectName(QStringLiteral("basedOnSoundtrackDurationButton"));
  connect(basedOnSoundtrackDurationButton_, &QCheckBox::clicked, this,
          [this] { toggleDurationBasedOnSoundtrack(); });
  layout->addWidget(basedOnSoundtrackDurationButton_);

  viewDidLoad();
}

QVSVideoSettingsViewController::~QVSVideoSettingsViewController() = default;

void QVSVideoSettingsViewController::viewDidLoad() {
  const auto doc = project();
  const int segment = int(qualityTags().indexOf(int(doc->quality())));
  if (segment >= 0) qualityControl_->setSelectedSegment(segment);
  changeResolution();
  reduceBordersButton_->setChecked(doc->reduceBorders());
  basedOnSoundtrackDurationButton_->setChecked(doc->durationBasedOnSoundtrack());
  _showBorderImage();
  {
    // One write below, not one per signal.
    const QSignalBlocker block(durationStepper_);
    durationStepper_->setValue(doc->durationPerPhoto());
  }
  changeDuration();
}

void QVSVideoSettingsViewController::_tellDelegate() {
  if (delegate_) delegate_->videoSettingsViewUpdatedSettings(this);
}

void QVSVideoSettingsViewController::_showBorderImage() {
  borderImageView_->setPixmap(_borderIcon(reduceBordersButton_->isChecked()).pixmap(40, 40));
}

void QVSVideoSettingsViewController::changeResolution() {
  const int segment = qMax(0, qualityControl_->selectedSegment());
  const int quality = qualityControl_->tag(segment);
  project()->setQuality(quality);
  if (qualityScrubber_) qualityScrubber_->setSelectedIndex(segment, true);
  const QString explanation = localizedString(QStringLiteral("qualityText%1").arg(quality));
  qualityTextField_->setText(explanation);
  // The group says the chosen quality's hint; each segment says its own
  // (set once), so a choice is heard once, with its hint, as the keyboard
  // comes to it.
  if (qualityControl_->accessibleDescription() != explanation) qualityControl_->setAccessibleDescription(explanation);
  _tellDelegate();
}

void QVSVideoSettingsViewController::toggleBorders() {
  const bool on = reduceBordersButton_->isChecked();
  project()->setReduceBorders(on);
  _showBorderImage();
  if (tbBordersButton_) {
    tbBordersButton_->setChecked(on);
    tbBordersButton_->setIcon(_borderIcon(on));
    tbBordersButton_->setIconSize(QSize(20, 20));
  }
  _tellDelegate();
}

void QVSVideoSettingsViewController::toggleDurationBasedOnSoundtrack() {
  const bool on = basedOnSoundtrackDurationButton_->isChecked();
  project()->setDurationBasedOnSoundtrack(on);
  if (tbSoundtrackButton_) tbSoundtrackButton_->setChecked(on);
  _tellDelegate();
}

void QVSVideoSettingsViewController::changeDuration() {
  const double seconds = durationStepper_->value();
  project()->setDurationPerPhoto(seconds);
  if (sliderItem_) sliderItem_->setDoubleValue(seconds);
  // The field's own text read back decides between "second" and "seconds".
  const double shown = durationStepper_->valueFromText(durationStepper_->textFromValue(seconds));
  secondsField_->setText(localizedString(shown == 1.0 ? QStringLiteral("secondsSingular")
                                                      : QStringLiteral("secondsPlural")));
  _tellDelegate();
}

void QVSVideoSettingsViewController::done() {
  if (delegate_) delegate_->videoSettingsTouchBarWantsToExit(this);
}

void QVSVideoSettingsViewController::tbToggleBorders(bool on) {
  reduceBordersButton_->setChecked(on);
  toggleBorders();
}

void QVSVideoSettingsViewController::tbToggleDurationBasedOnSoundtrack(bool on) {
  basedOnSoundtrackDurationButton_->setChecked(on);
  toggleDurationBasedOnSoundtrack();
}

void QVSVideoSettingsViewController::tbChangeDuration(double value) {
  // One decimal, in the C locale whatever the user's: "%.1f" and back.
  const double rounded = QString::asprintf("%.1f", value).toDouble();
  {
    const QSignalBlocker block(durationStepper_);
    durationStepper_->setValue(rounded);
  }
  changeDuration();
}

ui::TouchBar* QVSVideoSettingsViewController::popoverTouchBar() {
  if (touchBar_) return touchBar_;
  touchBar_ = new ui::TouchBar(this);
  touchBar_->setDelegate(this);
  touchBar_->setDefaultItemIdentifiers({kDoneIdentifier, ui::kTouchBarFlexibleSpace, kQualityIdentifier,
                                        kDurationIdentifier, ui::kTouchBarFixedSpaceLarge,
                                        kBaseOnSoundtrackIdentifier, kPillarReductionIdentifier,
                                        ui::kTouchBarFlexibleSpace});
  return touchBar_;
}

ui::TouchBarItem* QVSVideoSettingsViewController::makeItemForIdentifier(ui::TouchBar*, const QString& identifier) {
  if (identifier == kDoneIdentifier) {
    auto* item = new ui::CustomTouchBarItem(identifier);
    auto* button = ui::TouchBarButton::create(localizedString(QStringLiteral("videoSettingsTouchBarDoneButton")),
                                              {}, [this] { done(); });
    button->setKeyEquivalentReturn(true);
    item->setView(button);
    return item;
  }
  if (identifier == kQualityIdentifier) {
    auto* item = new ui::CustomTouchBarItem(identifier);
    auto* scrubber = new ui::Scrubber;
    scrubber->setDataSource(this);
    scrubber->setDelegate(this);
    scrubber->setMode(ui::Scrubber::Mode::Free);
    scrubber->setItemAlignment(ui::Scrubber::Alignment::Center);
    scrubber->setContinuous(true);
    scrubber->setShowsSelectionOutline(true);
    scrubber->setShowsAdditionalContentIndicators(true);
    scrubber->setMinimumWidth(260);
    scrubber->setAccessibleName(localizedString(QStringLiteral("videoSettingsQualityTitle")));
    item->setView(scrubber);
    qualityScrubber_ = scrubber;
    // Once laid out, centre the selected quality (through item 1 when it is
    // the first, so the animation shows where the list starts).
    QTimer::singleShot(50, scrubber, [this, scrubber] {
      const int segment = qMax(0, qualityControl_->selectedSegment());
      if (segment == 0) scrubber->setSelectedIndex(1, false);
      scrubber->setSelectedIndex(segment, true);
      scrubber->scrollItemToCenter(segment, true);
    });
    return item;
  }
  if (identifier == kDurationIdentifier) {
    auto* item = new ui::SliderTouchBarItem(identifier);
    item->setRange(durationStepper_->minimum(), durationStepper_->maximum());
    item->setDoubleValue(durationStepper_->value());
    item->setLabel(localizedString(QStringLiteral("videoSettingDurationLabel")));
    item->setAction([this](ui::SliderTouchBarItem* slider) { tbChangeDuration(slider->doubleValue()); });
    sliderItem_ = item;
    return item;
  }
  if (identifier == kBaseOnSoundtrackIdentifier) {
    auto* item = new ui::CustomTouchBarItem(identifier);
    auto* button = ui::TouchBarButton::create(
        {}, QIcon::fromTheme(QStringLiteral("audio-x-generic")), nullptr);
    button->setOnOff(true);
    button->setChecked(basedOnSoundtrackDurationButton_->isChecked());
    if (button->icon().isNull()) button->setText(QStringLiteral("♫"));
    button->setAccessibleName(localizedString(QStringLiteral("videoSettingsBasedOnSoundtrack")));
    button->setToolTip(button->accessibleName());
    connect(button, &QPushButton::clicked, this, [this](bool on) { tbToggleDurationBasedOnSoundtrack(on); });
    item->setView(button);
    tbSoundtrackButton_ = button;
    return item;
  }
  if (identifier == kPillarReductionIdentifier) {
    auto* item = new ui::CustomTouchBarItem(identifier);
    const bool on = reduceBordersButton_->isChecked();
    auto* button = ui::TouchBarButton::create({}, _borderIcon(on), nullptr);
    button->setOnOff(true);
    button->setChecked(on);
    button->setIconSize(QSize(20, 20));
    button->setAccessibleName(localizedString(QStringLiteral("videoSettingsReduceBorders")));
    button->setToolTip(button->accessibleName());
    connect(button, &QPushButton::clicked, this, [this](bool checked) { tbToggleBorders(checked); });
    item->setView(button);
    tbBordersButton_ = button;
    return item;
  }
  return nullptr;
}

int QVSVideoSettingsViewController::numberOfItemsForScrubber(ui::Scrubber*) { return int(qualityTags().size()); }

QWidget* QVSVideoSettingsViewController::scrubberViewForItemAtIndex(ui::Scrubber*, int index) {
  const QStringList labels = qualityLabels();
  return new ui::ScrubberTextItemView(index >= 0 && index < labels.size() ? labels[index] : QString());
}

QSize QVSVideoSettingsViewController::scrubberSizeForItemAtIndex(ui::Scrubber*, int index) {
  const QStringList labels = qualityLabels();
  if (index < 0 || index >= labels.size()) return {};
  return QSize(ui::ScrubberTextItemView::fittingWidth(labels[index], 16), 30);
}

void QVSVideoSettingsViewController::scrubberDidSelectItemAtIndex(ui::Scrubber*, int index) {
  if (index < 0 || index >= qualityTags().size()) return;
  qualityControl_->setSelectedSegment(index);
  changeResolution();
}
