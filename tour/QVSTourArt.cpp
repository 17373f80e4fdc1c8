/*
 * Paints the application's icon and the tour's pictures at runtime with QPainter, each Picture
 * value becoming a transparent pixmap that shows a small copy of the main window with one feature
 * in use. picture() sets the bounds, asks mainWindowRect where the main window goes, and has
 * drawMainWindow paint the frame, the style's title bar, the photo grid area and the bottom bar.
 * drawMainWindow returns the rectangles of those parts, and each picture hangs its popovers,
 * menus, selections and pointer on them. The helpers share fixed colours and get their fonts from
 * pixel sizes. titleBarRect and closeButtonRect build the same title-bar option that drawWindow
 * paints with, so the rectangles they return match the drawn bar.
 */
#include "tour/QVSTourArt.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <cmath>

#include "platform/strings/localized_strings.h"

namespace QVSTourArt {

QString applicationIconName() {
  // Fills the localized "ApplicationIconName" pattern with the application's name as its only
  // argument.
  return platform::localizedFormat(QStringLiteral("ApplicationIconName"), {QCoreApplication::applicationName()});
}

QPixmap applicationIcon(int size) {
  // Every measure is a fraction of `size`, so the icon scales to any size: at 64 the rounded
  // square starts at 2.56, spans 58.88 and has a corner radius of 12.8. The pixmap is transparent
  // outside it.
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(255, 176, 59));
  sky.setColorAt(0.6, QColor(199, 98, 0));
  sky.setColorAt(1, QColor(91, 54, 114));
  QPainterPath rounded;
  rounded.addRoundedRect(r, size * 0.2, size * 0.2);
  p.fillPath(rounded, sky);
  // From here on everything is clipped to the rounded square, so the sun, the hills and the strip
  // never spill past its corners.
  p.setClipPath(rounded);
  // The sun and the hills.
  p.setBrush(QColor(255, 236, 170));
  p.setPen(Qt::NoPen);
  // The sun sits centred across, at 55% of the height, with a radius of 0.18 of the size; the
  // hills painted next cover its lower part.
  p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.55), size * 0.18, size * 0.18);
  QPainterPath hills;
  hills.moveTo(r.left(), r.bottom());
  hills.lineTo(r.left(), r.top() + r.height() * 0.7);
  hills.quadTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.52, r.center().x(),
               r.top() + r.height() * 0.72);
  hills.quadTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.85, r.right(),
               r.top() + r.height() * 0.66);
  hills.lineTo(r.right(), r.bottom());
  p.fillPath(hills, QColor(60, 32, 80));
  // A film strip across the top.
  const QRectF strip(r.left(), r.top() + r.height() * 0.12, r.width(), r.height() * 0.2);
  p.fillRect(strip, QColor(30, 20, 40, 220));
  p.setBrush(QColor(255, 255, 255, 200));
  const int holes = 6;
  // Each of the six holes is centred in its own sixth of the strip and is half that sixth wide.
  // For a strip 60 wide, w is 10 and hole i starts at 10i + 2.5 and is 5 wide. There is one row
  // near the strip's top and one near its bottom.
  for (int i = 0; i < holes; ++i) {
    const qreal w = strip.width() / holes;
    p.drawRect(QRectF(strip.left() + i * w + w * 0.25, strip.top() + strip.height() * 0.15, w * 0.5,
                      strip.height() * 0.18));
    p.drawRect(QRectF(strip.left() + i * w + w * 0.25, strip.bottom() - strip.height() * 0.33,
                      w * 0.5, strip.height() * 0.18));
  }
  return pm;
}

