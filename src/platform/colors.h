// 32-bit colour values as the grid's properties hold them: 0x00BBGGRR for an
// RGB colour, 0x800000nn for a system colour, resolved through Qt's palette.
#pragma once

#include <QColor>
#include <cstdint>

namespace ravelin {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
inline constexpr TColor clHighlight = 0x8000000D;
inline constexpr TColor clHighlightText = 0x8000000E;
inline constexpr TColor clBtnFace = 0x8000000F;
inline constexpr TColor clBtnShadow = 0x80000010;
inline constexpr TColor clBtnHighlight = 0x80000014;

inline constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
inline constexpr int GetRValue(TColor c) {
  return static_cast<int>(c & 0xFF);
}
inline constexpr int GetGValue(TColor c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
inline constexpr int GetBValue(TColor c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

// A system colour becomes its current value from the application's palette.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);

}  // namespace ravelin
