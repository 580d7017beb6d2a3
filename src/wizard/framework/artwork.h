// The wizard's own pictures, painted at run time: the sheet icon, the watermark of the outer pages, the
// header image of the inner pages and the frames of the connection animation.
#pragma once

#include <QPixmap>

class QPainter;
class QSize;

constexpr int watermark_width = 164;

// 501 icon, 311 watermark, 312 header, 502-509 animation frames; another id gives a null pixmap.
QPixmap artwork_pixmap(int id);
// The watermark of the outer pages painted to fill a column of any height: the sky grows, the name stays at
// the foot.
void paint_watermark(QPainter& painter, const QSize& size);