namespace {

// The main window's own colours (its content is dark whatever the theme).
const QColor kWindowBackground(27, 28, 29);
const QColor kButton(58, 61, 64);
const QColor kButtonBorder(74, 77, 82);
const QColor kButtonText(232, 232, 232);
const QColor kCreate(47, 125, 225);
const QColor kCountText(208, 208, 208);
const QColor kTint(199, 98, 0);  // the tour's tint, also the grid's selection

// Looks up the localized string for a Latin-1 key.
QString text(const char* key) { return platform::localizedString(QString::fromLatin1(key)); }
// A menu text without its keyboard mnemonic.
QString menuText(const char* key) { return text(key).remove(QLatin1Char('&')); }

QFont pixelFont(qreal pixels, bool bold = false) {
  QFont f = QApplication::font();
  // Rounds to whole pixels and never goes below 6, so very small pictures never ask for a smaller
  // font.
  f.setPixelSize(std::max(6, int(std::lround(pixels))));
  f.setBold(bold);
  return f;
}

// The title-bar font scales with the picture: a window drawn a third of its
// real size gets a title bar of about a third of the real one.
QFont titleFont(const QRectF& window) { return pixelFont(std::clamp(window.width() / 30.0, 7.0, 12.0)); }

// drawWindow, titleBarRect and closeButtonRect all build the title bar's option here. The title
// and the active state change only its look, never its rectangle.
QStyleOptionTitleBar titleBarOption(const QRectF& window, const QString& title, bool active) {
  QStyleOptionTitleBar opt;
  opt.palette = QApplication::palette();
  opt.fontMetrics = QFontMetrics(titleFont(window));
  opt.text = title;
  opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                     Qt::WindowCloseButtonHint;
  opt.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton | QStyle::SC_TitleBarMaxButton |
                    QStyle::SC_TitleBarMinButton;
  opt.activeSubControls = QStyle::SC_None;
  opt.state = QStyle::State_Enabled | QStyle::State_Raised;
  if (active) opt.state |= QStyle::State_Active;
  opt.titleBarState = active ? Qt::WindowActive : Qt::WindowNoState;
  // The bar is the title font's line height plus 6, and at least 12: a 10-pixel line gives a
  // 16-pixel bar. QStyleOption's rect is integral, so the window's edges are truncated.
  const int height = std::max(opt.fontMetrics.height() + 6, 12);
  opt.rect = QRect(int(window.left()), int(window.top()), int(window.width()), height);
  return opt;
}

// A window frame with this desktop's title bar; answers the content area.
QRectF drawWindow(QPainter& p, const QRectF& window, const QString& title, bool active, const QColor& content) {
  // Saved and restored so that the pen, brush and font set here stay out of the caller's painter
  // state.
  p.save();
  // A soft shadow, then the frame.
  p.setPen(Qt::NoPen);
  // Three rounded rectangles are drawn from the widest (i = 3, alpha 18) to the narrowest (i = 1,
  // alpha 54), each one pixel lower than the frame. Where they overlap they give a shadow that is
  // darkest next to the frame.
  for (int i = 3; i >= 1; --i) {
    p.setBrush(QColor(0, 0, 0, 18 * (4 - i)));
    p.drawRoundedRect(window.adjusted(-i, -i + 1, i, i + 1), 3 + i, 3 + i);
  }
  p.setBrush(content);
  p.drawRect(window);
  const QStyleOptionTitleBar opt = titleBarOption(window, title, active);
  p.setFont(titleFont(window));
  // The current style paints the bar with no widget, so it takes this desktop's look and the
  // option's palette.
  QApplication::style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, nullptr);
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset puts the 1-pixel outline on pixel centres, so it stays sharp.
  p.drawRect(window.adjusted(0.5, 0.5, -0.5, -0.5));
  p.restore();
  // The content area is the window below the bar: a 300x200 window with a 16-pixel bar gives
  // 300x184, starting 16 lower.
  return QRectF(window.left(), window.top() + opt.rect.height(), window.width(), window.height() - opt.rect.height());
}

// A small photo: a sky, a sun and hills, its colours picked by `seed`.
void drawPhoto(QPainter& p, const QRectF& r, int seed, qreal radius = 2) {
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.setClipPath(clip);
  // The seed picks the sky's hue: seed 0 gives 190, seed 1 gives 243, and seed 4 gives (212 + 190)
  // % 360 = 42.
  const int hue = (seed * 53 + 190) % 360;
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor::fromHsv(hue, 90, 245));
  sky.setColorAt(1, QColor::fromHsv((hue + 25) % 360, 140, 200));
  p.fillRect(r, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 240, 190, 230));
  // The sun's x steps through five places, from 0.25 to 0.65 of the width, by seed % 5. The hills'
  // heights vary by seed % 3 and seed % 2, and their brightness by seed % 4, so neighbouring seeds
  // look different.
  p.drawEllipse(QPointF(r.left() + r.width() * (0.25 + 0.1 * (seed % 5)), r.top() + r.height() * 0.35),
                r.height() * 0.13, r.height() * 0.13);
  QPainterPath hills;
  hills.moveTo(r.bottomLeft());
  hills.lineTo(r.left(), r.top() + r.height() * (0.62 + 0.04 * (seed % 3)));
  hills.quadTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45, r.right(),
               r.top() + r.height() * (0.7 - 0.05 * (seed % 2)));
  hills.lineTo(r.bottomRight());
  p.fillPath(hills, QColor::fromHsv((hue + 120) % 360, 120, 110 + 12 * (seed % 4)));
  p.restore();
}

