// The video-settings popover on the real main window's controller: what it
// writes into the project, its touch bar, and how the popovers come and go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/QVSTalloryWindow.h"
#include "app/QVSVideoSettingsViewController.h"
#include "app/TalloryAppDelegate.h"
#include "model/QVSCurrentDocument.h"
#include "platform/runloop/run_loop.h"
#include "platform/strings/localized_strings.h"
#include "platform/ui/popover.h"
#include "platform/ui/scrubber.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/touch_bar.h"
#include "tests/support/accessible_events.h"
#include "tests/support/accessible_tree.h"
#include "tests/support/test_environment.h"

namespace {

struct RecordingDelegate : QVSVideoSettingsDelegate {
  int updates = 0;
  int exits = 0;
  void videoSettingsViewUpdatedSettings(QVSVideoSettingsViewController*) override { ++updates; }
  void videoSettingsTouchBarWantsToExit(QVSVideoSettingsViewController*) override { ++exits; }
};

std::shared_ptr<QVSCurrentDocument> freshProject() {
  auto doc = std::make_shared<QVSCurrentDocument>();
  QVSCurrentDocument::setCurrentDocument(doc);
  return doc;
}

TEST(VideoSettingsPopover, QualityOfTheProjectSelectsItsSegment) {
  auto doc = freshProject();
  doc->setQuality(720);
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  EXPECT_EQ(c.qualityControl()->selectedSegment(), 4);
  EXPECT_EQ(c.qualityTextField()->text(), platform::localizedString(QStringLiteral("qualityText720")));
  // The third quality item picks 1440.
  c.scrubberDidSelectItemAtIndex(nullptr, 2);
  EXPECT_EQ(doc->quality(), 1440);
  EXPECT_EQ(c.qualityControl()->selectedSegment(), 2);
}

TEST(VideoSettingsPopover, AChosenQualityIsWhatTheSavedPackageHolds) {
  struct Case {
    int segment;
    int quality;
  };
  const Case cases[] = {{4, 720}, {0, -1}, {1, 2160}, {7, 240}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.quality);
    auto doc = freshProject();
    RecordingDelegate d;
    QVSVideoSettingsViewController c(&d);
    c.qualityControl()->setSelectedSegment(k.segment);
    c.changeResolution();
    const QString package = testenv::makeTempDir(QStringLiteral("projects")) + QStringLiteral("/Quality.vimmerly");
    platform::Error error;
    ASSERT_TRUE(doc->saveAtURL(package, &error)) << error.text().toStdString();
    auto reread = QVSCurrentDocument::initWithContentsOfURL(package, &error);
    ASSERT_TRUE(reread) << error.text().toStdString();
    EXPECT_EQ(reread->quality(), k.quality);
  }
}

// Opening on a project as it is made leaves it as it is: the default 0.1 s
// fits the stepper, every quality of the ladder has its segment.
TEST(VideoSettingsPopover, OpeningLeavesADefaultProjectUnedited) {
  for (int quality : {-1, 240, 360, 480, 720, 1080, 1440, 2160}) {
    auto doc = freshProject();
    doc->setQuality(quality);
    doc->updateOriginalDocument();
    RecordingDelegate d;
    QVSVideoSettingsViewController c(&d);
    EXPECT_FALSE(doc->documentChangedComparedToOriginal()) << quality;
    EXPECT_DOUBLE_EQ(doc->durationPerPhoto(), 0.1);
    EXPECT_EQ(d.updates, 2);  // the quality write and the duration write
  }
}

TEST(VideoSettingsPopover, SliderValuesAreRoundedToOneDecimalInEveryLocale) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto doc = freshProject();
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  struct Case {
    double slider, stored;
  } cases[] = {{2.46, 2.5}, {2.44, 2.4}, {0.96, 1.0}, {59.99, 60.0}};
  for (const Case& k : cases) {
    c.tbChangeDuration(k.slider);
    EXPECT_DOUBLE_EQ(doc->durationPerPhoto(), k.stored) << k.slider;
    EXPECT_DOUBLE_EQ(c.durationStepper()->value(), k.stored);
  }
  QLocale::setDefault(saved);
}

TEST(VideoSettingsPopover, SecondsTextIsSingularOnlyForOne) {
  freshProject();
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  struct Case {
    double seconds;
    const char* key;
  } cases[] = {{1.0, "secondsSingular"}, {0.9, "secondsPlural"}, {1.1, "secondsPlural"}, {2.0, "secondsPlural"}};
  for (const Case& k : cases) {
    c.durationStepper()->setValue(k.seconds);
    EXPECT_EQ(c.secondsField()->text(), platform::localizedString(QString::fromUtf8(k.key))) << k.seconds;
  }
}

TEST(VideoSettingsPopover, TouchBarTogglesWriteThroughTheCheckBoxes) {
  auto doc = freshProject();
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  platform::ui::TouchBar* bar = c.popoverTouchBar();
  ASSERT_TRUE(bar->itemForIdentifier(QVSVideoSettingsViewController::kPillarReductionIdentifier));
  c.tbToggleBorders(false);
  EXPECT_FALSE(doc->reduceBorders());
  EXPECT_FALSE(c.reduceBordersButton()->isChecked());
  c.tbToggleDurationBasedOnSoundtrack(true);
  EXPECT_TRUE(doc->durationBasedOnSoundtrack());
  EXPECT_TRUE(c.basedOnSoundtrackDurationButton()->isChecked());
  c.done();
  EXPECT_EQ(d.exits, 1);
  EXPECT_EQ(bar->defaultItemIdentifiers().first(), QVSVideoSettingsViewController::kDoneIdentifier);
}

