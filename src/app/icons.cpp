/*
 * Paints icons with QPainter whenever Qt asks for one. Qt calls paint() with a rectangle or one of
 * the pixmap functions, which lead to paint() as well; it fits the drawing grid into the target
 * and hands over to Draw(). Draw() picks the shape by which_, the engine's only state, and similar
 * icons share the Sheet, Disk and TurnArrow helpers. Shapes are painted back to front, so the
 * order of the calls decides what covers what.
 */
#include "icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ravelin {

namespace {

// Shapes are laid out on a 24 x 24 grid and scaled to the requested size, so
// a 16 px menu icon and a 96 px icon on a high-density screen are both sharp.
class TToolIconEngine : public QIconEngine {
 public:
  explicit TToolIconEngine(TToolIcon which) : which_(which) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale and the rest is split evenly, which keeps the icon square
    // and centred. In a 32 x 16 rectangle side is 16, the origin moves 8 to the right and one grid
    // unit becomes 16 / 24 of a pixel.
    const qreal side = std::min(rect.width(), rect.height());
    p->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
    p->scale(side / 24.0, side / 24.0);
    // The opacity applies to each shape as it is drawn, so in a disabled icon the lower shapes
    // show through the upper ones. The other modes all look alike.
    if (mode == QIcon::Disabled) p->setOpacity(0.35);
    Draw(*p);
    p->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  // `size` counts device pixels; the drawing fills it at the screen's scale.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    // The painter has to let go of the pixmap before the pixmap is changed and returned.
    p.end();
    // Set only after painting: a painter opened on a pixmap with ratio 2 would count in logical
    // units, and a drawing sized for 48 device pixels would come out twice too large. Set here,
    // those 48 pixels show as 24 logical ones.
    pm.setDevicePixelRatio(scale);
    return pm;
  }

  // QIcon clones the engine when a shared icon has to detach; which_ is all a copy needs.
  QIconEngine* clone() const override { return new TToolIconEngine(which_); }
  QString key() const override { return QStringLiteral("ravelin-tool"); }

 private:
  static QPen Outline(QColor c, qreal w = 1.2) {
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  }