// A wide photo with a person on it (the face at `face`, in picture units).
void drawPersonPhoto(QPainter& p, const QRectF& r, QPointF* faceCentre) {
  // The background is a seed-4 photo with square corners. The figure is measured in units of the
  // photo's height, so it scales with the photo.
  drawPhoto(p, r, 4, 0);
  p.save();
  p.setClipRect(r);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal unit = r.height();
  // The face sits 72% across and 42% down. It is written to faceCentre when that is non-null, in
  // the painter's coordinates, so the caller can frame around it.
  const QPointF face(r.left() + r.width() * 0.72, r.top() + unit * 0.42);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 70, 120));
  p.drawRoundedRect(QRectF(face.x() - unit * 0.17, face.y() + unit * 0.14, unit * 0.34, unit * 0.5), unit * 0.12,
                    unit * 0.12);
  p.setBrush(QColor(236, 190, 150));
  p.drawEllipse(face, unit * 0.11, unit * 0.13);
  p.setBrush(QColor(80, 50, 30));
  // The chord over the top half of an ellipse just above the face is the hair; chord angles are in
  // sixteenths of a degree, so 180 * 16 is a half turn.
  p.drawChord(QRectF(face.x() - unit * 0.115, face.y() - unit * 0.14, unit * 0.23, unit * 0.18), 0, 180 * 16);
  p.restore();
  if (faceCentre) *faceCentre = face;
}

// A highlighted button gets a thicker tint border. The label's font is 55% of the height, kept
// between 6 and 11 pixels, and bold only when the fill is kCreate.
void drawButton(QPainter& p, const QRectF& r, const QString& label, bool highlighted, const QColor& fill = kButton,
                const QColor& ink = kButtonText) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(highlighted ? kTint : kButtonBorder, highlighted ? 1.6 : 0.8));
  p.setBrush(fill);
  p.drawRoundedRect(r, 2.5, 2.5);
  p.setPen(ink);
  p.setFont(pixelFont(std::clamp(r.height() * 0.55, 6.0, 11.0), fill == kCreate));
  p.drawText(r, Qt::AlignCenter, label);
  p.restore();
}

// The mouse pointer, its tip at `tip`.
void drawPointer(QPainter& p, QPointF tip, qreal size) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The arrow is a fixed seven-point outline scaled by `size`, black with a white 1-pixel edge, so
  // it shows on light and dark backgrounds.
  QPainterPath arrow;
  arrow.moveTo(tip);
  arrow.lineTo(tip + QPointF(0, size));
  arrow.lineTo(tip + QPointF(size * 0.28, size * 0.74));
  arrow.lineTo(tip + QPointF(size * 0.5, size * 1.1));
  arrow.lineTo(tip + QPointF(size * 0.64, size * 1.03));
  arrow.lineTo(tip + QPointF(size * 0.43, size * 0.68));
  arrow.lineTo(tip + QPointF(size * 0.75, size * 0.68));
  arrow.closeSubpath();
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::black);
  p.drawPath(arrow);
  p.restore();
}

// A popover above `anchor` (a button), its arrow pointing at it.
void drawPopover(QPainter& p, const QRectF& body, const QRectF& anchor) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(body, 4, 4);
  // The arrow follows the anchor's centre but stays 8 pixels inside the body's sides, clear of its
  // rounded corners: an anchor centred at x = 2 on a body starting at 0 gets its arrow at 8.
  const qreal x = std::clamp(anchor.center().x(), body.left() + 8, body.right() - 8);
  QPainterPath arrow;
  arrow.moveTo(x - 5, body.bottom() - 0.5);
  // The tip stops one pixel above the anchor. The base reaches half a pixel into the body, so the
  // two shapes overlap and unite into one outline.
  arrow.lineTo(x, anchor.top() - 1);
  arrow.lineTo(x + 5, body.bottom() - 0.5);
  arrow.closeSubpath();
  // Once united, body and arrow are stroked as one path, with no border line where they meet.
  path = path.united(arrow);
  p.setPen(QPen(QColor(90, 92, 96), 0.8));
  p.setBrush(QColor(44, 46, 49));
  p.drawPath(path);
  p.restore();
}

void drawWave(QPainter& p, const QRectF& r, const QRectF& selected) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The selected stretch gets a translucent band of the tint, behind the bars.
  p.fillRect(selected, QColor(kTint.red(), kTint.green(), kTint.blue(), 70));
  // One vertical bar every 2 pixels. Its half-height is 0.15 to 0.48 of r's height, set by the
  // product of two sinusoids of different frequency, which makes the shape irregular but the same
  // every time. Bars whose centre lies in `selected` are orange, the rest grey.
  for (qreal x = r.left() + 1; x < r.right() - 1; x += 2) {
    const qreal i = x - r.left();
    const qreal h = r.height() * (0.15 + 0.33 * std::abs(std::sin(i * 0.19) * std::cos(i * 0.047)));
    p.setPen(QPen(selected.contains(QPointF(x, r.center().y())) ? QColor(255, 170, 80) : QColor(150, 150, 160), 1));
    p.drawLine(QPointF(x, r.center().y() - h), QPointF(x, r.center().y() + h));
  }
  p.restore();
}

