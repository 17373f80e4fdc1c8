// Alerts: buttons in the order default, alternate, other with absent ones
// skipped; responses 1000 + position; the key handed back, never the shown
// text; Escape answers the cancel button; one answer per sheet.
#include "platform/ui/alert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QSet>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <tuple>

#include "platform/log/log.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::Alert;

namespace {

struct Answer {
  QString key;
  int response = 0;
};

struct ButtonsCase {
  const char* name;
  QString defaultButton, alternateButton, otherButton;
  QStringList expectedKeys;
  int click;  // index of the button clicked
  QString expectedKey;
  int expectedResponse;
};

void PrintTo(const ButtonsCase& c, std::ostream* os) { *os << c.name; }

class AlertButtons : public ::testing::TestWithParam<ButtonsCase> {};

TEST_P(AlertButtons, ClickedButtonAnswersItsKeyAndResponse) {
  const ButtonsCase& c = GetParam();
  QWidget window;
  window.resize(400, 300);
  window.show();
  QPointer<Alert> alert = Alert::alertWithStyle(Alert::Style::Warning, "Message", c.defaultButton,
                                                c.alternateButton, c.otherButton, "Info");
  ASSERT_EQ(alert->buttonCount(), c.expectedKeys.size());
  for (int i = 0; i < c.expectedKeys.size(); ++i) EXPECT_EQ(alert->buttonKey(i), c.expectedKeys[i]);

  std::vector<Answer> answers;
  alert->beginSheetModalForWindow(&window, [&answers](const QString& key, int response) {
    answers.push_back({key, response});
  });
  EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
  EXPECT_EQ(alert->parentWidget(), &window);
  ASSERT_TRUE(alert->isVisible());

  QTest::mouseClick(alert->buttonAt(c.click), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].key, c.expectedKey);
  EXPECT_EQ(answers[0].response, c.expectedResponse);
  // The sheet is gone and the alert deletes itself.
  ASSERT_TRUE(uitest::waitFor([&] { return alert.isNull(); }));
  EXPECT_EQ(answers.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Factory, AlertButtons,
    ::testing::Values(
        ButtonsCase{"NoAlternateMakesOtherTheSecond", "A", QString(), "C", {"A", "C"}, 1, "C", 1001},
        ButtonsCase{"ThreeButtonsThird", "A", "B", "C", {"A", "B", "C"}, 2, "C", 1002},
        ButtonsCase{"ThreeButtonsSecond", "A", "B", "C", {"A", "B", "C"}, 1, "B", 1001},
        ButtonsCase{"DefaultOnly", "OK", QString(), QString(), {"OK"}, 0, "OK", 1000},
        ButtonsCase{"AmpersandIsShownNotAMnemonic", "Save & Close", QString(), QString(),
                    {"Save & Close"}, 0, "Save & Close", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Alert, NullTextsAreEmptyAndTitlesAreShownAsGiven) {
  std::unique_ptr<Alert> alert(Alert::alertWithStyle(Alert::Style::Informational, QString(), "Save & Close",
                                                     QString(), QString(), QString()));
  EXPECT_TRUE(alert->messageText().isEmpty());
  EXPECT_TRUE(alert->informativeText().isEmpty());
  EXPECT_EQ(alert->buttonAt(0)->text(), "Save && Close");  // a literal '&'
  EXPECT_EQ(alert->defaultButton(), alert->buttonAt(0));
}

TEST(Alert, AnAcceleratorAddedToATitleChangesNoAnswer) {
  QWidget window;
  window.show();
  auto* alert = Alert::alertWithStyle(Alert::Style::Warning, "m", "A", QString(), "C", QString());
  std::vector<Answer> answers;
  alert->beginSheetModalForWindow(&window, [&answers](const QString& key, int response) {
    answers.push_back({key, response});
  });
  // What a desktop theme does to displayed titles.
  alert->buttonAt(0)->setText("&A");
  alert->buttonAt(1)->setText("&C");
  QTest::mouseClick(alert->buttonAt(1), Qt::LeftButton);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].key, "C");
  EXPECT_EQ(answers[0].response, 1001);
}

struct EscapeCase {
  const char* name;
  QString defaultButton, alternateButton, otherButton;
  int cancelIndex;  // -2: leave to the alert
  bool answers;
  QString key;
  int response;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class AlertEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(AlertEscape, EscapeAnswersTheCancelButtonOnce) {
  const EscapeCase& c = GetParam();
  QWidget window;
  window.show();
  QPointer<Alert> alert =
      Alert::alertWithStyle(Alert::Style::Warning, "m", c.defaultButton, c.alternateButton, c.otherButton, "");
  if (c.cancelIndex != -2) alert->setCancelButtonIndex(c.cancelIndex);
  int calls = 0;
  Answer answer;
  alert->beginSheetModalForWindow(&window, [&](const QString& key, int response) {
    ++calls;
    answer = {key, response};
  });
  QTest::keyClick(alert.data(), Qt::Key_Escape);
  if (!c.answers) {
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    QTest::mouseClick(alert->buttonAt(0), Qt::LeftButton);  // still answers normally
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer.response, 1000);
    return;
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer.key, c.key);
  EXPECT_EQ(answer.response, c.response);
  // Nothing afterwards answers again: a second Escape, a forced end.
  if (alert) {
    QTest::keyClick(alert.data(), Qt::Key_Escape);
    alert->endSheet(Alert::kAbortResponse);
  }
  uitest::settle();
  EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AlertEscape,
    ::testing::Values(EscapeCase{"CancelByKey", "Save", "Cancel", "Don't Save", -2, true, "Cancel", 1001},
                      EscapeCase{"CancelChosen", "Delete", QString(), "Keep", 1, true, "Keep", 1001},
                      EscapeCase{"CancelChosenWhateverItsTitle", "Create Anyway", "Abbrechen", "Edit Soundtrack", 1,
                                 true, "Abbrechen", 1001},
                      EscapeCase{"OneButtonIsTheWayOut", "OK", QString(), QString(), -2, true, "OK", 1000},
                      EscapeCase{"NoCancelButton", "Add Photos", "Settings", QString(), -2, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's close button (a close request from the window manager, or
// Ctrl+W) answers like Escape: the cancel button, once.
TEST(Alert, CloseRequestAnswersTheCancelButton) {
  QWidget window;
  window.show();
  QPointer<Alert> alert = Alert::alertWithStyle(Alert::Style::Warning, "m", "Create Without Sound", "Cancel",
                                                "Add Soundtrack", "");
  alert->setCancelButtonIndex(1);
  EXPECT_EQ(alert->cancelButtonIndex(), 1);
  std::vector<Answer> answers;
  alert->beginSheetModalForWindow(&window, [&](const QString& key, int response) { answers.push_back({key, response}); });
  alert->close();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].key, "Cancel");
  EXPECT_EQ(answers[0].response, 1001);
  EXPECT_TRUE(uitest::waitFor([&] { return alert.isNull(); }));
}

// Tab and Shift+Tab each reach every button and the check box of an alert, in
// a loop, whichever control the keyboard starts on, in each desktop's order of
// dialog buttons: the default button too, which the button box's own focus
// chain left out where it is not the first button on the screen (GNOME's
// order, that of Qt's GTK 3 theme: Tab went between the other two only).
struct TabCase {
  const char* name;
  QString defaultButton, alternateButton, otherButton;
  bool checkBox;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

// The desktop's order of dialog buttons, whatever the platform theme says.
class ButtonOrderStyle : public QProxyStyle {
 public:
  explicit ButtonOrderStyle(QDialogButtonBox::ButtonLayout order)
      : QProxyStyle(QStringLiteral("Fusion")), order_(order) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DialogButtonLayout) return order_;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

