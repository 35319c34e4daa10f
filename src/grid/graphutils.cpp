#include "graphutils.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace ravelin {

TColor Lighten(TColor color, int percent) {
  TColor c = ColorToRGB(color);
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
  const TColor a = ColorToRGB(from), b = ColorToRGB(to);
  const int start = horizontal ? rect.left() : rect.top();
  const int end = horizontal ? rect.left() + rect.width() : rect.top() + rect.height();
  for (int i = start; i < end; ++i) {
    const double t = static_cast<double>(i - start) / (end - start);
    auto mix = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
    const QColor c(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                   mix(GetBValue(a), GetBValue(b)));
    if (horizontal)
      p.fillRect(QRect(i, rect.top(), 1, rect.height()), c);
    else
      p.fillRect(QRect(rect.left(), i, rect.width(), 1), c);
  }
}

namespace {
int lowColorOverride = -1;
}

void SetLowColorDisplayForTesting(int state) {
  lowColorOverride = state;
}

bool IsLowColorDisplay() {
  if (lowColorOverride >= 0) return lowColorOverride == 1;
  static const bool low = [] {
    QScreen* s = QGuiApplication::primaryScreen();
    return s && s->depth() < 9;
  }();
  return low;
}

}  // namespace ravelin
