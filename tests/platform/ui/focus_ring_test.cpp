// The focus mark: with the keyboard in use, every kind of control shows a
// mark around it that stands out at 3:1 or more from what was there before,
// in a dark and in a light window, also a button drawn by a style sheet
// (which the style gives no mark); a mouse press takes the mark away.
#include "platform/ui/focus_ring.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/accessory_strip.h"
#include "platform/ui/appearance.h"
#include "platform/ui/segmented_control.h"
#include "tests/platform/ui/focus_mark_measure.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::AccessoryStrip;

namespace {


struct Look {
  const char* name;
  bool dark;
};

class FocusRingTest : public ::testing::TestWithParam<Look> {};

TEST_P(FocusRingTest, EveryControlShowsAMarkThatStandsOut) {
  platform::ui::installFocusRing();
  QWidget window;
  if (GetParam().dark) {
    platform::ui::applyAppearance(&window, platform::ui::Appearance::VibrantDark);
  } else {
    QPalette light = window.palette();
    light.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
    window.setPalette(light);
    window.setAutoFillBackground(true);
  }
  auto* column = new QVBoxLayout(&window);
  auto* row = new QHBoxLayout;
  auto* styled = new QPushButton("Create", &window);
  // The main window's buttons: a style sheet, and so no mark of the style's.
  styled->setStyleSheet(GetParam().dark ? "background: #3a3d40; color: #e8e8e8; border-radius: 5px; padding: 5px 14px;"
                                        : "background: #2f7de1; color: white; border-radius: 5px; padding: 5px 14px;");
  auto* plain = new QPushButton("Settings", &window);
  auto* tool = new QToolButton(&window);
  tool->setText("Stop");
  tool->setAutoRaise(true);
  tool->setFocusPolicy(Qt::StrongFocus);
  auto* check = new QCheckBox("Loop", &window);
  row->addWidget(styled);
  row->addWidget(plain);
  row->addWidget(tool);
  row->addWidget(check);
  column->addLayout(row);
  auto* segments = new platform::ui::SegmentedControl(&window);
  for (const char* s : {"Auto", "720p", "480p"}) segments->addSegment(s);
  segments->setSelectedSegment(1);
  column->addWidget(segments);
  auto* slider = new QSlider(Qt::Horizontal, &window);
  auto* spin = new QSpinBox(&window);
  auto* edit = new QLineEdit(&window);
  column->addWidget(slider);
  column->addWidget(spin);
  column->addWidget(edit);
  auto* list = new QListWidget(&window);
  list->addItems({"one", "two"});
  column->addWidget(list);
  window.resize(420, 360);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(uitest::waitFor([&] { return window.isActiveWindow(); }));

  const QList<QWidget*> controls{styled, plain, tool, check, segments->button(1), slider, spin, edit, list};
  for (QWidget* c : controls) c->clearFocus();
  uitest::settle();
  const QImage before = window.grab().toImage();
  // The keyboard in use: a key press, then the focus moves by Tab.
  QTest::keyClick(&window, Qt::Key_Tab);
  for (QWidget* c : controls) {
    c->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(uitest::waitFor([&] { return platform::ui::focusRingTarget() != nullptr; }));
    uitest::settle();
    const QImage after = window.grab().toImage();
    // The spin box shows the ring around itself, not around its inner field.
    QWidget* marked = c == spin ? static_cast<QWidget*>(spin) : c;
    EXPECT_EQ(platform::ui::focusRingTarget(), marked) << c->metaObject()->className();
    EXPECT_GE(focusmark::markedShare(marked, before, after), 0.9)
        << GetParam().name << ": " << c->metaObject()->className() << " " << c->objectName().toStdString();
  }

  // A mouse press: the ring goes.
  QTest::mouseClick(plain, Qt::LeftButton);
  ASSERT_TRUE(uitest::waitFor([&] { return platform::ui::focusRingTarget() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Looks, FocusRingTest, ::testing::Values(Look{"dark", true}, Look{"light", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that paints its own colour (a purple About window) under a
// plain widget that paints nothing, whose own palette would say light grey:
// the ring stands out against what shows, the purple.
class PaintedWindow : public QWidget {
 public:
  PaintedWindow() : QWidget(nullptr, Qt::Window) {}
  QColor color{91, 54, 114};

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color);
  }
};

TEST(FocusRing, StandsOutAgainstWhatShowsNotAgainstThePaletteOfAWidgetThatPaintsNothing) {
  platform::ui::installFocusRing();
  PaintedWindow window;
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  pal.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
  pal.setColor(QPalette::ButtonText, Qt::white);
  window.setPalette(pal);
  auto* outer = new QVBoxLayout(&window);
  auto* body = new QWidget(&window);  // paints nothing
  outer->addWidget(body);
  auto* row = new QHBoxLayout(body);
  auto* mail = new QPushButton("Mail", body);
  auto* web = new QPushButton("Website", body);
  // Flat, as on a coloured window: the mark is all that shows the keyboard.
  for (QPushButton* b : {mail, web}) b->setFlat(true), row->addWidget(b);
  window.resize(320, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(uitest::waitFor([&] { return window.isActiveWindow(); }));
  mail->clearFocus();
  web->clearFocus();
  uitest::settle();
  const QImage before = window.grab().toImage();
  QTest::keyClick(&window, Qt::Key_Tab);
  for (QPushButton* b : {mail, web}) {
    b->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(uitest::waitFor([&] { return platform::ui::focusRingTarget() == b; }));
    uitest::settle();
    EXPECT_GE(focusmark::markedShare(b, before, window.grab().toImage()), 0.9) << b->text().toStdString();
  }
}

TEST(FocusRingColor, StandsOutAtThreeToOneOrMore) {
  const QColor blue(0x2f, 0x7c, 0xf6);
  struct Case {
    QColor covered;
    bool preferred;  // the highlight colour is enough
  } cases[] = {
      {QColor(0x1f, 0x1f, 0x21), true},   // the dark strip (4.2:1)
      {Qt::white, true},                  // a light window (3.9:1)
      {QColor(0x3a, 0x3d, 0x40), false},  // a grey button (2.8:1)
      {QColor(0x2f, 0x7d, 0xe1), false},  // the blue Create: never blue on blue
  };
  for (const Case& c : cases) {
    const QColor got = platform::ui::focusRingColor({c.covered}, blue);
    EXPECT_EQ(got == blue, c.preferred) << c.covered.name().toStdString();
    EXPECT_GE(AccessoryStrip::contrastRatio(got, c.covered), 3.0) << c.covered.name().toStdString();
  }
  // Mixed surroundings: a colour that stands out against all of them.
  QList<QColor> mixed;
  for (int i = 0; i < 50; ++i) mixed << QColor(0x2b, 0x2b, 0x2e) << QColor(0x45, 0x45, 0x4a);
  const QColor got = platform::ui::focusRingColor(mixed, blue);
  for (const QColor& bg : mixed) EXPECT_GE(AccessoryStrip::contrastRatio(got, bg), 3.0);
}

}  // namespace
