#include "tour/QVSSplashThirdViewController.h"

#include "platform/strings/localized_strings.h"

QVSSplashDetailViewController::Content QVSSplashThirdViewController::content() const {
  using platform::localizedString;
  using Picture = QVSTourArt::Picture;
  Content c;
  c.objectName = QStringLiteral("tourPage3");
  c.heading = localizedString(QStringLiteral("TourPage3Header"));
  c.details = {{Picture::MovieSettings, localizedString(QStringLiteral("TourPage3Detail1"))},
               {Picture::FaceFraming, localizedString(QStringLiteral("TourPage3Detail2"))},
               {Picture::FinishedMovie, localizedString(QStringLiteral("TourPage3Detail3"))}};
  return c;
}
