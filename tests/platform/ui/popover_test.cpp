// Popovers: outside clicks close a transient popover and still reach what lies
// under them; a veto keeps it open; Escape closes it; a content size change
// keeps the anchor; each close is reported once, to its own delegate; the
// content takes the keyboard; the popover's touch bar is shown while it is.
#include "platform/ui/popover.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/appearance.h"
#include "platform/ui/touch_bar.h"
#include "platform/ui/touch_bar_strip.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::Appearance;
using platform::ui::CustomTouchBarItem;
using platform::ui::Popover;
using platform::ui::PopoverDelegate;
using platform::ui::TouchBar;
using platform::ui::TouchBarButton;
using platform::ui::TouchBarStrip;

namespace {

struct RecordingDelegate : PopoverDelegate {
  bool allowClose = true;
  int asked = 0;
  QList<Popover*> closed;
  bool popoverShouldClose(Popover*) override {
    ++asked;
    return allowClose;
  }
  void popoverDidClose(Popover* p) override { closed << p; }
};

// A main window with two buttons along its bottom, and a line edit as content.
class PopoverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("main");
    auto* column = new QVBoxLayout(window.get());
    under = new QPushButton("under", window.get());
    column->addWidget(under);
    column->addStretch();
    auto* row = new QHBoxLayout();
    anchorA = new QPushButton("A", window.get());
    anchorB = new QPushButton("B", window.get());
    row->addWidget(anchorA);
    row->addWidget(anchorB);
    column->addLayout(row);
    window->setGeometry(150, 300, 500, 250);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QObject::connect(under, &QPushButton::clicked, [this] { ++underClicks; });
  }

  Popover* makePopover(RecordingDelegate* delegate, QLineEdit** editOut = nullptr) {
    auto* pop = new Popover(window.get());
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    auto* edit = new QLineEdit(content);
    l->addWidget(edit);
    pop->setContentWidget(content);
    pop->setContentSize(QSize(220, 120));
    pop->setBehavior(Popover::Behavior::Transient);
    pop->setDelegate(delegate);
    if (editOut) *editOut = edit;
    return pop;
  }

  // Declared before the window: popovers report to them while it closes.
  RecordingDelegate delegate, delegateA, delegateB;
  std::unique_ptr<QWidget> window;
  QPushButton* under = nullptr;
  QPushButton* anchorA = nullptr;
  QPushButton* anchorB = nullptr;
  int underClicks = 0;
};

TEST_F(PopoverFixture, AnOutsideClickClosesItAndStillActsOnWhatLiesUnder) {
  Popover* pop = makePopover(&delegate);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  ASSERT_TRUE(pop->isShown());
  ASSERT_TRUE(pop->window()->isVisible());

  QTest::mouseClick(under, Qt::LeftButton);
  EXPECT_FALSE(pop->isShown());
  EXPECT_FALSE(pop->window()->isVisible());
  EXPECT_EQ(delegate.closed, QList<Popover*>{pop});
  EXPECT_EQ(underClicks, 1);  // the same click pressed the button underneath

  // A click inside a popover never closes it.
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  QTest::mouseClick(pop->contentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(pop->isShown());
}

TEST_F(PopoverFixture, EscapeGivesTheKeyboardBackAndAnOutsidePressDecidesItself) {
  QWidget panel;  // another window of the application, e.g. a floating panel
  panel.setGeometry(700, 50, 200, 150);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QLineEdit* edit = nullptr;
  Popover* pop = makePopover(&delegate, &edit);

  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == pop->window(); }));
  QTest::keyClick(edit, Qt::Key_Escape);
  ASSERT_FALSE(pop->isShown());
  EXPECT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == window.get(); }));

  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == pop->window(); }));
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_FALSE(pop->isShown());
  QTest::qWait(50);  // a while in which the main window may not take the keyboard back
  EXPECT_NE(QApplication::activeWindow(), window.get()) << "the main window took the keyboard back";
}

// The keyboard goes back where it was before the popover opened (the grid of
// the main window), so the next keys act there and not on the buttons below.
TEST_F(PopoverFixture, ClosingGivesTheKeyboardBackToTheWidgetThatHadIt) {
  QLineEdit* edit = nullptr;
  Popover* pop = makePopover(&delegate, &edit);
  for (const bool byCode : {false, true}) {
    SCOPED_TRACE(byCode ? "performClose" : "Escape");
    window->activateWindow();
    under->setFocus();
    ASSERT_TRUE(uitest::waitFor([&] { return under->hasFocus(); }));
    pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
    ASSERT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == pop->window(); }));
    anchorA->setFocus();  // what a click on a focusable anchor does meanwhile
    if (byCode)
      pop->performClose();
    else
      QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_FALSE(pop->isShown());
    EXPECT_TRUE(uitest::waitFor([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_EQ(window->focusWidget(), under);
  }
}

// A popover anchored near the screen's edge stays on the screen, its arrow
// still at the anchor.
TEST_F(PopoverFixture, StaysOnTheScreenNearItsEdges) {
  const QRect screen = window->screen()->availableGeometry();
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left edge" : "right edge");
    window->move(left ? screen.left() : screen.right() + 1 - window->frameGeometry().width(), screen.top() + 200);
    ASSERT_TRUE(uitest::waitFor([&] { return window->frameGeometry().top() == screen.top() + 200; }));
    Popover* pop = makePopover(&delegate);
    pop->setContentSize(QSize(600, 120));
    pop->showRelativeTo(QRect(), left ? anchorA : anchorB, Popover::Edge::Top);
    const QRect g = pop->window()->frameGeometry();
    EXPECT_GE(g.left(), screen.left());
    EXPECT_LE(g.right(), screen.right());
    EXPECT_LT(g.bottom(), anchorA->mapToGlobal(QPoint(0, 0)).y());
    pop->close();
    delete pop;
  }
}

