// Alerts show their whole texts: a file name too long for a line (a run of
// characters with no space in it) wraps inside itself, every character is
// drawn inside the text area or can be scrolled to, the alert stays within
// the screen, and the texts read back as given. Plain message boxes do the
// same once installWholeAlertTexts() ran; rich-text boxes keep their labels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include "platform/ui/alert.h"
#include "tests/platform/ui/ui_test_util.h"

using platform::ui::Alert;
using platform::ui::AlertTextView;

namespace {

// A file name of n characters with no break opportunity in it.
QString longName(int n) {
  QString name;
  for (int i = 0; i < n; ++i) name += QChar(u'a' + i % 26);
  return name;
}

const QString kName250 = longName(250);
const QString kCopyFailed = QStringLiteral("“/tmp/trip photos/%1.vimmerly/Resources/photo 4/photo4.jpg” could not be "
                                           "copied to “/media/small disk/%1.vimmerly”: there is no space left on the disk.")
                                .arg(kName250);

QString manyLines() {
  QStringList lines;
  for (int i = 0; i < 30; ++i) lines << QStringLiteral("/tmp/%1-%2.jpg").arg(kName250).arg(i);
  return lines.join(QLatin1Char('\n'));
}

struct TextCase {
  const char* name;
  QString message;
  QString informative;
  bool scrolls;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Every character of both texts lies on a line within the laid-out body, the
// body is reachable through the view (all of it, or by scrolling), the view
// lies inside the box and the box fits the screen.
void expectWholeTextShown(QMessageBox* box, const QString& message, const QString& informative, bool scrolls) {
  auto* view = box->findChild<AlertTextView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  EXPECT_EQ(view->text(AlertTextView::Message), message);
  EXPECT_EQ(view->text(AlertTextView::Informative), informative);
  // Read back as given: no break marks, nothing cut.
  EXPECT_EQ(box->text(), message);
  EXPECT_EQ(box->informativeText(), informative);

  const QRect available = box->screen()->availableGeometry();
  EXPECT_LE(box->width(), available.width());
  EXPECT_LE(box->height(), available.height());
  QWidget* viewport = view->viewport();
  const QRect shown(viewport->mapTo(box, QPoint(0, 0)), viewport->size());
  EXPECT_TRUE(box->rect().contains(shown)) << "text area outside the alert";

  QWidget* body = view->widget();
  EXPECT_LE(body->width(), viewport->width());
  EXPECT_EQ(view->scrolls(), scrolls);
  const int scrollRange = view->verticalScrollBar()->maximum();
  EXPECT_LE(body->height(), viewport->height() + scrollRange) << "text below what can be scrolled to";
  if (!scrolls) EXPECT_LE(body->height(), viewport->height());

  const QRectF bodyRect(QPointF(0, 0), QSizeF(body->size()));
  for (auto part : {AlertTextView::Message, AlertTextView::Informative}) {
    const QString text = part == AlertTextView::Message ? message : informative;
    int outside = 0, first = -1;
    QRectF firstRect;
    for (int i = 0; i < text.size(); ++i) {
      if (text[i] == QLatin1Char('\n')) continue;
      const QRectF r = view->characterRect(part, i);
      const bool inside = r.width() > 0 && r.left() >= -0.5 && r.right() <= bodyRect.right() + 0.5 &&
                          r.top() >= -0.5 && r.bottom() <= bodyRect.bottom() + 0.5;
      if (inside) continue;
      if (first < 0) first = i, firstRect = r;
      ++outside;
    }
    EXPECT_EQ(outside, 0) << "part " << part << ": first at " << first << " (" << firstRect.x() << ","
                          << firstRect.y() << " " << firstRect.width() << "x" << firstRect.height() << ") in a body of "
                          << body->width() << "x" << body->height();
  }

  // Scrolled to the end, the last character is inside the text area.
  if (!informative.isEmpty()) {
    view->verticalScrollBar()->setValue(scrollRange);
    const QRectF last = view->characterRect(AlertTextView::Informative, int(informative.size()) - 1)
                            .translated(body->pos());
    EXPECT_TRUE(QRectF(viewport->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(last));
  }
}

class AlertWholeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AlertWholeText, EveryCharacterIsShownAndTheAlertFitsTheScreen) {
  const TextCase& c = GetParam();
  QWidget window;
  window.resize(600, 400);
  window.show();
  QPointer<Alert> alert = Alert::alertWithStyle(Alert::Style::Warning, c.message, "OK", QString(), QString(),
                                                c.informative);
  alert->beginSheetModalForWindow(&window, [](const QString&, int) {});
  ASSERT_TRUE(uitest::waitFor([&] { return alert && alert->isVisible(); }));
  uitest::settle();
  expectWholeTextShown(alert, c.message, c.informative, c.scrolls);
  EXPECT_EQ(alert->messageText(), c.message);
  alert->endSheet(Alert::kFirstButtonResponse);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AlertWholeText,
    ::testing::Values(
        TextCase{"LongFileNameInAPath", "The project could not be saved.", kCopyFailed, false},
        TextCase{"LongNameInTheMessage",
                 QStringLiteral("Do you want to save the changes made to “%1”?").arg(longName(240)),
                 "Your changes will be lost if you don't save them.", false},
        TextCase{"LongNameWithAccents", "The photo could not be read.",
                 QStringLiteral("/tmp/%1.jpg").arg(QString(200, QChar(0x00E9))), false},
        TextCase{"TallerThanTheScreenScrolls", "Some photos could not be imported.", manyLines(), true},
        TextCase{"ShortTextsAsBefore", "The movie is ready.", "It is in your Movies folder.", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The alerts the application makes itself from QMessageBox, once installed.
TEST(AlertWholeTextInstalled, PlainMessageBoxesShowTheirWholeTextsRichTextBoxesKeepTheirLabels) {
  platform::ui::installWholeAlertTexts();
  QWidget window;
  window.resize(600, 400);
  window.show();

  QPointer<QMessageBox> box = new QMessageBox(&window);
  box->setIcon(QMessageBox::Warning);
  box->setText("The project could not be saved.");
  box->setInformativeText(kCopyFailed);
  box->setStandardButtons(QMessageBox::Ok);
  box->setWindowModality(Qt::WindowModal);
  box->open();
  ASSERT_TRUE(uitest::waitFor([&] { return box->isVisible(); }));
  uitest::settle();
  expectWholeTextShown(box, "The project could not be saved.", kCopyFailed, false);
  box->done(0);
  delete box;

  QMessageBox rich(&window);
  rich.setTextFormat(Qt::RichText);
  rich.setText("<b>Linked</b> <a href=\"https://127.0.0.1/\">help</a>");
  rich.open();
  ASSERT_TRUE(uitest::waitFor([&] { return rich.isVisible(); }));
  EXPECT_EQ(rich.findChild<AlertTextView*>(), nullptr);
  auto* label = rich.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  rich.done(0);
}

// An alert whose text changes while it is shown shows the new text whole.
TEST(AlertWholeTextChanged, ATextSetWhileShownIsShownWhole) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QPointer<Alert> alert =
      Alert::alertWithStyle(Alert::Style::Warning, "Saving…", "OK", QString(), QString(), "Please wait.");
  alert->beginSheetModalForWindow(&window, [](const QString&, int) {});
  ASSERT_TRUE(uitest::waitFor([&] { return alert && alert->isVisible(); }));
  alert->setMessageText("The project could not be saved.");
  alert->setInformativeText(kCopyFailed);
  uitest::settle();
  expectWholeTextShown(alert, "The project could not be saved.", kCopyFailed, false);
  alert->endSheet(Alert::kFirstButtonResponse);
}

}  // namespace
