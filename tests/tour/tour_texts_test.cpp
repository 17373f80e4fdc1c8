// The tour says what the program does: the commands and settings it speaks
// of are the program's own, by their titles, and nothing moves over a photo
// (each one is a still picture in the movie).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/strings/localized_strings.h"

namespace {

QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
// A menu title as shown: without its mnemonic mark.
QString shown(const char* key) { return text(key).remove(QLatin1Char('&')); }

TEST(TourTexts, NameTheCommandsAndSettingsByTheirTitles) {
  // Sorting: the Photos menu's own commands.
  const QString sorting = text("TourPage2Detail3");
  EXPECT_TRUE(sorting.contains(shown("MenuPhotos") + QStringLiteral(" menu"))) << sorting.toStdString();
  for (const char* command : {"MenuItemSortByDate", "MenuItemSortByTitle", "MenuItemSortByColor"}) {
    const QString by = shown(command).remove(QStringLiteral("Sort by ")).toLower();
    EXPECT_TRUE(sorting.contains(by)) << sorting.toStdString() << " lacks " << by.toStdString();
  }
  // The movie's length follows the music only with the setting that says so.
  const QString length = text("TourPage2Detail4");
  EXPECT_TRUE(length.contains(text("videoSettingsBasedOnSoundtrack"))) << length.toStdString();
  // Faces stay in view through the border setting.
  const QString faces = text("TourPage3Detail2");
  EXPECT_TRUE(faces.contains(text("videoSettingsReduceBorders").section(QStringLiteral(" ("), 0, 0)))
      << faces.toStdString();
}

TEST(TourTexts, NoCameraMovesOverAPhoto) {
  const QRegularExpression motion(QStringLiteral("\\b(camera|glides?|pans?|zooms? (in|into|over))\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
  for (const char* key : {"TourPage1Header", "TourPage1Footer", "TourPage1More", "TourPage2Header", "TourPage2Line1",
                          "TourPage2Line2", "TourPage2Line3", "TourPage2Detail1", "TourPage2Detail2",
                          "TourPage2Detail3", "TourPage2Detail4", "TourPage3Header", "TourPage3Detail1",
                          "TourPage3Detail2", "TourPage3Detail3", "TourPage4Tag"}) {
    SCOPED_TRACE(key);
    ASSERT_NE(text(key), QString::fromLatin1(key)) << "no text";
    EXPECT_FALSE(motion.match(text(key)).hasMatch()) << text(key).toStdString();
  }
}

}  // namespace