// The main window as the application draws it: the grid of photos, and the
// bottom bar with Soundtrack, Settings, the count line and Create.
struct MainWindow {
  QRectF content;  // the grid's area
  // Where drawMainWindow put each bottom-bar button and the count line, so pictures can point at
  // them or draw over them.
  QRectF soundtrack, settings, create, count;
};

MainWindow drawMainWindow(QPainter& p, const QRectF& window, bool active, const QString& count,
                          bool soundtrackHighlighted = false, bool settingsHighlighted = false) {
  MainWindow m;
  // The window's title is the localized name of an untitled project.
  const QRectF inside = drawWindow(p, window, text("UntitledProjectName"), active, kWindowBackground);
  // The bar is 16% of the content's height, kept between 14 and 30: a height of 150 gives 24, a
  // pad of 4.8 and buttons 14.4 tall.
  const qreal barHeight = std::clamp(inside.height() * 0.16, 14.0, 30.0);
  const QRectF bar(inside.left(), inside.bottom() - barHeight, inside.width(), barHeight);
  p.fillRect(bar, kWindowBackground.lighter(112));
  const qreal pad = barHeight * 0.2;
  const qreal bh = barHeight - 2 * pad;
  QFont f = pixelFont(bh * 0.55);
  const QFontMetricsF fm(f);
  // A button is as wide as its label's advance plus 0.9 of its height for margins.
  auto width = [&](const QString& s) { return fm.horizontalAdvance(s) + bh * 0.9; };
  m.soundtrack = QRectF(bar.left() + pad * 1.5, bar.top() + pad, width(text("SoundtrackButton")), bh);
  m.settings = QRectF(m.soundtrack.right() + pad, bar.top() + pad, width(text("SettingsButton")), bh);
  // Create is at least 16% of the bar's width and is placed from the bar's right edge.
  const qreal createWidth = std::max(width(text("CreateButton")), bar.width() * 0.16);
  m.create = QRectF(bar.right() - pad * 1.5 - createWidth, bar.top() + pad, createWidth, bh);
  // The count line takes the space between Settings and Create less a pad on each side; its text
  // is elided to fit that width.
  m.count = QRectF(m.settings.right() + pad, bar.top(), m.create.left() - m.settings.right() - 2 * pad, barHeight);
  drawButton(p, m.soundtrack, text("SoundtrackButton"), soundtrackHighlighted);
  drawButton(p, m.settings, text("SettingsButton"), settingsHighlighted);
  drawButton(p, m.create, text("CreateButton"), false, kCreate, Qt::white);
  p.save();
  p.setPen(kCountText);
  p.setFont(f);
  p.drawText(m.count, Qt::AlignCenter, QFontMetrics(f).elidedText(count, Qt::ElideRight, int(m.count.width())));
  p.restore();
  // The grid's area is what lies inside the frame above the bar.
  m.content = QRectF(inside.left(), inside.top(), inside.width(), inside.height() - barHeight);
  return m;
}

QString photoCount(int photos, const QString& duration) {
  // Fills the localized "NumberOfPhotos" pattern with the count and the duration.
  return platform::localizedFormat(QStringLiteral("NumberOfPhotos"), {QString::number(photos), duration});
}

// The places of a grid of cols x rows tiles in `area`.
QList<QRectF> gridTiles(const QRectF& area, int cols, int rows) {
  QList<QRectF> tiles;
  // The gap is a sixtieth of the width but at least 3, and tiles share the rest equally. For 240
  // wide and 4 columns the gap is 4 and each tile is (240 - 20) / 4 = 55 wide. cols and rows must
  // be positive.
  const qreal gap = std::max(3.0, area.width() / 60);
  const qreal tw = (area.width() - gap * (cols + 1)) / cols;
  const qreal th = (area.height() - gap * (rows + 1)) / rows;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      tiles << QRectF(area.left() + gap + c * (tw + gap), area.top() + gap + r * (th + gap), tw, th);
  return tiles;
}

void drawSelection(QPainter& p, const QRectF& tile) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kTint, 2));
  p.setBrush(Qt::NoBrush);
  // The outline lies 1.5 pixels outside the tile, so it does not hide the photo's edge.
  p.drawRoundedRect(tile.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
  p.restore();
}

QSizeF menuSize(const QStringList& items, qreal rowHeight) {
  const QFontMetricsF fm(pixelFont(rowHeight * 0.6));
  qreal w = 0;
  for (const QString& s : items) w = std::max(w, fm.horizontalAdvance(s));
  // The width is the widest item plus 1.4 rows for the text's indent and right margin. The height
  // is one row per item plus 4, which drawMenu spends as a 2-pixel margin above and below.
  return QSizeF(w + rowHeight * 1.4, rowHeight * items.size() + 4);
}

