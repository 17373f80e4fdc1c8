#pragma once
// The movie's standard frame sizes, the one list both the rendering service
// and the command-line tools read. A quality is the frame's height in lines;
// any other value means automatic. Header-only, so a tool that links no
// service code can still name the sizes and print them.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qualityladder {

struct Rung {
  qint64 quality;  // the height
  int width;
};

// Smallest first; the automatic size walks the same list.
inline constexpr Rung kRungs[] = {{240, 320},   {360, 640},   {480, 854},  {720, 1280},
                                  {1080, 1920}, {1440, 2560}, {2160, 3840}};

// The quality the application sends for "automatic".
inline constexpr qint64 kAutomatic = -1;

inline bool isStandardQuality(qint64 quality) {
  for (const Rung& r : kRungs)
    if (r.quality == quality) return true;
  return false;
}

// The fixed frame size of a standard quality; an invalid size otherwise.
inline QSize frameSizeForQuality(qint64 quality) {
  for (const Rung& r : kRungs)
    if (r.quality == quality) return QSize(r.width, int(r.quality));
  return {};
}

// The largest standard size no wider than smallestWidth and no taller than
// smallestHeight, at least the first rung.
inline QSize automaticVideoSize(double smallestWidth, double smallestHeight) {
  const Rung* heightRung = &kRungs[0];
  const Rung* widthRung = &kRungs[0];
  for (const Rung& r : kRungs) {
    if (r.quality <= smallestHeight) heightRung = &r;
    if (r.width <= smallestWidth) widthRung = &r;
  }
  // The rungs grow in both dimensions, so the smaller rung is the one that
  // fits both limits.
  const Rung* pick = heightRung->quality <= widthRung->quality ? heightRung : widthRung;
  return QSize(pick->width, int(pick->quality));
}

// "240, 360, ... or 2160", for help texts and messages; `first` goes before
// the rungs when given ("auto, 240, ...").
inline QString qualityChoicesText(const QString& first = {}) {
  QStringList names;
  if (!first.isEmpty()) names << first;
  for (const Rung& r : kRungs) names << QString::number(r.quality);
  const QString last = names.takeLast();
  return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

}  // namespace qualityladder
