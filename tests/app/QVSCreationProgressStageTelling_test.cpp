// What a reader on Stop is told of a creation run's stages: each stage once,
// in order, however short. The bus carries only that Stop's description
// changed; a reader reads it when it gets to the change. So a stage told
// with a reader on Stop stays its description until it was read, and the
// next is told then; the run's end keeps the accessory until the stages
// left were heard. With nobody there the latest is told at once.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <initializer_list>

#include "app/QVSCreationProgressTitlebarAccessoryViewController.h"
#include "tests/app/app_waits.h"

namespace {

using Accessory = QVSCreationProgressTitlebarAccessoryViewController;

QString described(QToolButton* stop) { return stop->accessibleDescription(); }

// As a reader reads it: through the bus's interface of Stop.
QString readAsAReader(QToolButton* stop) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(stop);
  return iface ? iface->text(QAccessible::Description) : QString();
}

// The stages reported one after the other, as a run reports them.
void report(Accessory& accessory, std::initializer_list<const char*> stages) {
  for (const char* stage : stages) accessory.updateWithTitle(QString::fromUtf8(stage), QPixmap(), true, 1, 2, 10);
}

// An accessory in a shown, active window, with the keyboard on Stop; with
// a reader, Stop read as the keyboard came to it.
struct OnStop {
  QWidget window;
  Accessory* accessory = new Accessory(&window);
  explicit OnStop(bool reader = true) {
    window.resize(400, 60);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(apptest::waitUntil([&] { return window.isActiveWindow(); }));
    accessory->cancelButton()->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(apptest::waitUntil([&] { return accessory->cancelButton()->hasFocus(); }));
    if (reader) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(accessory->cancelButton());
      if (iface) iface->text(QAccessible::Description);
      QApplication::processEvents();
    }
  }
};

TEST(CreationProgressStages, EachStageIsHeldUntilAReaderReadItThenTheNextIsTold) {
  OnStop on;
  QToolButton* stop = on.accessory->cancelButton();
  report(*on.accessory, {"Measuring"});
  // Three more stages come and go before the reader gets to the first.
  report(*on.accessory, {"Rendering", "Rendering", "Writing", "Finishing"});
  QApplication::processEvents();
  EXPECT_EQ(described(stop), "Measuring");
  QStringList heard;
  for (int i = 0; i < 4; ++i) {
    const QString read = readAsAReader(stop);
    heard << read;
    if (i < 3) EXPECT_TRUE(apptest::waitUntil([&] { return described(stop) != read; })) << "after " << read.toStdString();
  }
  EXPECT_EQ(heard, (QStringList{"Measuring", "Rendering", "Writing", "Finishing"}));
  // The last one stays.
  QApplication::processEvents();
  EXPECT_EQ(described(stop), "Finishing");
}

TEST(CreationProgressStages, StopLeftWithStagesUnreadTellsTheLatest) {
  OnStop on;
  QToolButton* stop = on.accessory->cancelButton();
  report(*on.accessory, {"Measuring", "Rendering", "Writing"});
  EXPECT_EQ(described(stop), "Measuring");
  // The keyboard goes elsewhere: nobody hears the stages between.
  auto* other = new QToolButton(&on.window);
  other->show();
  other->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(apptest::waitUntil([&] { return described(stop) == "Writing"; })) << described(stop).toStdString();
  report(*on.accessory, {"Finishing"});
  EXPECT_EQ(described(stop), "Finishing");
}

TEST(CreationProgressStages, AtTheRunsEndTheStagesLeftAreStillToldEachUntilRead) {
  OnStop on;
  QPointer<Accessory> accessory(on.accessory);
  QToolButton* stop = accessory->cancelButton();
  report(*accessory, {"Measuring", "Rendering", "Writing"});
  // The run ends as its controller ends it: the accessory closed down,
  // taken away and let go.
  accessory->closeDown();
  accessory->hide();
  accessory->deleteLater();
  QStringList heard;
  for (const char* stage : {"Measuring", "Rendering", "Writing"}) {
    EXPECT_TRUE(apptest::waitUntil([&] { return accessory && described(stop) == stage; })) << stage;
    if (!accessory) break;
    heard << readAsAReader(stop);
  }
  EXPECT_EQ(heard, (QStringList{"Measuring", "Rendering", "Writing"}));
  // All heard: it goes.
  EXPECT_TRUE(apptest::waitUntil([&] { return accessory.isNull(); }));
}

TEST(CreationProgressStages, WithoutAReaderTheLatestIsToldAtOnce) {
  OnStop on(false);
  QToolButton* stop = on.accessory->cancelButton();
  report(*on.accessory, {"Measuring", "Rendering"});
  EXPECT_EQ(described(stop), "Rendering");
}

TEST(CreationProgressStages, StopIsAPushButtonWhosePressAsksWhetherToStop) {
  OnStop on;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(on.accessory->cancelButton());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Button);
  ASSERT_NE(iface->actionInterface(), nullptr);
  ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(apptest::waitUntil([&] { return on.accessory->pop() != nullptr; }));
}

}  // namespace
