/*
 * Draws a repeatable test photo. A generator seeded with `seed` picks the hue and then every
 * random detail in a fixed order, and a QPainter paints a sky gradient, three hill layers, twelve
 * ellipses and any faces through drawFace(). Grain is then written straight into the pixels.
 * Changing the order or number of random draws changes every picture a seed gives.
 */
#include "tests/support/drawn_photos.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>

namespace testenv {

namespace {

// Scales each channel by `shade`, so 0.9 turns (225, 180, 150) into about (202, 162, 135); the
// result is opaque.
QColor shaded(QColor c, double shade) {
  return QColor::fromRgbF(float(c.redF() * shade), float(c.greenF() * shade), float(c.blueF() * shade));
}

// A plain frontal face: hair, neck, a skin oval darker at its rim, brows,
// eyes with whites and irises, a nose with its shadow, a mouth. `w` is the
// head's width in pixels.
void drawFace(QPainter& p, QPointF c, double w, double shade) {
  // The head is 1.3 times as tall as wide (w = 100 gives h = 130), and every feature below is
  // placed as a fraction of w or h.
  const double h = w * 1.3;
  const QColor skin = shaded(QColor(225, 180, 150), shade);
  const QColor rim = shaded(QColor(200, 150, 120), shade);
  const QColor dark(45, 35, 30);
  p.setPen(Qt::NoPen);
  // The hair is painted first and reaches above and beside the skin oval painted over it, so it
  // shows only as a band around the top and sides.
  p.setBrush(dark);  // hair
  p.drawEllipse(QPointF(c.x(), c.y() - h / 8), w * 0.56, h * 0.58);
  p.setBrush(shaded(QColor(190, 150, 120), shade));  // neck
  p.drawRect(QRectF(c.x() - w * 0.2, c.y() + h * 0.3, w * 0.4, h * 0.5));
  p.setBrush(skin);
  p.drawEllipse(c, w / 2, h / 2);
  p.setBrush(Qt::NoBrush);
  // Six outlines, each w/60 narrower and h/80 shorter than the last; with w = 100 the horizontal
  // radii run from 50 down to about 41.7, darkening a band at the oval's edge.
  for (int i = 0; i < 6; ++i) {  // the rim's shading
    p.setPen(QPen(rim, w / 60 + 1));
    p.drawEllipse(c, w / 2 - i * w / 60, h / 2 - i * h / 80);
  }
  const double ey = c.y() - h * 0.08, ex = w * 0.2;
  for (const int side : {-1, 1}) {
    const QPointF eye(c.x() + side * ex, ey);
    p.setPen(QPen(QColor(60, 45, 40), w / 30 + 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);  // the brow: the upper arc of an ellipse
    // Angles are in sixteenths of a degree: a 160° span starting at 10° gives the upper arc of an
    // ellipse set above the eye.
    p.drawArc(QRectF(eye.x() - w * 0.13, eye.y() - h * 0.09 - h * 0.04, w * 0.26, h * 0.08), 10 * 16, 160 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(shaded(QColor(170, 130, 110), shade));  // the lids
    p.drawEllipse(eye, w * 0.11, h * 0.045);
    p.setBrush(QColor(240, 240, 235));
    p.drawEllipse(eye, w * 0.085, h * 0.03);
    p.setBrush(QColor(60, 50, 40));
    // The iris is round, with both radii 0.028h.
    p.drawEllipse(eye, h * 0.028, h * 0.028);
  }
  p.setPen(QPen(shaded(QColor(190, 145, 120), shade), w / 40 + 1));  // the nose
  p.drawLine(QPointF(c.x() + w * 0.03, ey + h * 0.03), QPointF(c.x() + w * 0.05, c.y() + h * 0.12));
  p.setPen(Qt::NoPen);
  p.setBrush(shaded(QColor(165, 120, 100), shade));
  // Starting at 180° with a span of 180° gives the chord's lower half, a shadow under the nose.
  p.drawChord(QRectF(c.x() - w * 0.08, c.y() + h * 0.11, w * 0.16, h * 0.06), 180 * 16, 180 * 16);
  p.setBrush(QColor(160, 70, 70));  // the mouth
  p.drawEllipse(QPointF(c.x(), c.y() + h * 0.27), w * 0.15, h * 0.04);
  p.setPen(QPen(QColor(90, 40, 40), 2));
  // A dark line across the mouth's full width parts the lips.
  p.drawLine(QPointF(c.x() - w * 0.15, c.y() + h * 0.27), QPointF(c.x() + w * 0.15, c.y() + h * 0.27));
}

}  // namespace

QImage drawnPhoto(QSize size, const QList<DrawnFace>& faces, int seed) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random{quint32(seed)};
  // This is drawn from the generator first, so the seed alone fixes the palette.
  const int hue = int(random.bounded(360));
  {
    // The painter lives only in this block, so it has ended before the grain loop writes into the
    // pixels directly.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    // The gradient runs from the top-left corner to 0.3w at the bottom edge, so the sky shifts
    // downward and slightly to the right.
    QLinearGradient sky(0, 0, w * 0.3, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 110, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 160, 170));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int layer = 0; layer < 3; ++layer) {  // hills, nearer ones darker
      QPainterPath hill;
      hill.moveTo(0, h);
      // Layers 0, 1 and 2 sit at 0.55h, 0.67h and 0.79h, with waves of 0.04h, 0.06h and 0.08h.
      // Their colour's value drops from 150 to 115 to 80, so nearer hills are lower, rougher and
      // darker.
      const double base = h * (0.55 + 0.12 * layer), wave = h * (0.04 + 0.02 * layer);
      const double phase = random.bounded(6.28);
      // 65 points, at x = 0 to 64, span the full width.
      for (int x = 0; x <= 64; ++x)
        hill.lineTo(w * x / 64, base + wave * std::sin(phase + x * (0.2 + 0.07 * layer)));
      hill.lineTo(w, h);
      p.setBrush(QColor::fromHsv((hue + 120 + 25 * layer) % 360, 120 + 30 * layer, 150 - 35 * layer));
      p.drawPath(hill);
    }
    for (int i = 0; i < 12; ++i) {  // soft round things: trees, stones, lamps
      // Each centre's y lies between 0.45h and 0.95h, and its radius is 2 to 7 per cent of the
      // shorter side.
      const QPointF at(random.bounded(w), h * (0.45 + random.bounded(0.5)));
      const double r = std::min(w, h) * (0.02 + random.bounded(0.05));
      p.setBrush(QColor::fromHsv(int(random.bounded(360)), 140, 90 + int(random.bounded(120))));
      p.drawEllipse(at, r, r * 1.2);
    }
    // Fractions become pixels here. The pointer difference is the face's index in the list, so the
    // first face gets shade 1.0, the second 0.9 and the third 0.8.
    for (const DrawnFace& f : faces)
      drawFace(p, QPointF(f.centre.x() * w, f.centre.y() * h), f.width * w, 1.0 - 0.1 * (&f - faces.data()));
  }
  // Grain, as a sensor's: every pixel a little off.
  for (int y = 0; y < image.height(); ++y) {
    // Format_RGB32 stores each pixel as one QRgb, so a scan line can be read as an array of them.
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // bounded(13) gives 0 to 12, so n runs from -6 to 6. The same n goes to all three channels,
      // which shifts only lightness, clamped to 0 to 255.
      const int n = int(random.bounded(13)) - 6;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) + n, 0, 255));
    }
  }
  return image;
}

}  // namespace testenv
