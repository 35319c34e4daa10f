/*
 * Mixes colours towards white or black by a percentage, paints two-colour blends and reports
 * displays with few colours. The grid's painting combines them, falling back to flat fills on such
 * displays.
 */
#include "graphutils.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace ravelin {

TColor Lighten(TColor color, int percent) {
  TColor c = ColorToRGB(color);
  // Moves v by percent of its distance to 255, rounded down: 128 at 50 gives 128 + 63 = 191.
  auto up = [percent](int v) { return v + (255 - v) * percent / 100; };
  return RGBColor(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

TColor Darken(TColor color, int percent) {
  TColor c = ColorToRGB(color);
  auto down = [percent](int v) { return v - v * percent / 100; };
  return RGBColor(down(GetRValue(c)), down(GetGValue(c)), down(GetBValue(c)));
}

void FillGradient(QPainter& p, TColor from, TColor to, const QRect& rect, bool horizontal) {
  if (rect.isEmpty()) return;
  // From the middle of the first pixel line to the middle of the last, so the
  // first line is exactly `from` and the last exactly `to`.
  const QRectF r(rect);
  const QPointF start =
      horizontal ? QPointF(r.left() + 0.5, r.top()) : QPointF(r.left(), r.top() + 0.5);
  const QPointF end =
      horizontal ? QPointF(r.right() - 0.5, r.top()) : QPointF(r.left(), r.bottom() - 0.5);
  QLinearGradient gradient(start, end);
  gradient.setColorAt(0, ToQColor(from));
  gradient.setColorAt(1, ToQColor(to));
  p.fillRect(rect, gradient);
}

namespace {
int lowColorOverride = -1;
}

void SetLowColorDisplayForTesting(int state) {
  lowColorOverride = state;
}

bool IsLowColorDisplay() {
  if (lowColorOverride >= 0) return lowColorOverride == 1;
  // The screen is asked once, on the first call without an override; that answer is kept for the
  // rest of the run.
  static const bool low = [] {
    QScreen* s = QGuiApplication::primaryScreen();
    return s && s->depth() < 9;
  }();
  return low;
}

}  // namespace ravelin
