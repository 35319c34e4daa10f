// Toolbar icons of our own, drawn as vector shapes at whatever size the
// toolbar, the menu or the screen's scale asks for.
#pragma once

#include <QIcon>

namespace ravelin {

enum class TToolIcon { New, SaveAs, Save, Open, View, Print, ExportText, Undo, Redo };

QIcon MakeToolIcon(TToolIcon which);

}  // namespace ravelin
