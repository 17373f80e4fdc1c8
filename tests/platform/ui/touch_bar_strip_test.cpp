// The touch-bar strip: items made through the delegate, identifiers as
// objectNames, popover items whose bar replaces the strip while shown, the
// principal item centred, low priorities hidden first, Return left to the
// window's default button.
#include "platform/ui/touch_bar_strip.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/scrubber.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/touch_bar.h"
#include "tests/platform/ui/ui_test_util.h"

using namespace platform::ui;

namespace {

const QString kPrefix = QStringLiteral("Quorvale.test.");

// Makes every item kind; counts what it made.
struct Maker : TouchBarDelegate {
  QStringList made;
  QStringList tapped;
  TouchBarItem* makeItemForIdentifier(TouchBar* bar, const QString& id) override {
    made << id;
    const QString name = id.mid(kPrefix.size());
    if (name == "slider") {
      auto* item = new SliderTouchBarItem(id);
      item->setLabel("Duration");
      item->setRange(0.1, 10);
      return item;
    }
    if (name == "segments") {
      auto* item = new CustomTouchBarItem(id);
      auto* seg = new SegmentedControl;
      seg->addSegment("Flickr");
      seg->addSegment("Instagram");
      item->setView(seg);
      return item;
    }
    if (name == "scrubber") {
      auto* item = new CustomTouchBarItem(id);
      item->setView(new Scrubber);
      return item;
    }
    if (name == "sortpop") {
      auto* item = new PopoverTouchBarItem(id);
      item->setCollapsedRepresentationLabel("Sort");
      item->setShowsCloseButton(true);
      auto* popBar = new TouchBar(item);
      popBar->setDelegate(this);
      popBar->setDefaultItemIdentifiers({kPrefix + "sortpop.date", kPrefix + "sortpop.title"});
      item->setPopoverTouchBar(popBar);
      return item;
    }
    if (name.isEmpty() || name == "unknown") return nullptr;
    auto* item = new CustomTouchBarItem(id);
    item->setView(TouchBarButton::create(name, {}, [this, name] { tapped << name; }));
    if (name.startsWith("low")) item->setVisibilityPriority(kTouchBarPriorityLow);
    if (name.startsWith("high")) item->setVisibilityPriority(kTouchBarPriorityHigh);
    return item;
  }
};

class StripFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    strip = TouchBarStrip::dockAtBottom(window.get());
    bar = new TouchBar(window.get());
    bar->setDelegate(&maker);
    window->resize(800, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  QStringList ids(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << (QString(n).startsWith("platform.") ? QString(n) : kPrefix + n);
    return out;
  }
  std::unique_ptr<QWidget> window;
  TouchBarStrip* strip = nullptr;
  TouchBar* bar = nullptr;
  Maker maker;
};

TEST_F(StripFixture, EveryControlCarriesItsIdentifierAsObjectName) {
  const QStringList all = ids({"create", "slider", "segments", "scrubber", "sortpop"});
  bar->setDefaultItemIdentifiers({all[0], kTouchBarFlexibleSpace, all[1], kTouchBarFixedSpaceSmall,
                                  all[2], all[3], kTouchBarFixedSpaceLarge, all[4], kPrefix + "unknown"});
  strip->setTouchBar(bar);
  EXPECT_EQ(strip->shownIdentifiers(), all);
  for (const QString& id : all) {
    QWidget* control = strip->controlForIdentifier(id);
    ASSERT_NE(control, nullptr) << id.toStdString();
    EXPECT_EQ(control->objectName(), id);
  }
  EXPECT_NE(qobject_cast<QSlider*>(strip->controlForIdentifier(all[1])), nullptr);
  EXPECT_NE(qobject_cast<SegmentedControl*>(strip->controlForIdentifier(all[2])), nullptr);
  EXPECT_NE(qobject_cast<Scrubber*>(strip->controlForIdentifier(all[3])), nullptr);
  EXPECT_NE(qobject_cast<QPushButton*>(strip->controlForIdentifier(all[4])), nullptr);
  // Spaces and unknown identifiers make no item; each item is made once.
  EXPECT_EQ(maker.made, all + QStringList{kPrefix + "unknown"});
  bar->setDefaultItemIdentifiers({all[0]});
  bar->setDefaultItemIdentifiers(all);
  EXPECT_EQ(maker.made.count(all[0]), 1);
  EXPECT_EQ(bar->itemForIdentifier(all[0])->view(), strip->controlForIdentifier(all[0]));
}

TEST_F(StripFixture, APopoverItemsBarReplacesTheStripWhileShown) {
  bar->setDefaultItemIdentifiers(ids({"create", "sortpop"}));
  strip->setTouchBar(bar);
  auto* item = qobject_cast<PopoverTouchBarItem*>(bar->itemForIdentifier(kPrefix + "sortpop"));
  ASSERT_NE(item, nullptr);

  QTest::mouseClick(strip->controlForIdentifier(kPrefix + "sortpop"), Qt::LeftButton);
  EXPECT_TRUE(item->isPopoverShown());
  EXPECT_EQ(strip->shownTouchBar(), item->popoverTouchBar());
  EXPECT_EQ(strip->shownIdentifiers(), ids({"sortpop.date", "sortpop.title"}));
  EXPECT_EQ(strip->controlForIdentifier(kPrefix + "create"), nullptr);

  QTest::mouseClick(strip->controlForIdentifier(kPrefix + "sortpop.title"), Qt::LeftButton);
  EXPECT_EQ(maker.tapped, QStringList{"sortpop.title"});

  // The close button brings the strip back.
  auto* close = strip->findChild<QToolButton*>("platform.touchbar.close");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->isVisibleTo(strip));
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(item->isPopoverShown());
  EXPECT_EQ(strip->shownTouchBar(), bar);
  EXPECT_EQ(strip->shownIdentifiers(), ids({"create", "sortpop"}));
  EXPECT_FALSE(close->isVisibleTo(strip));

