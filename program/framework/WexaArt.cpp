/*
 * Draws the program's icon and banner with QPainter instead of loading images. Every icon measure
 * is a fraction of size, so one routine serves each pixel size that ProgramIcon asks for.
 * DrawBanner draws the icon at a size taken from its own height, with the title and tag line
 * beside it.
 */
#include "WexaArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

QPixmap DrawIconPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;

  // Tile: a rounded square in the product's blues.
  const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  QLinearGradient tileFill(tile.topLeft(), tile.bottomRight());
  tileFill.setColorAt(0.0, QColor(0x2b, 0x7b, 0xc8));
  tileFill.setColorAt(1.0, QColor(0x0b, 0x25, 0x45));
  p.setPen(Qt::NoPen);
  p.setBrush(tileFill);
  p.drawRoundedRect(tile, s * 0.22, s * 0.22);

  // Circular arrow: the run of time that a restore goes back along.
  const QPointF centre(s * 0.5, s * 0.5);
  const qreal radius = s * 0.30;
  const qreal startDeg = 110.0, spanDeg = 290.0;
  QPen arcPen(QColor(0xff, 0xff, 0xff), s * 0.075, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arcPen);
  p.setBrush(Qt::NoBrush);
  const QRectF arcRect(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2);
  // Qt angles are sixteenths of a degree, counter-clockwise from three o'clock: the arc runs from
  // 110 to 400, that is 40, degrees, leaving a 70-degree gap between 40 and 110 degrees.
  p.drawArc(arcRect, int(startDeg * 16), int(spanDeg * 16));
  // Arrow head at the open end of the arc (angle startDeg, pointing along it).
  const qreal endRad = qDegreesToRadians(startDeg);
  // Screen y grows downward, so the sine is subtracted; at size 64 the tip lands at about (25.4,
  // 14.0).
  const QPointF tip(centre.x() + radius * qCos(endRad), centre.y() - radius * qSin(endRad));
  const QPointF along(-qSin(endRad), -qCos(endRad));  // clockwise tangent on screen
  const QPointF normal(qCos(endRad), -qSin(endRad));
  const qreal head = s * 0.13;
  QPainterPath arrow;
  arrow.moveTo(tip + along * head * 0.9);
  arrow.lineTo(tip - normal * head * 0.75);
  arrow.lineTo(tip + normal * head * 0.75);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xff, 0xff));
  p.drawPath(arrow);

  // A stack of disks in the middle: what is kept safe.
  const qreal w = s * 0.26, h = s * 0.07, gap = s * 0.075;
  const qreal left = centre.x() - w / 2;
  QColor disk(0x38, 0xbd, 0xf8);
  // The bottom disk is drawn first, so each upper disk overlaps the one below it, and the top one
  // (i 0) gets the light colour.
  for (int i = 2; i >= 0; --i) {
    // At size 64 the tops are about 25.0, 29.8 and 34.6, and each disk is about 7.2 high, so the
    // disks overlap.
    const qreal top = centre.y() - s * 0.11 + i * gap;
    QPainterPath body;
    body.addRoundedRect(QRectF(left, top, w, h * 1.6), w * 0.5, h * 0.8);
    p.setPen(QPen(QColor(0x0b, 0x25, 0x45), s * 0.018));
    p.setBrush(i == 0 ? QColor(0xe0, 0xf2, 0xfe) : disk);
    p.drawPath(body);
  }
  return pixmap;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Several drawn sizes let QIcon pick a close match instead of scaling a single pixmap.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIconPixmap(size));
  return icon;
}

QPixmap DrawBanner(const QString& title, const QString& tagLine, int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // This leaves 11 pixels above and below the icon: with height 80 the icon is 58 square at (14,
  // 11), and the text starts at x 84.
  const int iconSize = height - 22;
  p.drawPixmap(14, (height - iconSize) / 2, DrawIconPixmap(iconSize));

  const int textLeft = 14 + iconSize + 12;
  QFont titleFont(QStringLiteral("DejaVu Sans"));
  titleFont.setPixelSize(22);
  titleFont.setBold(true);
  p.setFont(titleFont);
  p.setPen(QColor(0xff, 0xff, 0xff));
  p.drawText(QRect(textLeft, 10, width - textLeft, 30), Qt::AlignLeft | Qt::AlignVCenter, title);

  QFont tagFont(QStringLiteral("DejaVu Sans"));
  tagFont.setPixelSize(11);
  tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  p.setFont(tagFont);
  p.setPen(QColor(0x93, 0xc5, 0xfd));
  p.drawText(QRect(textLeft, 40, width - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter, tagLine.toUpper());
  return pixmap;
}