 private:
  QDialogButtonBox::ButtonLayout order_;
};

std::string orderName(QDialogButtonBox::ButtonLayout order) {
  switch (order) {
    case QDialogButtonBox::WinLayout: return "Windows";
    case QDialogButtonBox::MacLayout: return "Mac";
    case QDialogButtonBox::KdeLayout: return "Kde";
    case QDialogButtonBox::GnomeLayout: return "Gnome";
    default: return "Other";
  }
}

// Tab (or Shift+Tab), pressed from each control of `all` in turn twice as
// often as there are controls, reaches each of them and never leaves `box`;
// only the control reached counts as having the keyboard.
void expectTabReachesEveryControl(QWidget* box, const QList<QWidget*>& all) {
  const auto name = [](QWidget* w) { return qobject_cast<QAbstractButton*>(w)->text().remove('&'); };
  for (QWidget* start : all) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(QStringLiteral("%1 from %2").arg(forward ? "Tab" : "Shift+Tab", name(start)).toStdString());
      start->setFocus(Qt::OtherFocusReason);
      ASSERT_EQ(QApplication::focusWidget(), start);
      QSet<QWidget*> reached;
      QStringList path;
      for (qsizetype press = 0; press < 2 * all.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        ASSERT_EQ(now->window(), box) << "the keyboard left the alert";
        reached << now;
        path << name(now);
        // What a screen reader is told has the keyboard: that control alone
        // (a widget whose focus proxy has the keyboard counts as having it).
        QStringList alsoFocused;
        for (QWidget* w : box->findChildren<QWidget*>())
          if (w != now && w->hasFocus()) alsoFocused << w->metaObject()->className();
        EXPECT_TRUE(alsoFocused.isEmpty()) << name(now).toStdString() << " and " << alsoFocused.join(", ").toStdString();
      }
      EXPECT_EQ(reached, QSet<QWidget*>(all.begin(), all.end())) << path.join(" > ").toStdString();
    }
  }
}

