/*
 * Turns the grid's colour values into plain RGB, reading system colours from the application
 * palette on each call, so a palette change takes effect at the next lookup.
 */
#include "colors.h"

#include <QApplication>
#include <QPalette>

namespace ravelin {

TColor ColorToRGB(TColor color) {
  // Only a top byte of exactly 0x80 marks a system colour. Any other is dropped: 0x01123456 gives
  // 0x123456.
  if ((color & 0xFF000000u) != 0x80000000u) return color & 0xFFFFFFu;
  const QPalette pal = QApplication::palette();
  QColor c;
  switch (color & 0xFF) {
    case 0x05:
      c = pal.color(QPalette::Active, QPalette::Base);
      break;
    case 0x08:
      c = pal.color(QPalette::Active, QPalette::Text);
      break;
    case 0x0D:
      c = pal.color(QPalette::Active, QPalette::Highlight);
      break;
    case 0x0E:
      c = pal.color(QPalette::Active, QPalette::HighlightedText);
      break;
    case 0x0F:
      c = pal.color(QPalette::Active, QPalette::Button);
      break;
    case 0x10:
      c = pal.color(QPalette::Active, QPalette::Dark);
      break;
    case 0x14:
      c = pal.color(QPalette::Active, QPalette::Light);
      break;
    // System indexes without a case take the window background.
    default:
      c = pal.color(QPalette::Active, QPalette::Window);
      break;
  }
  return RGBColor(c.red(), c.green(), c.blue());
}

QColor ToQColor(TColor color) {
  TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

}  // namespace ravelin