// A menu of this desktop's palette with its top left at `at`.
void drawMenu(QPainter& p, QPointF at, const QStringList& items, int highlighted, qreal rowHeight) {
  p.save();
  const QFont f = pixelFont(rowHeight * 0.6);
  const QRectF menu(at, menuSize(items, rowHeight));
  p.setPen(QPen(QColor(0, 0, 0, 90), 1));
  p.setBrush(QApplication::palette().color(QPalette::Base));
  p.drawRect(menu);
  p.setFont(f);
  for (int i = 0; i < items.size(); ++i) {
    const QRectF row(menu.left() + 1, menu.top() + 2 + i * rowHeight, menu.width() - 2, rowHeight);
    // Only the row whose index equals `highlighted` is filled; an index outside the list
    // highlights none.
    if (i == highlighted) p.fillRect(row, QApplication::palette().color(QPalette::Highlight));
    p.setPen(QApplication::palette().color(i == highlighted ? QPalette::HighlightedText : QPalette::Text));
    p.drawText(row.adjusted(rowHeight * 0.6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, items[i]);
  }
  p.restore();
}

// Margins of 4 on the left and right, 3 on top and 5 below leave room for the window shadows,
// which reach 3 pixels out on each side, 2 above and 4 below.
QRectF pictureBounds(const QSize& size) { return QRectF(4, 3, size.width() - 8, size.height() - 8); }

}  // namespace

QRectF titleBarRect(const QRectF& window) {
  // Built from the same option drawWindow uses, so this is the bar as painted; the empty title
  // does not change the rect.
  return QRectF(titleBarOption(window, QString(), true).rect);
}

QRectF closeButtonRect(const QRectF& window) {
  // Asks the current style where it puts the close button within that title bar; the answer
  // depends on the style.
  const QStyleOptionTitleBar opt = titleBarOption(window, QString(), true);
  return QRectF(QApplication::style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton,
                                                      nullptr));
}

// PhotoPreview narrows the main window to leave room for the preview window, and FinishedMovie
// shrinks it in both directions for the movie's window. The other pictures fill the whole bounds.
QRectF mainWindowRect(Picture which, const QSize& size) {
  const QRectF all = pictureBounds(size);
  switch (which) {
    case Picture::PhotoPreview:
      return QRectF(all.left(), all.top(), all.width() * 0.64, all.height());
    case Picture::FinishedMovie:
      return QRectF(all.left(), all.top(), all.width() * 0.6, all.height() * 0.8);
    default:
      return all;
  }
}

