#include "import/QVSImportContainerIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

constexpr int kSide = 64;

QIcon drawn(const char* themeName, const std::function<void(QPainter&)>& draw) {
  const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
  if (!themed.isNull()) return themed;
  QPixmap picture(kSide, kSide);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p);
  }
  return QIcon(picture);
}

}  // namespace

namespace QVSImportContainerIcons {

QIcon flickrIcon() {
  static const QIcon icon = drawn("import_flickr-icon", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 99, 220));
    p.drawEllipse(QPointF(19, 32), 13, 13);
    p.setBrush(QColor(255, 0, 132));
    p.drawEllipse(QPointF(45, 32), 13, 13);
  });
  return icon;
}

QIcon instagramIcon() {
  static const QIcon icon = drawn("import_instagram-icon", [](QPainter& p) {
    QLinearGradient gradient(QPointF(8, 56), QPointF(56, 8));
    gradient.setColorAt(0.0, QColor(254, 218, 117));
    gradient.setColorAt(0.35, QColor(250, 126, 30));
    gradient.setColorAt(0.65, QColor(214, 41, 118));
    gradient.setColorAt(1.0, QColor(79, 91, 213));
    QPen pen(QBrush(gradient), 6.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 8, 48, 48), 14, 14);
    p.drawEllipse(QPointF(32, 32), 11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(gradient));
    p.drawEllipse(QPointF(45.5, 18.5), 3.5, 3.5);
  });
  return icon;
}

QIcon albumIcon() {
  static const QIcon icon = drawn("import_flickr_album", [](QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 4.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10, 18, 38, 34), 4, 4);
    p.drawLine(QPointF(18, 12), QPointF(54, 12));
    p.drawLine(QPointF(54, 12), QPointF(54, 44));
  });
  return icon;
}

QIcon importIcon() {
  static const QIcon icon = drawn("import-buttonTemplate", [](QPainter& p) {
    QPen pen(QColor(235, 235, 235), 5.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(32, 8), QPointF(32, 40));
    p.drawPolyline(QPolygonF({QPointF(20, 28), QPointF(32, 40), QPointF(44, 28)}));
    p.drawPolyline(QPolygonF({QPointF(10, 40), QPointF(10, 54), QPointF(54, 54), QPointF(54, 40)}));
  });
  return icon;
}

QIcon reloadIcon() {
  static const QIcon icon = drawn("view-refresh", [](QPainter& p) {
    QPen pen(QColor(60, 60, 60), 5.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(12, 12, 40, 40), 90 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawPolygon(QPolygonF({QPointF(30, 4), QPointF(42, 12), QPointF(30, 20)}));
  });
  return icon;
}

QIcon hamburgerIcon() {
  static const QIcon icon = drawn("open-menu", [](QPainter& p) {
    QPen pen(QColor(60, 60, 60), 6.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    for (int y : {16, 32, 48}) p.drawLine(QPointF(12, y), QPointF(52, y));
  });
  return icon;
}

QPixmap selectionIndicator(int side) {
  QPixmap picture(side, side);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(199, 98, 0));
  p.drawPolygon(QPolygonF({QPointF(side, 0), QPointF(side * 0.35, side / 2.0), QPointF(side, side)}));
  return picture;
}

}  // namespace QVSImportContainerIcons