  // From code as well, and the item's controls keep their identity.
  QWidget* createButton = strip->controlForIdentifier(kPrefix + "create");
  item->showPopover();
  EXPECT_EQ(strip->shownTouchBar(), item->popoverTouchBar());
  item->dismissPopover();
  EXPECT_EQ(strip->shownTouchBar(), bar);
  EXPECT_EQ(strip->controlForIdentifier(kPrefix + "create"), createButton);
}

// Escape in the window closes a group on show, as its close button does; with
// no group on show the strip takes no Escape from the window.
TEST_F(StripFixture, EscapeClosesTheGroupOnShow) {
  bar->setDefaultItemIdentifiers(ids({"create", "sortpop"}));
  strip->setTouchBar(bar);
  auto* item = qobject_cast<PopoverTouchBarItem*>(bar->itemForIdentifier(kPrefix + "sortpop"));
  ASSERT_NE(item, nullptr);
  auto* escape = strip->findChild<QShortcut*>("platform.touchbar.escape");
  ASSERT_NE(escape, nullptr);
  EXPECT_FALSE(escape->isEnabled());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  QTest::mouseClick(strip->controlForIdentifier(kPrefix + "sortpop"), Qt::LeftButton);
  ASSERT_TRUE(item->isPopoverShown());
  EXPECT_TRUE(escape->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(item->isPopoverShown());
  EXPECT_EQ(strip->shownTouchBar(), bar);
  EXPECT_FALSE(escape->isEnabled());
}

// A push-on/push-off button looks different on and off.
TEST_F(StripFixture, AnOnOffButtonShowsItsState) {
  auto* b = TouchBarButton::create("Loop", {}, {}, window.get());
  b->setOnOff(true);
  b->resize(80, 30);
  b->show();
  auto middle = [&] { return b->grab().toImage().pixelColor(b->width() / 2, 4); };
  auto distance = [](const QColor& a, const QColor& c) {
    return std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) + std::abs(a.blue() - c.blue());
  };
  const QColor off = middle();
  b->setChecked(true);
  const QColor on = middle();
  b->setChecked(false);
  EXPECT_EQ(middle(), off);
  EXPECT_GT(distance(on, off), 120) << "on " << on.name().toStdString() << " off " << off.name().toStdString();
  // A click turns it on, and it shows (hover may tint it a little).
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(b->isChecked());
  EXPECT_LT(distance(middle(), on), 40);
}

TEST_F(StripFixture, ThePrincipalItemSitsInTheMiddle) {
  bar->setDefaultItemIdentifiers(ids({"a", "bb", "principal", "c"}));
  bar->setPrincipalItemIdentifier(kPrefix + "principal");
  strip->setTouchBar(bar);
  uitest::settle();
  QWidget* principal = strip->controlForIdentifier(kPrefix + "principal");
  ASSERT_NE(principal, nullptr);
  const int centre = principal->mapTo(strip, principal->rect().center()).x();
  EXPECT_LE(std::abs(centre - strip->width() / 2), 2) << centre << " in " << strip->width();
  // Items keep their order around it.
  auto x = [&](const char* n) {
    QWidget* w = strip->controlForIdentifier(kPrefix + n);
    return w->mapTo(strip, QPoint(0, 0)).x();
  };
  EXPECT_LT(x("a"), x("bb"));
  EXPECT_LT(x("bb"), x("principal"));
  EXPECT_LT(x("principal"), x("c"));
}

