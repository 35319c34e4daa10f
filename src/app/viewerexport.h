// "Exportar dados...": the rows the viewer shows written in one of the
// core's row formats (the formats' own table names them), with progress and
// cancel; the target is replaced only once the whole export is written.
#pragma once

#include <QString>
#include <functional>

class QLabel;
class QProgressDialog;
class QToolButton;
class QWidget;

namespace ravelin {

class TDataViewer;
struct TDialogs;

// How long an export runs before its progress shows, and a look at the
// progress as it goes (tests click its button there).
struct TExportSettings {
  int ProgressDelayMs = 500;
  std::function<void(QProgressDialog&)> OnProgress;
};
TExportSettings& ExportSettings();

// The row under the viewer's tools: the button "Exportar dados..." and the
// note of what the last export came to (wrapped: a long path never widens
// the window).
QWidget* MakeExportBar(TDataViewer& viewer, QWidget* parent, QToolButton*& button, QLabel*& note);

// The save dialog's filter: one entry per row format, in the table's order.
QString ExportFilter();

// Asks for the target (its type gives the format) and writes the rows the
// viewer shows: each grid's rows in the order it shows them, the grids in
// file order while none is sorted, grid after grid otherwise. What became
// of it (written, cancelled, failed) is told in the export bar's note; a
// failure is also told in a message.
void ExportShownRows(TDataViewer& viewer, TDialogs& dialogs, QWidget* parent);
// The same through the dialogs of the window the viewer stands in (the
// program's own dialogs where it stands in none).
void ExportShownRows(TDataViewer& viewer, QWidget* window);

}  // namespace ravelin
