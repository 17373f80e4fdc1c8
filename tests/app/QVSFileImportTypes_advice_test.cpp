// The advice given for a picture that is refused names only kinds of picture
// the import takes: advising a kind the import then refuses sends the user
// round in a circle.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/QVSFileImportTypes.h"
#include "platform/strings/localized_strings.h"
#include "platform/types/type_identifier.h"

namespace t = platform::types;

TEST(ImportAdvice, NamesOnlyKindsTheImportTakes) {
  const struct {
    const char* name;
    QString type;
  } kinds[] = {{"JPEG", t::kJPEG}, {"PNG", t::kPNG},   {"HEIC", t::kHEIC}, {"HEIF", t::kHEIF},
               {"WebP", t::kWebP}, {"TIFF", t::kTIFF}, {"GIF", t::kGIF},   {"BMP", t::kBMP},
               {"AVIF", QStringLiteral("public.avif")}};
  for (const char* key : {"ImageErrorNotAPicture", "ImportKindNotPhoto", "ImportKindNotPhotoUnnamed"}) {
    const QString advice = platform::localizedString(QString::fromLatin1(key));
    const qsizetype saveAs = advice.indexOf(QLatin1String("Save it as"));
    ASSERT_GE(saveAs, 0) << key;
    const QString advised = advice.mid(saveAs);
    int named = 0;
    for (const auto& kind : kinds) {
      if (!advised.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(kind.name))))) continue;
      ++named;
      EXPECT_TRUE(QVSFileImportTypes::typeIsSupportedImageType(kind.type))
          << key << " advises " << kind.name << ", which the import refuses: " << advice.toStdString();
    }
    EXPECT_GT(named, 0) << advice.toStdString();
  }
}
