// The About window's credits read well: every link reaches 4.5:1 against the
// window's colour, and no name breaks inside itself ("C++" stays whole) at
// any width the window may have.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>

#include "platform/ui/accessory_strip.h"
#include "tour/QVSAboutWindow.h"

namespace {

// Lays top over below by top's alpha, channel by channel, and returns an opaque colour; a red
// channel of 1.0 at alpha 0.5 over 0.0 gives 0.5.
QColor over(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

// Finds the credits by object name in the shared About window, so it is null if no child carries
// that name.
QTextBrowser* credits() {
  QWidget* window = QVSAboutWindow::sharedWindow()->window();
  return window->findChild<QTextBrowser*>(QStringLiteral("infoDetailView"));
}

TEST(AboutCredits, LinksAreReadable) {
  QTextBrowser* view = credits();
  ASSERT_TRUE(view);
  const QColor background = QVSAboutWindow::sharedWindow()->window()->palette().color(QPalette::Base);
  int links = 0;
  for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // Anchors of only blank text are neither counted nor checked.
      if (!format.isAnchor() || it.fragment().text().trimmed().isEmpty()) continue;
      ++links;
      // The ratio is taken with the link's colour as it shows on the background, so a translucent
      // link is judged by its blend.
      const QColor shown = over(format.foreground().color(), background);
      EXPECT_GE(platform::ui::AccessoryStrip::contrastRatio(shown, background), 4.5)
          << it.fragment().text().toStdString() << " " << shown.name().toStdString();
    }
  // Needing five links keeps the test from passing when no anchors are found.
  EXPECT_GE(links, 5);
}

TEST(AboutCredits, NoNameBreaksInsideItself) {
  QTextBrowser* view = credits();
  ASSERT_TRUE(view);
  // A clone, so changing its width leaves the shown view's layout alone.
  QTextDocument* document = view->document()->clone();
  int checked = 0;
  // 131 widths, from 120 to 640 px in steps of 4.
  for (int width = 120; width <= 640; width += 4) {
    document->setTextWidth(width);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      // "C++", joined or not by invisible word joiners.
      const QRegularExpressionMatch name =
          QRegularExpression(QStringLiteral("C\\x{2060}?\\+\\x{2060}?\\+")).match(block.text());
      if (!name.hasMatch()) continue;
      // end is the last character, not one past it: "C++" starting at 10 gives 10 and 12.
      const int at = int(name.capturedStart()), end = int(name.capturedEnd()) - 1;
      document->documentLayout()->blockBoundingRect(block);  // lays the block out
      QTextLayout* layout = block.layout();
      ASSERT_TRUE(layout && layout->lineCount() > 0);
      ++checked;
      EXPECT_EQ(layout->lineForTextPosition(at).lineNumber(), layout->lineForTextPosition(end).lineNumber())
          << "at " << width << " px";
    }
  }
  // At least one block held the name, or nothing was checked.
  EXPECT_GT(checked, 0);
  delete document;
}

}  // namespace