// A popover that refuses to close is in the middle of something: the press
// that asked goes nowhere (it would start Create under an open editor).
TEST_F(PopoverFixture, AVetoKeepsItOpenAndThePressGoesNowhere) {
  delegate.allowClose = false;
  Popover* pop = makePopover(&delegate);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  QTest::mouseClick(under, Qt::LeftButton);
  QTest::keyClick(pop->window(), Qt::Key_Escape);
  EXPECT_TRUE(pop->isShown());
  EXPECT_EQ(delegate.asked, 2);
  EXPECT_TRUE(delegate.closed.isEmpty());
  EXPECT_EQ(underClicks, 0);
  EXPECT_FALSE(pop->performClose());
  // close() does not ask.
  pop->close();
  EXPECT_FALSE(pop->isShown());
  EXPECT_EQ(delegate.closed.size(), 1);
}

TEST_F(PopoverFixture, EscapeClosesItFromTheFocusedContent) {
  QLineEdit* edit = nullptr;
  Popover* pop = makePopover(&delegate, &edit);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  ASSERT_TRUE(uitest::waitFor([&] { return QApplication::focusWidget() == edit; }))
      << "the content did not get the keyboard";
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(pop->isShown());
  EXPECT_EQ(delegate.closed.size(), 1);
}

TEST_F(PopoverFixture, AnApplicationDefinedPopoverIgnoresOutsideClicksAndEscape) {
  Popover* pop = makePopover(&delegate);
  pop->setBehavior(Popover::Behavior::ApplicationDefined);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  QTest::mouseClick(under, Qt::LeftButton);
  QTest::keyClick(pop->window(), Qt::Key_Escape);
  EXPECT_TRUE(pop->isShown());
  EXPECT_EQ(underClicks, 1);
}

struct AnchorCase {
  const char* name;
  Popover::Edge edge;
  bool fromCode;  // setContentSize, else the content resizes itself
};
void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

class PopoverAnchor : public PopoverFixture, public ::testing::WithParamInterface<AnchorCase> {};