TEST(VideoSettingsPopover, MainWindowOpensAndReleasesEachPopoverOnItsOwn) {
  freshProject();
  TalloryAppDelegate app;
  app.window()->show();
  app.showVideoSettingsPopover(app.settingsButton());
  app.showSoundtrackPopover(app.soundtrackButton());
  QWidget* settings = app.vsettingsPopover();
  QWidget* soundtrack = app.soundtrackPopover();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(soundtrack);
  // The soundtrack popover's close releases it alone.
  app.popoverDidClose(soundtrack);
  EXPECT_EQ(app.soundtrackPopover(), nullptr);
  EXPECT_EQ(app.vsettingsPopover(), settings);
  // Done in the settings strip closes and releases the settings popover.
  auto* content = settings->findChild<QVSVideoSettingsViewController*>();
  ASSERT_TRUE(content);
  content->done();
  EXPECT_EQ(app.vsettingsPopover(), nullptr);
}

// The eight qualities are one choice: a screen reader hears radio buttons,
// the chosen one checked, in one group named and labelled by the title
// above it; pressing one through the reader chooses it, as a click does.
// The segments themselves stay what they were (tool buttons of the
// segmented control, checkable, one Tab stop).
TEST(VideoSettingsPopover, AReaderHearsTheQualitiesAsOneChoiceOfRadioButtons) {
  auto doc = freshProject();
  doc->setQuality(720);
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  c.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c, testenv::kEventWait));
  const QString title = platform::localizedString(QStringLiteral("videoSettingsQualityTitle"));

  QAccessibleInterface* group = QAccessible::queryAccessibleInterface(c.qualityControl());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), title);
  const auto labels = group->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->text(QAccessible::Name), title);

  const QStringList names = QVSVideoSettingsViewController::qualityLabels();
  ASSERT_EQ(group->childCount(), names.size());
  for (int i = 0; i < group->childCount(); ++i) {
    QAccessibleInterface* segment = group->child(i);
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_EQ(testenv::accessibleRoleName(segment->role()), QStringLiteral("RadioButton"));
    EXPECT_EQ(segment->text(QAccessible::Name), names[i]);
    EXPECT_TRUE(segment->state().checkable);
    EXPECT_EQ(bool(segment->state().checked), i == 4);
    EXPECT_TRUE(c.qualityControl()->button(i)->isCheckable());
  }
  // Pressed through the reader: 1080p is the choice, and only it is checked.
  QAccessibleActionInterface* press = group->child(3)->actionInterface();
  ASSERT_NE(press, nullptr);
  ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
  press->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(doc->quality(), 1080);
  EXPECT_EQ(c.qualityControl()->selectedSegment(), 3);
  for (int i = 0; i < group->childCount(); ++i) EXPECT_EQ(bool(group->child(i)->state().checked), i == 3) << i;
  const QStringList unnamed = testenv::unnamedControls(&c);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join('\n').toStdString();
}

// The arrows choose a quality and move the keyboard to it together: a
// reader hears it once, with its own hint, never the one chosen before nor a
// string of description changes after.
TEST(VideoSettingsPopover, EachQualityChosenByTheArrowsIsHeardOnceWithItsOwnHint) {
  auto doc = freshProject();
  doc->setQuality(-1);  // Auto
  RecordingDelegate d;
  QVSVideoSettingsViewController c(&d);
  c.show();
  c.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&c, testenv::kEventWait));
  platform::ui::SegmentedControl* quality = c.qualityControl();
  ASSERT_EQ(quality->selectedSegment(), 0);
  quality->button(0)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return quality->button(0)->hasFocus(); }));
  const QList<int>& tags = QVSVideoSettingsViewController::qualityTags();
  auto hint = [](int tag) { return platform::localizedString(QStringLiteral("qualityText%1").arg(tag)); };
  const struct {
    Qt::Key key;
    int segment;
  } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_End, int(tags.size()) - 1}, {Qt::Key_Home, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.segment);
    testenv::AccessibleEventLog log;
    QTest::keyClick(QApplication::focusWidget(), step.key);
    QApplication::processEvents();
    ASSERT_EQ(quality->selectedSegment(), step.segment);
    EXPECT_EQ(doc->quality(), tags[step.segment]);
    const auto heard = log.of(QAccessible::Focus);
    ASSERT_EQ(heard.size(), 1) << log.transcript().toStdString();
    EXPECT_EQ(heard[0].object, quality->button(step.segment));
    EXPECT_EQ(heard[0].description, hint(tags[step.segment]));
    // Nothing told of a segment after: each says its own hint throughout.
    for (const auto& e : log.of(QAccessible::DescriptionChanged))
      EXPECT_NE(e.object.data() ? e.object->parent() : nullptr, quality) << log.transcript().toStdString();
  }
  // The group says the chosen quality's hint.
  EXPECT_EQ(quality->accessibleDescription(), hint(tags[0]));
}

}  // namespace
