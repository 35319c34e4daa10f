// Small colour library for the grid's painting.
#pragma once

#include <QRect>

#include "colors.h"

class QPainter;

namespace ravelin {

TColor Lighten(TColor color, int percent);
TColor Darken(TColor color, int percent);
// A linear two-colour blend, top to bottom or (horizontal) left to right.
void FillGradient(QPainter& p, TColor from, TColor to, const QRect& rect, bool horizontal);
// Fewer than 9 bits per pixel; tests may force it.
bool IsLowColorDisplay();
void SetLowColorDisplayForTesting(int state);  // -1 real, 0 false, 1 true

}  // namespace ravelin
