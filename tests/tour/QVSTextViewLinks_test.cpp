// What a screen reader gets of the About window's credits: one link per
// credit, named by its text, and one focus event naming the link each time
// Tab reaches the next one (or Shift+Tab the one before); the window's icon
// has a name.
#include "tour/QVSTextViewLinks.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>

#include "tests/support/accessible_events.h"
#include "tests/support/event_wait.h"
#include "tour/QVSAboutWindow.h"

namespace {

// The credits' links as the shipped text has them, in reading order.
const QStringList kCreditLinks = {
    QStringLiteral("Qt"),     QStringLiteral("FFmpeg"),  QStringLiteral("libcurl"),
    QStringLiteral("Exiv2"),  QStringLiteral("LibRaw"),  QStringLiteral("libheif"),
    QStringLiteral("OpenCV"), QStringLiteral("JSON for Modern C++"), QStringLiteral("GIO"),
};

// Every node below `iface` of that role, depth first (as a reader walks).
void collect(QAccessibleInterface* iface, QAccessible::Role role, QList<QAccessibleInterface*>& out) {
  if (!iface) return;
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (!child) continue;
    if (child->role() == role) out << child;
    collect(child, role, out);
  }
}

class CreditLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
    QVSAboutWindow::setUrlOpener([this](const QUrl& url) {
      opened << url;
      return true;
    });
    about = QVSAboutWindow::sharedWindow();
    about->showAboutWindow();
    window = about->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testenv::kEventWait));
    window->activateWindow();
    ASSERT_TRUE(testenv::waitUntil([&] { return window->isActiveWindow(); }));
    credits = about->infoDetailView();
    ASSERT_TRUE(credits);
  }
  void TearDown() override {
    if (window) window->close();
    QVSAboutWindow::setUrlOpener({});
  }
  QList<QUrl> opened;
  QVSAboutWindow* about = nullptr;
  QWidget* window = nullptr;
  QTextBrowser* credits = nullptr;
};

TEST_F(CreditLinks, EachLinkIsInTheTreeByNameAndOverItsText) {
  QList<QAccessibleInterface*> links;
  collect(QAccessible::queryAccessibleInterface(credits), QAccessible::Link, links);
  QStringList names;
  for (QAccessibleInterface* link : links) {
    names << link->text(QAccessible::Name);
    EXPECT_TRUE(link->state().focusable) << names.last().toStdString();
    EXPECT_FALSE(link->state().invisible) << names.last().toStdString();
    // It lies over its words in the view (a reader's magnifier goes there).
    const QRect r = link->rect();
    EXPECT_FALSE(r.isEmpty()) << names.last().toStdString();
    const QRect view(credits->viewport()->mapToGlobal(QPoint(0, 0)), credits->viewport()->size());
    EXPECT_TRUE(view.intersects(r)) << names.last().toStdString();
    // Its parent is the credits' own node: the tree holds together upwards.
    QAccessibleInterface* up = link->parent();
    while (up && up->object() != credits) up = up->parent();
    EXPECT_TRUE(up) << names.last().toStdString();
  }
  EXPECT_EQ(names, kCreditLinks);
  // The icon at the top is named, not an unnamed picture.
  auto* icon = window->findChild<QLabel*>(QStringLiteral("applicationIcon"));
  ASSERT_TRUE(icon);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(icon)->text(QAccessible::Name), QStringLiteral("Vimmerly icon"));
}

TEST_F(CreditLinks, TabAndShiftTabTellTheReaderEachLinkOnce) {
  credits->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testenv::waitUntil([&] { return credits->hasFocus(); }));
  QApplication::processEvents();
  struct Pass {
    const char* name;
    Qt::Key key;
    QStringList heard;
  };
  QStringList backwards(kCreditLinks.rbegin() + 1, kCreditLinks.rend());
  const Pass passes[] = {{"Tab", Qt::Key_Tab, kCreditLinks}, {"Shift+Tab", Qt::Key_Backtab, backwards}};
  for (const Pass& pass : passes) {
    SCOPED_TRACE(pass.name);
    testenv::AccessibleEventLog log;
    QStringList heard;
    for (int i = 0; i < pass.heard.size(); ++i) {
      const int before = int(log.of(QAccessible::Focus).size());
      QTest::keyClick(credits, pass.key);
      // One focus event per key, on a link, named by the text Tab selected.
      ASSERT_TRUE(testenv::waitUntil([&] { return log.of(QAccessible::Focus).size() > before; }, 5000))
          << "no focus event after key " << i + 1 << ":\n" << log.transcript().toStdString();
      QApplication::processEvents();
      const QList<testenv::AccessibleEventRecord> focus = log.of(QAccessible::Focus);
      ASSERT_EQ(focus.size(), before + 1) << log.transcript().toStdString();
      const testenv::AccessibleEventRecord& event = focus.last();
      EXPECT_EQ(event.role, QAccessible::Link) << log.transcript().toStdString();
      EXPECT_TRUE(event.focused) << event.name.toStdString();
      EXPECT_EQ(event.name, credits->textCursor().selectedText().remove(QChar(0x2060)));
      heard << event.name;
    }
    EXPECT_EQ(heard, pass.heard);
    EXPECT_TRUE(credits->hasFocus());
    // Nothing else a reader hears as a change of name on the way.
    EXPECT_TRUE(log.of(QAccessible::NameChanged).isEmpty()) << log.transcript().toStdString();
  }
}

TEST_F(CreditLinks, AReadersPressOpensTheLink) {
  QList<QAccessibleInterface*> links;
  collect(QAccessible::queryAccessibleInterface(credits), QAccessible::Link, links);
  ASSERT_EQ(links.size(), kCreditLinks.size());
  QAccessibleActionInterface* actions = links.first()->actionInterface();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://www.qt.io/")));
}

}  // namespace