class AlertTab : public ::testing::TestWithParam<std::tuple<TabCase, QDialogButtonBox::ButtonLayout>> {};

TEST_P(AlertTab, TabAndShiftTabReachEveryButtonAndTheCheckBox) {
  const auto& [c, order] = GetParam();
  QWidget window;
  window.resize(600, 400);
  window.show();
  // From the start, as a desktop's style is (the order the buttons are added
  // in makes the focus chain).
  QApplication::setStyle(new ButtonOrderStyle(order));
  QPointer<Alert> alert =
      Alert::alertWithStyle(Alert::Style::Warning, "Message", c.defaultButton, c.alternateButton, c.otherButton, "Info");
  if (c.checkBox) alert->setCheckBox(new QCheckBox("Do not show this message again"));
  alert->beginSheetModalForWindow(&window, [](const QString&, int) {});
  alert->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(alert.data()));
  QList<QWidget*> all;
  for (int i = 0; i < alert->buttonCount(); ++i) all << alert->buttonAt(i);
  if (c.checkBox) all << alert->checkBox();
  expectTabReachesEveryControl(alert, all);
  alert->endSheet(Alert::kAbortResponse);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AlertTab,
    ::testing::Combine(
        ::testing::Values(TabCase{"Quit", "Save…", "Cancel", "Don't Save", false},
                          TabCase{"ShortMovie", "Add Photos…", "Settings…", "Cancel", false},
                          TabCase{"NoSoundtrack", "Create Without Sound", "Cancel", "Add Soundtrack…", true},
                          TabCase{"TwoButtons", "OK", QString(), "Cancel", false},
                          TabCase{"OneButtonAndACheckBox", "OK", QString(), QString(), true}),
        ::testing::Values(QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                          QDialogButtonBox::GnomeLayout)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "In" + orderName(std::get<1>(info.param)); });

// The application's other message boxes (the quit alert is one: Save…, Don't
// Save, Cancel by role) get the same once installWholeAlertTexts() ran.
class MessageBoxTab : public ::testing::TestWithParam<QDialogButtonBox::ButtonLayout> {};