TEST_F(StripFixture, ShortOfRoomTheLowestPriorityGoesFirst) {
  bar->setDefaultItemIdentifiers(
      ids({"high one", "low first", "normal one", "low second", "normal two"}));
  strip->setTouchBar(bar);
  window->resize(800, 300);
  uitest::settle();
  EXPECT_EQ(strip->shownIdentifiers().size(), 5);
  // Room for about three buttons.
  int three = 0;
  for (const char* n : {"high one", "normal one", "normal two"})
    three += bar->itemForIdentifier(kPrefix + n)->view()->sizeHint().width() + 6;
  window->resize(three + 12 + 4, 300);
  uitest::settle();
  EXPECT_EQ(strip->shownIdentifiers(), ids({"high one", "normal one", "normal two"}));
  window->resize(800, 300);
  uitest::settle();
  EXPECT_EQ(strip->shownIdentifiers().size(), 5);
}

TEST(TouchBarStripReturn, ReturnBelongsToTheWindowsDefaultButtonOnly) {
  QDialog window;
  auto* column = new QVBoxLayout(&window);
  auto* createButton = new QPushButton("Create", &window);
  createButton->setDefault(true);
  column->addWidget(createButton);
  auto* strip = TouchBarStrip::dockAtBottom(&window);
  TouchBar bar;
  int windowCreates = 0, stripCreates = 0;
  QObject::connect(createButton, &QPushButton::clicked, [&] { ++windowCreates; });
  auto* item = new CustomTouchBarItem("Quorvale.test.create");
  auto* tbButton = TouchBarButton::create("Create", {}, [&] {
    ++stripCreates;
    createButton->click();  // the touch-bar button presses the window's button
  });
  tbButton->setKeyEquivalentReturn(true);
  item->setView(tbButton);
  bar.addTemplateItem(item);
  bar.setDefaultItemIdentifiers({"Quorvale.test.create"});
  strip->setTouchBar(&bar);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(windowCreates, 1);
  EXPECT_EQ(stripCreates, 0);
  for (QShortcut* shortcut : strip->findChildren<QShortcut*>())  // its Escape closes groups only
    EXPECT_NE(shortcut->key(), QKeySequence(Qt::Key_Return));
  EXPECT_FALSE(tbButton->isDefault());
  EXPECT_FALSE(tbButton->autoDefault());
  // The touch-bar button answers like the window's button when tapped.
  QTest::mouseClick(tbButton, Qt::LeftButton);
  EXPECT_EQ(windowCreates, 2);
  EXPECT_EQ(stripCreates, 1);
}

TEST(TouchBarSlider, ValuesAreDoublesAndOnlyTheUserRunsTheAction) {
  SliderTouchBarItem item("Quorvale.test.duration");
  int actions = 0;
  item.setAction([&](SliderTouchBarItem*) { ++actions; });
  item.setRange(0.1, 10.0);
  item.setDoubleValue(2.46);
  EXPECT_EQ(item.doubleValue(), 2.46);
  EXPECT_EQ(actions, 0);
  item.slider()->setValue(item.slider()->maximum());  // as a drag would
  EXPECT_EQ(actions, 1);
  EXPECT_DOUBLE_EQ(item.doubleValue(), 10.0);
  EXPECT_EQ(item.slider()->objectName(), "Quorvale.test.duration");
}

TEST(TouchBarItems, DestroyingTheStripFirstLeavesEveryItemItsView) {
  auto window = std::make_unique<QWidget>();
  new QVBoxLayout(window.get());
  TouchBar bar;
  auto* item = new CustomTouchBarItem("Quorvale.test.x");
  item->setView(new QPushButton("x"));
  bar.addTemplateItem(item);
  bar.setDefaultItemIdentifiers({"Quorvale.test.x"});
  TouchBarStrip::dockAtBottom(window.get())->setTouchBar(&bar);
  QPointer<QWidget> view = item->view();
  window.reset();
  ASSERT_TRUE(view);
  auto other = std::make_unique<QWidget>();
  new QVBoxLayout(other.get());
  TouchBarStrip* second = TouchBarStrip::dockAtBottom(other.get());
  second->setTouchBar(&bar);
  EXPECT_EQ(second->controlForIdentifier("Quorvale.test.x"), view.data());
}

}  // namespace
