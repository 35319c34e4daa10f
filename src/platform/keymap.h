// Qt key events as the grid protocol speaks of them: key codes, shift
// states and typed characters.
#pragma once

#include <qnamespace.h>

class QKeyEvent;

namespace ravelin {

// Key codes as the grid protocol speaks of them.
namespace vk {
inline constexpr int Back = 8, Tab = 9, Return = 13, Escape = 27, Space = 32, Prior = 33, Next = 34,
                     End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45,
                     Delete = 46, F2 = 113;
}
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;

// Maps a Qt key event to a key code (0 when none) and a shift state.
int KeyCodeOf(int qtKey);
TShiftState ShiftOf(Qt::KeyboardModifiers m);
// The character a key event types, as the grid's key press sees it (0 for none).
char16_t CharOf(const QKeyEvent* e);

}  // namespace ravelin
