// Paints the wizard's pictures with QPainter: two database drums joined by an arrow, in the program's
// colours, so that no image file has to travel with the program.
#include "wizard/framework/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor source_colour(0xE0, 0x7A, 0x2E);       // the Oracle side
const QColor destination_colour(0x33, 0x67, 0x91);  // the PostgreSQL side
const QColor ink(0x1F, 0x2A, 0x36);

// A database drum: a cylinder with a lit top ellipse and two band lines.
void draw_drum(QPainter& p, const QRectF& r, const QColor& colour) {
  const qreal lid = r.height() * 0.22;
  QLinearGradient body(r.topLeft(), r.topRight());
  body.setColorAt(0.0, colour.darker(135));
  body.setColorAt(0.45, colour.lighter(125));
  body.setColorAt(1.0, colour.darker(150));
  QPainterPath side;
  side.moveTo(r.left(), r.top() + lid / 2);
  side.lineTo(r.left(), r.bottom() - lid / 2);
  side.arcTo(QRectF(r.left(), r.bottom() - lid, r.width(), lid), 180, 180);
  side.lineTo(r.right(), r.top() + lid / 2);
  side.closeSubpath();
  p.setPen(QPen(colour.darker(180), std::max<qreal>(1.0, r.width() / 40)));
  p.setBrush(body);
  p.drawPath(side);
  for (qreal f : {0.42, 0.68}) {
    const qreal y = r.top() + lid / 2 + (r.height() - lid) * f;
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(r.left(), y - lid / 2, r.width(), lid), 180 * 16, 180 * 16);
  }
  p.setBrush(colour.lighter(150));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), lid));
}

// A thick arrow from one point to another.
void draw_arrow(QPainter& p, QPointF from, QPointF to, qreal width, const QColor& colour) {
  const QPointF d = to - from;
  const qreal length = std::hypot(d.x(), d.y());
  if (length <= 0) return;
  const QPointF u = d / length;
  const QPointF n(-u.y(), u.x());
  const qreal head = width * 2.2;
  const QPointF base = to - u * head;
  QPolygonF shape;
  shape << from + n * (width / 2) << base + n * (width / 2) << base + n * (width * 1.3) << to
        << base - n * (width * 1.3) << base - n * (width / 2) << from - n * (width / 2);
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawPolygon(shape);
}

QPixmap canvas(int w, int h) {
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap icon() {
  QPixmap pixmap = canvas(64, 64);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, 0, 64);
  back.setColorAt(0, QColor(0xF4, 0xF7, 0xFA));
  back.setColorAt(1, QColor(0xD5, 0xE1, 0xEC));
  p.setPen(QPen(destination_colour.darker(130), 2));
  p.setBrush(back);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  draw_drum(p, QRectF(7, 12, 20, 34), source_colour);
  draw_drum(p, QRectF(37, 20, 20, 34), destination_colour);
  draw_arrow(p, QPointF(20, 54), QPointF(40, 10), 5, QColor(0x4C, 0xA8, 0x5A));
  return pixmap;
}

QPixmap watermark() {
  // As tall as the page area of the smallest sheet.
  QPixmap pixmap = canvas(watermark_width, 434);
  QPainter p(&pixmap);
  paint_watermark(p, pixmap.size());
  return pixmap;
}

QPixmap header() {
  QPixmap pixmap = canvas(64, 64);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  draw_drum(p, QRectF(4, 10, 22, 38), source_colour);
  draw_drum(p, QRectF(38, 18, 22, 38), destination_colour);
  draw_arrow(p, QPointF(20, 56), QPointF(44, 8), 5, QColor(0x4C, 0xA8, 0x5A));
  return pixmap;
}

// Frame n of 8: a packet travels from the source drum to the destination drum.
QPixmap animation_frame(int n) {
  QPixmap pixmap = canvas(48, 32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  draw_drum(p, QRectF(1, 4, 12, 24), source_colour);
  draw_drum(p, QRectF(35, 4, 12, 24), destination_colour);
  for (int i = 0; i < 4; ++i) {
    const int step = (n + i * 2) % 8;
    const qreal x = 16 + step * 2.4;
    const int alpha = 60 + 195 * ((n % 8) == step ? 1 : 0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4C, 0xA8, 0x5A, alpha));
    p.drawEllipse(QPointF(x, 16), 2.2, 2.2);
  }
  p.setBrush(ink);
  p.drawEllipse(QPointF(16 + (n % 8) * 2.4, 16), 2.6, 2.6);
  return pixmap;
}

}  // namespace

void paint_watermark(QPainter& p, const QSize& size) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const int height = std::max(size.height(), 434);
  QLinearGradient back(0, 0, 0, height);
  back.setColorAt(0.0, QColor(0x1C, 0x3D, 0x5A));
  back.setColorAt(1.0, QColor(0x0E, 0x1E, 0x2D));
  p.fillRect(QRect(QPoint(0, 0), size), back);
  // The picture keeps its size; a taller column gives it more sky, and the name stays at the foot.
  const qreal left = (size.width() - watermark_width) / 2.0;
  p.translate(left, 0);
  // Faint rings behind the drums.
  p.setPen(QPen(QColor(255, 255, 255, 28), 10));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(82, 150), 120, 120);
  p.drawEllipse(QPointF(82, 150), 80, 80);
  draw_drum(p, QRectF(26, 46, 58, 86), source_colour);
  draw_drum(p, QRectF(80, 176, 58, 86), destination_colour.lighter(120));
  draw_arrow(p, QPointF(60, 150), QPointF(104, 178), 9, QColor(0x6C, 0xC0, 0x78));
  // A quiet floor line.
  p.setPen(QPen(QColor(255, 255, 255, 60), 2));
  p.drawLine(QPointF(16, 300), QPointF(148, 300));
  // The product's name, quietly, at the foot.
  QFont font = p.font();
  font.setPointSize(13);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, 200));
  p.drawText(QRectF(0, height - 94, watermark_width, 30), Qt::AlignCenter, QStringLiteral("Kestrova"));
  font.setPointSize(8);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255, 140));
  p.drawText(QRectF(0, height - 68, watermark_width, 20), Qt::AlignCenter, QStringLiteral("Oracle to PostgreSQL"));
  p.restore();
}

QPixmap artwork_pixmap(int id) {
  switch (id) {
    case 501:
      return icon();
    case 311:
      return watermark();
    case 312:
      return header();
    default:
      if (id >= 502 && id <= 509) return animation_frame(id - 502);
      return QPixmap();
  }
}
