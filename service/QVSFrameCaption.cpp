#include "service/QVSFrameCaption.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace {

// The caption font: Debian's fonts-dejavu-core.
const char* const kCaptionFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kCaptionSecondLineKey = "VideoCreationCaptionSecondLine";
const char* const kCaptionSecondLineDefault = "vimmerly.app";

bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString captionFontFamily() {
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kCaptionFontPath));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      QVS_LOG(QStringLiteral("caption font %1 not found; using the default sans font")
                  .arg(QString::fromUtf8(kCaptionFontPath)));
      return QStringLiteral("DejaVu Sans");
    }
    return families.first();
  }();
  return family;
}

}  // namespace

bool frameHasCaption(int index, int count) {
  if (index == 0 || index == count - 1) return true;
  if (count < 10) return false;
  const int half = count / 2;
  return half - 5 < index && index < half + 5;
}

QString captionFirstLine() { return QStringLiteral("Created with Vimmerly for Linux"); }

QString captionSecondLine() {
  const QVariant v = platform::UserDefaults::standard().value(QString::fromUtf8(kCaptionSecondLineKey));
  return v.isValid() ? v.toString() : QString::fromUtf8(kCaptionSecondLineDefault);
}

void prepareCaptionFont() {
  if (canDrawText()) captionFontFamily();
}

void drawCaption(QPainter& painter, QSize frame) {
  const int s = frame.height() / 10;
  if (s <= 0) return;
  // Qt draws text only in a process with a QGuiApplication (the service
  // makes one on the offscreen platform); without one a font would abort.
  if (!canDrawText()) {
    static std::once_flag logged;
    std::call_once(logged, [] { QVS_LOG(QStringLiteral("no QGuiApplication: frames go without caption")); });
    return;
  }
  QFont font(captionFontFamily());
  font.setBold(true);
  font.setPixelSize(s);
  // The lines keep their places (they follow the frame's height), but the
  // font shrinks until the longer line fits between the 5-pixel margins: our
  // font is wider than the one the caption was designed with, and on 4:3
  // frames the text at a tenth of the height would run off the right edge.
  const double room = frame.width() - 10;
  const double widest = std::max(QFontMetricsF(font).horizontalAdvance(captionFirstLine()),
                                 QFontMetricsF(font).horizontalAdvance(captionSecondLine()));
  if (widest > room && room > 0)
    font.setPixelSize(std::max(1, int(std::floor(s * room / widest))));
  const QFontMetricsF metrics(font);
  // Stroke width is a percentage of the font size: 1 % below 50 px, 3 % above.
  const int size = font.pixelSize();
  const double strokePercent = size < 50 ? 1.0 : 3.0;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Each line's box rests on its point, measured from the bottom left; the
  // baseline sits the descent above it.
  auto drawLine = [&](const QString& text, double bottomLeftY) {
    if (text.isEmpty()) return;
    const double baseline = frame.height() - (bottomLeftY + metrics.descent());
    QPainterPath path;
    path.addText(QPointF(5, baseline), font, text);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.25));
    painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.5), size * strokePercent / 100.0));
  };
  drawLine(captionFirstLine(), s + s / 2);
  drawLine(captionSecondLine(), s / 4);
  painter.restore();
}

int captionTop(QSize frame) {
  // The first line's box rests s + s/2 above the bottom and is at most s
  // tall, its descent and stroke included: s + s/2 + 2s and a margin hold both.
  const int s = frame.height() / 10;
  return std::max(0, frame.height() - (s + s / 2 + 2 * s + 8));
}

QImage captionOverlay(QSize frame, int* top) {
  const int s = frame.height() / 10;
  if (s <= 0 || !canDrawText()) return {};
  const int y0 = captionTop(frame);
  const int rows = frame.height() - y0;
  QImage overlay(frame.width(), rows, QImage::Format_ARGB32_Premultiplied);
  overlay.fill(Qt::transparent);
  {
    QPainter painter(&overlay);
    painter.translate(0, -y0);
    drawCaption(painter, frame);
  }
  if (top) *top = y0;
  return overlay;
}

namespace {

struct DrawnOverlay {
  QSize frame;
  QString secondLine;
  QImage overlay;
  int top = 0;
};

std::mutex overlayMutex;
DrawnOverlay drawnOverlay;

}  // namespace

QImage sharedCaptionOverlay(QSize frame, int* top) {
  // The second line is a setting: a new text draws a new overlay.
  const QString secondLine = captionSecondLine();
  std::lock_guard lock(overlayMutex);
  DrawnOverlay& drawn = drawnOverlay;
  if (drawn.overlay.isNull() || drawn.frame != frame || drawn.secondLine != secondLine) {
    int y0 = 0;
    QImage overlay = captionOverlay(frame, &y0);
    if (overlay.isNull()) return {};
    drawn = DrawnOverlay{frame, secondLine, std::move(overlay), y0};
  }
  if (top) *top = drawn.top;
  return drawn.overlay;
}

void releaseSharedCaptionOverlay() {
  std::lock_guard lock(overlayMutex);
  drawnOverlay = DrawnOverlay{};
}
