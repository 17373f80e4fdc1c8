// The tour's detail pictures: each shows what its caption says, so no two
// are alike (page 3 once repeated page 2's grid), and their windows wear
// this desktop's title bar, drawn by the application's style with the window
// buttons at the right, not three coloured dots at the left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include "platform/strings/localized_strings.h"
#include "tour/QVSSplashSecondViewController.h"
#include "tour/QVSSplashThirdViewController.h"
#include "tour/QVSTourArt.h"

namespace {

using Picture = QVSTourArt::Picture;

const QList<Picture> kAll = {Picture::PhotoGrid,     Picture::PhotoPreview, Picture::SortedGrid,
                             Picture::Soundtrack,    Picture::MovieSettings, Picture::FaceFraming,
                             Picture::FinishedMovie};

// The share of pixels that differ clearly between two pictures of one size.
double difference(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                    std::abs(qAlpha(p) - qAlpha(q));
      if (d > 60) ++differing;
    }
  return double(differing) / (a.width() * a.height());
}

TEST(TourPictures, EveryPictureIsItsOwn) {
  const QSize size(360, 252);
  QList<QImage> images;
  for (Picture p : kAll) images << QVSTourArt::picture(p, size).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int i = 0; i < images.size(); ++i)
    for (int j = i + 1; j < images.size(); ++j)
      EXPECT_GT(difference(images[i], images[j]), 0.08) << "pictures " << i << " and " << j << " look alike";
}

TEST(TourPictures, PagesTwoAndThreeShowEachCaptionWithAPictureOfItsOwn) {
  QVSSplashSecondViewController second;
  QVSSplashThirdViewController third;
  second.view();
  third.view();
  struct Page {
    QVSSplashDetailViewController* page;
    QStringList captionKeys;
  };
  const Page pages[] = {
      {&second, {"TourPage2Detail1", "TourPage2Detail2", "TourPage2Detail3", "TourPage2Detail4"}},
      {&third, {"TourPage3Detail1", "TourPage3Detail2", "TourPage3Detail3"}},
  };
  QList<Picture> seen;
  QList<QImage> shown;
  for (const Page& p : pages) {
    ASSERT_EQ(p.page->detailViewCount(), p.captionKeys.size());
    for (int i = 0; i < p.captionKeys.size(); ++i) {
      SCOPED_TRACE(p.captionKeys[i].toStdString());
      QWidget* detail = p.page->detailView(i);
      auto* caption = detail->findChild<QLabel*>(QStringLiteral("detailCaption"));
      auto* picture = detail->findChild<QLabel*>(QStringLiteral("detailPicture"));
      ASSERT_NE(caption, nullptr);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(caption->text(), platform::localizedString(p.captionKeys[i]));
      EXPECT_FALSE(seen.contains(p.page->detailPicture(i))) << "a picture shown twice";
      seen << p.page->detailPicture(i);
      const QImage image = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
      ASSERT_FALSE(image.isNull());
      for (const QImage& before : shown)
        if (before.size() == image.size()) EXPECT_GT(difference(before, image), 0.08);
      shown << image;
    }
  }
  EXPECT_EQ(seen.size(), kAll.size());
}

TEST(TourPictures, WindowsWearThisDesktopsTitleBar) {
  const QSize size(360, 252);
  // The style lays the title bar out with its close button at the right.
  const QRectF window = QVSTourArt::mainWindowRect(Picture::PhotoGrid, size);
  const QRectF bar = QVSTourArt::titleBarRect(window);
  const QRectF close = QVSTourArt::closeButtonRect(window);
  ASSERT_FALSE(close.isEmpty());
  EXPECT_GT(close.center().x(), window.center().x() + window.width() * 0.3);
  EXPECT_TRUE(bar.contains(close.center()));

  // The other desktop's buttons: red, amber and green dots.
  const QColor foreign[] = {QColor(236, 95, 90), QColor(245, 190, 80), QColor(98, 196, 90)};
  const auto near = [](QRgb p, const QColor& c) {
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 40;
  };
  for (Picture which : kAll) {
    SCOPED_TRACE(int(which));
    const QImage image = QVSTourArt::picture(which, size).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRectF w = QVSTourArt::mainWindowRect(which, size);
    const QRect titleBar = QVSTourArt::titleBarRect(w).toAlignedRect().intersected(image.rect());
    int dots = 0;
    for (int y = titleBar.top(); y <= titleBar.bottom(); ++y)
      for (int x = titleBar.left(); x < titleBar.left() + titleBar.width() / 4; ++x)
        for (const QColor& c : foreign)
          if (near(image.pixel(x, y), c)) ++dots;
    EXPECT_EQ(dots, 0);
    // Something is drawn on the close button: it is not the bare bar.
    const QRect button = QVSTourArt::closeButtonRect(w).toAlignedRect().intersected(image.rect());
    QSet<QRgb> colours;
    for (int y = button.top(); y <= button.bottom(); ++y)
      for (int x = button.left(); x <= button.right(); ++x) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
  }
}

TEST(TourTexts, TheSoundtrackIsWhereTheTourSaysIt) {
  // The songs are added with the Soundtrack button of the bottom bar (or
  // dropped on the window); there is no soundtrack area below the photos.
  const QString line = platform::localizedString(QStringLiteral("TourPage2Line2"));
  EXPECT_TRUE(line.contains(platform::localizedString(QStringLiteral("SoundtrackButton")))) << line.toStdString();
  EXPECT_FALSE(line.contains(QLatin1String("below"))) << line.toStdString();
}

}  // namespace