  // A sheet of paper with a folded corner.
  static void Sheet(QPainter& p, QColor line) {
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(15, 2.5);
    page.lineTo(19.5, 7);
    page.lineTo(19.5, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    p.setPen(Outline(line));
    p.setBrush(QColor(252, 252, 248));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(15, 2.5);
    fold.lineTo(15, 7);
    fold.lineTo(19.5, 7);
    // The fold is left open on purpose of its outline: filling closes the triangle by itself, and
    // the slanted edge was already stroked as part of the page.
    p.setBrush(QColor(214, 224, 232));
    p.drawPath(fold);
  }

  // A diskette, the usual sign for saving.
  static void Disk(QPainter& p, QColor body) {
    QPainterPath d;
    d.moveTo(3, 3);
    d.lineTo(17.5, 3);
    d.lineTo(21, 6.5);
    d.lineTo(21, 21);
    d.lineTo(3, 21);
    d.closeSubpath();
    p.setPen(Outline(body.darker(160)));
    p.setBrush(body);
    p.drawPath(d);
    p.setBrush(QColor(236, 240, 244));
    p.drawRect(QRectF(6.5, 3, 10, 6.5));
    p.setBrush(body.darker(150));
    // The shutter's slot is filled without an outline, so the pen has to be set again before the
    // label is drawn.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(13, 4.2, 2.2, 4));
    p.setPen(Outline(body.darker(160)));
    p.setBrush(QColor(252, 252, 248));
    p.drawRect(QRectF(6, 13, 12, 8));
  }

  // A thick arrow bending back to the left: the step taken back.
  static void TurnArrow(QPainter& p) {
    const QColor body(52, 101, 164);
    QPainterPath bend;
    bend.moveTo(8, 8.5);
    bend.lineTo(14, 8.5);
    // The curve reaches furthest right at its middle, x = 14 / 4 + 23 * 3 / 4 = 20.75. Half the
    // pen's width of 5 brings that to 23.25, still inside the grid.
    bend.cubicTo(23, 8.5, 23, 21, 14, 21);
    bend.lineTo(9, 21);
    // The shaft is a stroked line, not a filled shape. Its flat start at x = 8 is hidden by the
    // head, whose base stands at x = 9.5 and which is drawn afterwards.
    p.setPen(QPen(body.darker(130), 5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bend);
    QPainterPath head;
    head.moveTo(1.5, 8.5);
    head.lineTo(9.5, 1.5);
    head.lineTo(9.5, 15.5);
    head.closeSubpath();
    p.setPen(Outline(body.darker(160)));
    p.setBrush(body);
    p.drawPath(head);
  }

  void Draw(QPainter& p) const {
    const QColor ink(38, 50, 64);
    switch (which_) {
      case TToolIcon::New: {
        Sheet(p, ink);
        p.setPen(Outline(QColor(46, 139, 87), 2.4));
        p.drawLine(QPointF(12.25, 10.5), QPointF(12.25, 18));
        p.drawLine(QPointF(8.5, 14.25), QPointF(16, 14.25));
        break;
      }
      case TToolIcon::Save:
        Disk(p, QColor(52, 101, 164));
        break;
      case TToolIcon::SaveAs: {
        Disk(p, QColor(52, 101, 164));
        // a pencil across the label: save under another name
        p.save();
        // From here the pencil lies along the x axis, with its middle near the origin. The turn of
        // -45 degrees points that axis up and to the right, so the tip at (6, 0) lands near (21.2,
        // 10.8) on the grid.
        p.translate(17, 15);
        p.rotate(-45);
        p.setPen(Outline(QColor(90, 60, 20), 1));
        p.setBrush(QColor(240, 180, 40));
        p.drawRect(QRectF(-6, -1.6, 9, 3.2));
        QPainterPath tip;
        tip.moveTo(3, -1.6);
        tip.lineTo(6, 0);
        tip.lineTo(3, 1.6);
        tip.closeSubpath();
        p.setBrush(QColor(245, 222, 179));
        p.drawPath(tip);
        p.restore();
        break;
      }
      case TToolIcon::Open: {
        const QColor back(196, 140, 30), front(240, 190, 70);
        QPainterPath folder;
        folder.moveTo(2.5, 5);
        folder.lineTo(9, 5);
        folder.lineTo(11, 7);
        folder.lineTo(20, 7);
        folder.lineTo(20, 19.5);
        folder.lineTo(2.5, 19.5);
        folder.closeSubpath();
        p.setPen(Outline(back.darker(150)));
        p.setBrush(back);
        p.drawPath(folder);
        QPainterPath flap;
        flap.moveTo(5.5, 10.5);
        flap.lineTo(22.5, 10.5);
        flap.lineTo(20, 19.5);
        flap.lineTo(2.5, 19.5);
        flap.closeSubpath();
        p.setBrush(front);
        p.drawPath(flap);
        break;
      }
      case TToolIcon::View: {
        // a table of fields: title row, key column, cells
        const QRectF t(2.5, 4, 19, 16);
        p.setPen(Outline(ink));
        p.setBrush(QColor(252, 252, 248));
        p.drawRect(t);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(106, 90, 205));
        p.drawRect(QRectF(t.left(), t.top(), t.width(), 4));
        p.setBrush(QColor(214, 224, 232));
        p.drawRect(QRectF(t.left(), t.top() + 4, 5, t.height() - 4));
        p.setPen(Outline(ink, 0.8));
        // The title band ends at y = 8, so lines at 12 and 16 leave three rows 4 units high. The
        // first vertical line, at 7.5, runs along the edge of the key column, which is 5 wide from
        // 2.5.
        for (qreal y : {12.0, 16.0}) p.drawLine(QPointF(t.left(), y), QPointF(t.right(), y));
        for (qreal x : {7.5, 14.5}) p.drawLine(QPointF(x, t.top()), QPointF(x, t.bottom()));
        p.setPen(Outline(ink));
        p.setBrush(Qt::NoBrush);
        // The frame is stroked a second time because the two coloured fills covered the inner half
        // of the first stroke.
        p.drawRect(t);
        break;
      }
      case TToolIcon::Print: {
        p.setPen(Outline(ink));
        p.setBrush(QColor(252, 252, 248));
        p.drawRect(QRectF(6.5, 2.5, 11, 7));
        p.setBrush(QColor(120, 128, 138));
        // The body covers the lower end of the sheet above it, and the next sheet is painted over
        // the body, so paper seems to go in at the top and come out in front.
        p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
        p.setBrush(QColor(252, 252, 248));
        p.drawRect(QRectF(6.5, 14, 11, 7.5));
        p.setPen(Outline(ink, 0.8));
        p.drawLine(QPointF(8.5, 17), QPointF(15.5, 17));
        p.drawLine(QPointF(8.5, 19.2), QPointF(13.5, 19.2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 220, 110));
        p.drawEllipse(QPointF(18.5, 11), 1, 1);
        break;
      }
      case TToolIcon::ExportText: {
        Sheet(p, ink);
        p.setPen(Outline(ink, 1));
        for (qreal y : {9.5, 12.5, 15.5, 18.5})
          p.drawLine(QPointF(7.5, y), QPointF(y < 10 ? 12.5 : 14, y));
        // an arrow leaving the sheet
        p.setPen(Outline(QColor(160, 82, 45), 2.2));
        // The arrow runs past the sheet's right edge at x = 19.5, and is drawn last to lie over
        // the text lines.
        p.drawLine(QPointF(13.5, 13.5), QPointF(21.5, 13.5));
        p.drawLine(QPointF(18.5, 10.5), QPointF(21.5, 13.5));
        p.drawLine(QPointF(18.5, 16.5), QPointF(21.5, 13.5));
        break;
      }
      case TToolIcon::Undo:
        TurnArrow(p);
        break;
      case TToolIcon::Redo:
        // the same arrow, turning the other way
        p.translate(24, 0);
        // Together with the shift by 24 this maps x to 24 - x: the arrow's tip at 1.5 goes to
        // 22.5. paint() restores the painter afterwards, so the mirroring does not last.
        p.scale(-1, 1);
        TurnArrow(p);
        break;
    }
  }

  TToolIcon which_;
};

}  // namespace

// The QIcon takes ownership of the engine and deletes it.
QIcon MakeToolIcon(TToolIcon which) {
  return QIcon(new TToolIconEngine(which));
}

}  // namespace ravelin