TEST_P(MessageBoxTab, TabAndShiftTabReachEveryButtonOfAPlainMessageBox) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  platform::ui::installWholeAlertTexts();
  QApplication::setStyle(new ButtonOrderStyle(GetParam()));
  QMessageBox box(QMessageBox::Critical, QString(), "Do you want to save the changes?", QMessageBox::NoButton, &window);
  box.setWindowModality(Qt::WindowModal);
  QList<QWidget*> all;
  all << box.addButton("Save…", QMessageBox::AcceptRole) << box.addButton("Don't Save", QMessageBox::DestructiveRole)
      << box.addButton("Cancel", QMessageBox::RejectRole);
  box.setDefaultButton(qobject_cast<QPushButton*>(all.first()));
  box.open();
  box.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
  expectTabReachesEveryControl(&box, all);
  box.reject();
}

INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxTab,
                         ::testing::Values(QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout,
                                           QDialogButtonBox::KdeLayout, QDialogButtonBox::GnomeLayout),
                         [](const auto& info) { return orderName(info.param); });

TEST(Alert, ReturnAnswersTheDefaultButton) {
  QWidget window;
  window.show();
  auto* alert = Alert::alertWithStyle(Alert::Style::Warning, "m", "Save", "Cancel", "Don't Save", "");
  Answer answer;
  int calls = 0;
  alert->beginSheetModalForWindow(&window, [&](const QString& key, int response) {
    ++calls;
    answer = {key, response};
  });
  QTest::keyClick(alert, Qt::Key_Return);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(answer.key, "Save");
  EXPECT_EQ(answer.response, 1000);
}

TEST(Alert, ASheetEndedWithoutAButtonCallsNoKeyCompletionAndLogs) {
  QWidget window;
  window.show();
  auto* alert = Alert::alertWithStyle(Alert::Style::Critical, "m", "A", "B", QString(), "");
  int calls = 0;
  alert->beginSheetModalForWindow(&window, [&](const QString&, int) { ++calls; });
  platform::LogCapture log;
  alert->endSheet(Alert::kAbortResponse);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(log.containsText("index (-2001) beyond bounds (2)")) << log.lines().join('\n').toStdString();
}

TEST(Alert, ResponseOnlySheetHandsBackEveryEnding) {
  QWidget window;
  window.show();
  std::vector<int> responses;
  auto* first = Alert::alertWithStyle(Alert::Style::Warning, "m", "A", "B", QString(), "");
  first->beginSheetModalForWindow(&window, [&](int r) { responses.push_back(r); });
  QTest::mouseClick(first->buttonAt(1), Qt::LeftButton);
  auto* second = Alert::alertWithStyle(Alert::Style::Warning, "m", "A", "B", QString(), "");
  second->beginSheetModalForWindow(&window, [&](int r) { responses.push_back(r); });
  second->endSheet(Alert::kAbortResponse);
  EXPECT_EQ(responses, (std::vector<int>{1001, Alert::kAbortResponse}));
}

TEST(Alert, ACompletionMayBeginTheNextSheetOnTheSameWindow) {
  QWidget window;
  window.show();
  QPointer<Alert> next;
  std::vector<QString> keys;
  auto* first = Alert::alertWithStyle(Alert::Style::Warning, "first", "OK", QString(), QString(), "");
  first->beginSheetModalForWindow(&window, [&](const QString& key, int) {
    keys.push_back(key);
    next = Alert::alertWithStyle(Alert::Style::Warning, "second", "Again", QString(), QString(), "");
    next->beginSheetModalForWindow(&window, [&](const QString& k, int) { keys.push_back(k); });
  });
  QTest::mouseClick(first->buttonAt(0), Qt::LeftButton);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->isVisible());
  QTest::mouseClick(next->buttonAt(0), Qt::LeftButton);
  EXPECT_EQ(keys, (std::vector<QString>{"OK", "Again"}));
}

}  // namespace