// Each case paints the main window first and its own content afterwards, so later drawing lies in
// front. The pixmap stays transparent outside the shapes.
QPixmap picture(Picture which, const QSize& size) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF all = pictureBounds(size);
  const QRectF main = mainWindowRect(which, size);
  // Shared by the Soundtrack and FinishedMovie pictures, in both the count line and the popover or
  // window.
  const QString duration = QStringLiteral("01:20.00");

  switch (which) {
    case Picture::PhotoGrid: {
      const MainWindow m = drawMainWindow(p, main, true, photoCount(8, QStringLiteral("00:16.00")));
      // A 4x2 grid, inset 4 pixels at the sides and 2 at the top and bottom inside the grid area.
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(4, 2, -4, -2), 4, 2);
      // Photo 2 is on its way to the place between 6 and 7.
      for (int i = 0; i < tiles.size(); ++i) {
        // Tile 1's place is left as a dashed outline, because that photo is being dragged.
        if (i == 1) {
          p.save();
          p.setPen(QPen(QColor(120, 120, 126), 1, Qt::DashLine));
          p.setBrush(Qt::NoBrush);
          p.drawRoundedRect(tiles[i], 2, 2);
          p.restore();
        } else {
          drawPhoto(p, tiles[i], i);
        }
      }
      // Tile 6 is where the photo will land. A 2.5-wide tint bar in the gap to its left marks the
      // insertion point, 3.5 to 1 pixels left of the tile.
      const QRectF gapBefore = tiles[6];
      p.fillRect(QRectF(gapBefore.left() - 3.5, gapBefore.top(), 2.5, gapBefore.height()), kTint);
      // Held by the pointer just right of and below the place it will take.
      const QRectF dragged = tiles[1].translated(gapBefore.left() + gapBefore.width() * 0.35 - tiles[1].left(),
                                                 gapBefore.top() + gapBefore.height() * 0.08 - tiles[1].top());
      p.setOpacity(0.8);
      drawPhoto(p, dragged, 1);
      p.setOpacity(1);
      drawSelection(p, dragged);
      // The pointer's tip is on the dragged photo's centre, and its size is 8% of the picture's
      // height but at least 10.
      drawPointer(p, dragged.center(), std::max(10.0, all.height() * 0.08));
      break;
    }
    case Picture::PhotoPreview: {
      // The main window is drawn inactive because the preview window in front has the focus.
      const MainWindow m = drawMainWindow(p, main, false, photoCount(8, QStringLiteral("00:16.00")));
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(3, 2, -3, -2), 3, 3);
      for (int i = 0; i < tiles.size(); ++i) drawPhoto(p, tiles[i], i);
      drawSelection(p, tiles[4]);
      // The preview window beside the grid, in front.
      const QRectF preview(all.left() + all.width() * 0.5, all.top() + all.height() * 0.1, all.width() * 0.5,
                           all.height() * 0.72);
      const QRectF inside = drawWindow(p, preview, QString(), true, QColor(20, 20, 20));
      const QRectF photoArea = inside.adjusted(4, 4, -4, -4);
      // The preview keeps tile 4's aspect ratio, scaled to fit the photo area and centred in it.
      const QSizeF aspect = tiles[4].size().scaled(photoArea.size(), Qt::KeepAspectRatio);
      drawPhoto(p, QRectF(photoArea.center() - QPointF(aspect.width() / 2, aspect.height() / 2), aspect), 4);
      break;
    }
    case Picture::SortedGrid: {
      const MainWindow m = drawMainWindow(p, main, true, photoCount(8, QStringLiteral("00:16.00")));
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(4, 2, -4, -2), 4, 2);
      // In date order: dawn to night.
      for (int i = 0; i < tiles.size(); ++i) {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(tiles[i], 2, 2);
        p.setClipPath(clip);
        // t runs from 0 on the first tile to 1 on the last, so the sky's hue, saturation and value
        // shift tile by tile. The sun moves left to right along a sine arc: its y is 0.7 of the
        // height at t = 0 and t = 1, and 0.2 at t = 0.5.
        const qreal t = i / qreal(tiles.size() - 1);
        QLinearGradient sky(tiles[i].topLeft(), tiles[i].bottomLeft());
        sky.setColorAt(0, QColor::fromHsvF(0.58 - 0.5 * t, 0.35 + 0.3 * t, 0.98 - 0.6 * t));
        sky.setColorAt(1, QColor::fromHsvF(0.08, 0.5, 0.85 - 0.55 * t));
        p.fillRect(tiles[i], sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 240, 190));
        const QRectF& r = tiles[i];
        p.drawEllipse(QPointF(r.left() + r.width() * (0.15 + 0.7 * t), r.top() + r.height() * (0.7 - 0.5 * std::sin(t * M_PI))),
                      r.height() * 0.1, r.height() * 0.1);
        p.restore();
      }
      // The row height is 7.5% of the picture's height, kept between 9 and 16. The menu's top left
      // sits at tile 1's centre, half a row up, with its first item highlighted and the pointer
      // over it.
      const qreal row = std::clamp(all.height() * 0.075, 9.0, 16.0);
      const QPointF at(tiles[1].center().x(), tiles[1].center().y() - row * 0.5);
      drawMenu(p, at,
               {menuText("MenuItemSortByDate"), menuText("MenuItemSortByTitle"), menuText("MenuItemSortByColor")}, 0,
               row);
      drawPointer(p, at + QPointF(row * 2.2, row * 0.6), row * 1.1);
      break;
    }
    case Picture::Soundtrack: {
      // Soundtrack's button is highlighted, and the count line shows 40 photos with the shared
      // duration.
      const MainWindow m = drawMainWindow(p, main, true, photoCount(40, duration), true, false);
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(4, 2, -4, -2), 5, 2);
      for (int i = 0; i < tiles.size(); ++i) drawPhoto(p, tiles[i], i + 2);
      // The soundtrack popover above its button: the song and its waveform.
      const QRectF body(m.soundtrack.left() - 2, m.content.top() + m.content.height() * 0.12,
                        m.content.width() * 0.62, m.content.height() * 0.78);
      drawPopover(p, body, m.soundtrack);
      const qreal rowH = body.height() * 0.3;
      const QRectF cover(body.left() + 6, body.top() + 6, rowH, rowH);
      QLinearGradient art(cover.topLeft(), cover.bottomRight());
      art.setColorAt(0, QColor(230, 90, 120));
      art.setColorAt(1, QColor(90, 60, 170));
      p.fillRect(cover, art);
      p.save();
      p.setPen(QColor(200, 200, 204));
      p.setBrush(Qt::NoBrush);
      p.setFont(pixelFont(rowH * 0.36));
      // Two filled bars take the place of text lines beside the cover; only the duration is drawn
      // as text, right-aligned in the row.
      p.fillRect(QRectF(cover.right() + 6, cover.top() + rowH * 0.15, body.width() * 0.32, rowH * 0.2),
                 QColor(210, 210, 214));
      p.fillRect(QRectF(cover.right() + 6, cover.top() + rowH * 0.55, body.width() * 0.22, rowH * 0.16),
                 QColor(140, 140, 146));
      p.drawText(QRectF(cover.right(), cover.top(), body.right() - cover.right() - 6, rowH),
                 Qt::AlignRight | Qt::AlignVCenter, duration);
      p.restore();
      const QRectF wave(body.left() + 6, cover.bottom() + 6, body.width() - 12, body.bottom() - cover.bottom() - 12);
      // The part from 12% to 74% of the waveform's width is shown selected.
      drawWave(p, wave, QRectF(wave.left() + wave.width() * 0.12, wave.top(), wave.width() * 0.62, wave.height()));
      // The count line follows the music.
      p.save();
      p.setPen(QPen(kTint, 1.2));
      p.setBrush(Qt::NoBrush);
      // A tint outline around the middle 80% of the count line, 2 pixels in from the top and
      // bottom.
      p.drawRoundedRect(m.count.adjusted(m.count.width() * 0.1, 2, -m.count.width() * 0.1, -2), 3, 3);
      p.restore();
      break;
    }
    case Picture::MovieSettings: {
      // Settings is highlighted; the popover's arrow points at it, though its body starts near
      // Soundtrack's left edge.
      const MainWindow m = drawMainWindow(p, main, true, photoCount(12, QStringLiteral("00:24.00")), false, true);
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(4, 2, -4, -2), 5, 3);
      for (int i = 0; i < tiles.size(); ++i) drawPhoto(p, tiles[i], i + 5);
      const QRectF body(m.soundtrack.left() + 4, m.content.top() + m.content.height() * 0.1,
                        m.content.width() * 0.66, m.content.height() * 0.82);
      drawPopover(p, body, m.settings);
      // The body's height is split into 6.2 line units, which size every row, the font and the
      // controls below.
      const qreal line = body.height() / 6.2;
      const QFont f = pixelFont(line * 0.55);
      p.save();
      p.setFont(f);
      p.setPen(QColor(225, 225, 228));
      const QRectF l1(body.left() + 8, body.top() + line * 0.3, body.width() - 16, line);
      p.drawText(l1, Qt::AlignLeft | Qt::AlignVCenter, text("videoSettingsQualityTitle"));
      // The quality choices, 1080 picked.
      const QStringList qualities{text("videoSettingsQualityAuto"), QStringLiteral("720"), QStringLiteral("1080"),
                                  QStringLiteral("2160")};
      const QRectF seg(l1.left(), l1.bottom(), l1.width(), line * 0.95);
      const qreal sw = seg.width() / qualities.size();
      for (int i = 0; i < qualities.size(); ++i) {
        const QRectF s(seg.left() + i * sw, seg.top(), sw, seg.height());
        p.setPen(QPen(kButtonBorder, 0.8));
        // Index 2, the "1080" segment, is the only one filled with the tint.
        p.setBrush(i == 2 ? kTint : kButton);
        p.drawRect(s);
        p.setPen(Qt::white);
        p.drawText(s, Qt::AlignCenter, qualities[i]);
      }
      const QRectF l2(l1.left(), seg.bottom() + line * 0.35, l1.width(), line);
      p.setPen(QColor(225, 225, 228));
      const QString seconds = QStringLiteral("2 ") + text("secondsPlural");
      p.drawText(l2, Qt::AlignLeft | Qt::AlignVCenter, text("videoSettingDurationLabel"));
      p.drawText(l2, Qt::AlignRight | Qt::AlignVCenter, seconds);
      const QRectF slider(l2.left(), l2.bottom() + line * 0.2, l2.width(), line * 0.5);
      p.fillRect(QRectF(slider.left(), slider.center().y() - 1.5, slider.width(), 3), QColor(90, 92, 96));
      // The slider is filled to 30%, and the knob sits at that point.
      p.fillRect(QRectF(slider.left(), slider.center().y() - 1.5, slider.width() * 0.3, 3), kTint);
      p.setBrush(QColor(235, 235, 238));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(slider.left() + slider.width() * 0.3, slider.center().y()), line * 0.3, line * 0.3);
      const QRectF l3(l1.left(), slider.bottom() + line * 0.35, l1.width(), line);
      const QRectF box(l3.left(), l3.center().y() - line * 0.28, line * 0.56, line * 0.56);
      p.setPen(QPen(kTint, 1));
      p.setBrush(kTint);
      p.drawRoundedRect(box, 1.5, 1.5);
      p.setPen(QPen(Qt::white, 1.4));
      // A three-point polyline draws the check mark inside the tinted box.
      p.drawPolyline(QPolygonF{box.topLeft() + QPointF(box.width() * 0.2, box.height() * 0.5),
                               box.topLeft() + QPointF(box.width() * 0.42, box.height() * 0.75),
                               box.topLeft() + QPointF(box.width() * 0.8, box.height() * 0.25)});
      p.setPen(QColor(225, 225, 228));
      const QRectF checkText = l3.adjusted(box.width() + 4, 0, 0, 0);
      p.drawText(checkText, Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(f).elidedText(text("videoSettingsReduceBorders"), Qt::ElideRight, int(checkText.width())));
      p.restore();
      break;
    }
    case Picture::FaceFraming: {
      const MainWindow m = drawMainWindow(p, main, true, photoCount(12, QStringLiteral("00:24.00")));
      // One wide photo, still; the movie's frame (16:9) filled by it, placed
      // so that the face stays in view. What falls outside is dimmed.
      const QRectF area = m.content.adjusted(8, 6, -8, -6);
      // A photo of ratio 3 : 1.35 is fitted into the area and centred.
      const QSizeF photoSize = QSizeF(3, 1.35).scaled(area.size(), Qt::KeepAspectRatio);
      const QRectF photo(area.center() - QPointF(photoSize.width() / 2, photoSize.height() / 2), photoSize);
      QPointF face;
      drawPersonPhoto(p, photo, &face);
      const qreal fh = photo.height() * 0.9;
      // The frame is 90% of the photo's height and 16:9 wide, centred across on the face. A photo
      // 100 high gives a 160x90 frame whose left edge is 80 left of the face.
      const QRectF frame(face.x() - fh * 16 / 9 * 0.5, photo.top() + photo.height() * 0.05, fh * 16 / 9, fh);
      QPainterPath outside;
      outside.addRect(photo);
      QPainterPath window;
      window.addRect(frame.intersected(photo));
      // Fills the photo minus the part of the frame inside it, so everything of the photo outside
      // the frame is dimmed.
      p.fillPath(outside.subtracted(window), QColor(0, 0, 0, 120));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(kTint, 2));
      p.drawRect(frame.intersected(photo));
      break;
    }
    case Picture::FinishedMovie: {
      // Drawn inactive, because the movie's window in front has the focus.
      const MainWindow m = drawMainWindow(p, main, false, photoCount(40, duration));
      const QList<QRectF> tiles = gridTiles(m.content.adjusted(3, 2, -3, -2), 3, 2);
      for (int i = 0; i < tiles.size(); ++i) drawPhoto(p, tiles[i], i + 3);
      // The finished movie's window in front, with its Share menu open.
      const QRectF movie(all.left() + all.width() * 0.3, all.top() + all.height() * 0.1, all.width() * 0.6,
                         all.height() * 0.88);
      const QRectF inside = drawWindow(p, movie, text("ShareWindowTitle"), true, QColor(36, 37, 39));
      // The inside height is split into nine line units, which size the play button, the text and
      // the buttons.
      const qreal line = inside.height() / 9;
      const QRectF player(inside.left() + 5, inside.top() + 5, inside.width() - 10, inside.height() * 0.55);
      drawPhoto(p, player, 6, 0);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 120));
      // The play button is a translucent circle with a radius of 0.8 line, with a white triangle
      // on the player's centre.
      p.drawEllipse(player.center(), line * 0.8, line * 0.8);
      p.setBrush(Qt::white);
      const QPointF c = player.center();
      p.drawPolygon(QPolygonF{c + QPointF(-line * 0.3, -line * 0.45), c + QPointF(-line * 0.3, line * 0.45),
                              c + QPointF(line * 0.5, 0)});
      p.save();
      const QFont f = pixelFont(line * 0.5);
      p.setFont(f);
      p.setPen(QColor(210, 210, 214));
      const QRectF info(player.left(), player.bottom() + 3, player.width(), line * 0.8);
      p.drawText(info, Qt::AlignLeft | Qt::AlignVCenter,
                 text("ShareWindowResolutionLabel") + QStringLiteral(" 1920 × 1080"));
      p.drawText(info.translated(0, line * 0.75), Qt::AlignLeft | Qt::AlignVCenter,
                 text("ShareWindowDurationLabel") + QLatin1Char(' ') + duration);
      p.restore();
      const qreal bh = line * 0.95;
      // Share sits at the bottom right, 30% of the width; Show sits to its left, 42% wide. Only
      // Share is highlighted.
      const QRectF share(inside.right() - 5 - inside.width() * 0.3, inside.bottom() - 5 - bh, inside.width() * 0.3, bh);
      const QRectF show(share.left() - 5 - inside.width() * 0.42, share.top(), inside.width() * 0.42, bh);
      drawButton(p, show, text("ShareWindowShowButton"), false);
      drawButton(p, share, text("ShareWindowShareButton"), true);
      const qreal row = std::clamp(line * 0.8, 8.0, 15.0);
      const QStringList items{menuText("ShareMenuOpenWith"), menuText("ShareMenuCopy"), menuText("ShareMenuEmail")};
      // Opened from Share: above it, its right edge on the button's.
      const QSizeF menu = menuSize(items, row);
      // The menu's right edge lines up with Share's, one pixel above it, with its third item
      // highlighted.
      drawMenu(p, QPointF(share.right() - menu.width(), share.top() - menu.height() - 1), items, 2, row);
      break;
    }
  }
  return pm;
}

}  // namespace QVSTourArt
