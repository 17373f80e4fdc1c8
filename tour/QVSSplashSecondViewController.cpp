#include "tour/QVSSplashSecondViewController.h"

#include "platform/strings/localized_strings.h"

QVSSplashDetailViewController::Content QVSSplashSecondViewController::content() const {
  using platform::localizedString;
  using Picture = QVSTourArt::Picture;
  Content c;
  c.objectName = QStringLiteral("tourPage2");
  c.heading = localizedString(QStringLiteral("TourPage2Header"));
  c.lines = QStringList{localizedString(QStringLiteral("TourPage2Line1")), localizedString(QStringLiteral("TourPage2Line2")),
                        localizedString(QStringLiteral("TourPage2Line3"))};
  c.details = {{Picture::PhotoGrid, localizedString(QStringLiteral("TourPage2Detail1"))},
               {Picture::PhotoPreview, localizedString(QStringLiteral("TourPage2Detail2"))},
               {Picture::SortedGrid, localizedString(QStringLiteral("TourPage2Detail3"))},
               {Picture::Soundtrack, localizedString(QStringLiteral("TourPage2Detail4"))}};
  return c;
}