// The side facing the anchor and the centre line stay where they were.
TEST_P(PopoverAnchor, AContentSizeChangeKeepsTheAnchor) {
  const AnchorCase& c = GetParam();
  Popover* pop = makePopover(&delegate);
  pop->showRelativeTo(QRect(), anchorA, c.edge);
  const QRect a(anchorA->mapToGlobal(QPoint(0, 0)), anchorA->size());
  auto facing = [&](const QRect& g) {
    switch (c.edge) {
      case Popover::Edge::Top: return a.top() - g.bottom();
      case Popover::Edge::Bottom: return g.top() - a.bottom();
      case Popover::Edge::Left: return a.left() - g.right();
      case Popover::Edge::Right: return g.left() - a.right();
    }
    return 0;
  };
  auto centreOffset = [&](const QRect& g) {
    const bool vertical = c.edge == Popover::Edge::Top || c.edge == Popover::Edge::Bottom;
    return vertical ? g.center().x() - a.center().x() : g.center().y() - a.center().y();
  };
  const QRect before = pop->window()->geometry();
  const int gap = facing(before);
  EXPECT_GT(gap, 0);
  EXPECT_LE(std::abs(centreOffset(before)), 1);

  if (c.fromCode) {
    pop->setContentSize(QSize(300, 180));
  } else {
    pop->contentWidget()->setFixedSize(300, 180);
  }
  ASSERT_TRUE(uitest::waitFor([&] { return pop->window()->height() > before.height(); }));
  const QRect after = pop->window()->geometry();
  EXPECT_GT(after.width(), before.width());
  EXPECT_EQ(facing(after), gap);
  EXPECT_LE(std::abs(centreOffset(after)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, PopoverAnchor,
    ::testing::Values(AnchorCase{"AboveFromCode", Popover::Edge::Top, true},
                      AnchorCase{"AboveContentResizes", Popover::Edge::Top, false},
                      AnchorCase{"BelowFromCode", Popover::Edge::Bottom, true},
                      AnchorCase{"RightContentResizes", Popover::Edge::Right, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopoverFixture, FollowsItsAnchorWindowWhenItMoves) {
  Popover* pop = makePopover(&delegate);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  const QPoint before = pop->window()->pos();
  window->move(window->pos() + QPoint(30, -20));
  ASSERT_TRUE(uitest::waitFor([&] { return pop->window()->pos() == before + QPoint(30, -20); }))
      << pop->window()->pos().x() << "," << pop->window()->pos().y();
}

TEST_F(PopoverFixture, TwoPopoversOpenedInTurnEachReportTheirOwnCloseOnce) {
  Popover* popA = makePopover(&delegateA);
  Popover* popB = makePopover(&delegateB);
  QObject::connect(anchorA, &QPushButton::clicked,
                   [&] { popA->showRelativeTo(QRect(), anchorA, Popover::Edge::Top); });
  QObject::connect(anchorB, &QPushButton::clicked,
                   [&] { popB->showRelativeTo(QRect(), anchorB, Popover::Edge::Top); });
  int closedSignalsA = 0;
  QObject::connect(popA, &Popover::closed, [&] { ++closedSignalsA; });

  QTest::mouseClick(anchorA, Qt::LeftButton);
  ASSERT_TRUE(popA->isShown());
  QTest::mouseClick(anchorB, Qt::LeftButton);  // closes A, opens B
  EXPECT_FALSE(popA->isShown());
  ASSERT_TRUE(popB->isShown());
  QTest::mouseClick(under, Qt::LeftButton);
  EXPECT_FALSE(popB->isShown());

  EXPECT_EQ(delegateA.closed, QList<Popover*>{popA});
  EXPECT_EQ(delegateB.closed, QList<Popover*>{popB});
  EXPECT_EQ(closedSignalsA, 1);
  EXPECT_EQ(underClicks, 1);
}

TEST_F(PopoverFixture, ADelegateMayDropThePopoverWhenItCloses) {
  struct Dropping : PopoverDelegate {
    void popoverDidClose(Popover* p) override { p->deleteLater(); }
  } dropping;
  QPointer<Popover> pop = makePopover(nullptr);
  pop->setDelegate(&dropping);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  QTest::mouseClick(under, Qt::LeftButton);
  uitest::settle();
  EXPECT_TRUE(pop.isNull());
  EXPECT_EQ(underClicks, 1);
  QTest::mouseClick(under, Qt::LeftButton);  // no filter of a dead popover left behind
  EXPECT_EQ(underClicks, 2);
}

TEST_F(PopoverFixture, ItsTouchBarReplacesTheStripWhileItIsShown) {
  auto* strip = new TouchBarStrip(window.get());
  static_cast<QVBoxLayout*>(window->layout())->addWidget(strip);
  TouchBar mainBar;
  auto* create = new CustomTouchBarItem("Quorvale.test.create");
  create->setView(TouchBarButton::create("Create", {}, {}));
  mainBar.addTemplateItem(create);
  mainBar.setDefaultItemIdentifiers({"Quorvale.test.create"});
  strip->setTouchBar(&mainBar);

  TouchBar popBar;
  auto* done = new CustomTouchBarItem("Quorvale.test.done");
  done->setView(TouchBarButton::create("Done", {}, {}));
  popBar.addTemplateItem(done);
  popBar.setDefaultItemIdentifiers({"Quorvale.test.done"});

  Popover* pop = makePopover(&delegate);
  pop->setTouchBar(&popBar);
  EXPECT_EQ(strip->shownTouchBar(), &mainBar);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  EXPECT_EQ(strip->shownTouchBar(), &popBar);
  EXPECT_EQ(strip->shownIdentifiers(), QStringList{"Quorvale.test.done"});
  // A press in the strip does not close the popover.
  QTest::mouseClick(strip->controlForIdentifier("Quorvale.test.done"), Qt::LeftButton);
  EXPECT_TRUE(pop->isShown());
  QTest::mouseClick(under, Qt::LeftButton);
  EXPECT_FALSE(pop->isShown());
  EXPECT_EQ(strip->shownTouchBar(), &mainBar);
  EXPECT_EQ(strip->shownIdentifiers(), QStringList{"Quorvale.test.create"});
}

TEST_F(PopoverFixture, VibrantDarkGivesTheContentADarkPalette) {
  Popover* pop = makePopover(nullptr);
  pop->setAppearance(Appearance::VibrantDark);
  pop->showRelativeTo(QRect(), anchorA, Popover::Edge::Top);
  auto* edit = pop->contentWidget()->findChild<QLineEdit*>();
  EXPECT_LT(pop->window()->palette().color(QPalette::Window).lightness(), 80);
  EXPECT_LT(edit->palette().color(QPalette::Base).lightness(), 80);
  EXPECT_GT(edit->palette().color(QPalette::Text).lightness(), 180);
}

}  // namespace
