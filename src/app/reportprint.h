// The layout report on paper (or a PDF) and as a text file.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "layout/regs.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace ravelin {

// Draws one line at printLine and moves on when lineEnd; a line past the
// printable height goes on a new page. False when no page could be added.
bool PrintLine(QPainter& p, QPagedPaintDevice& device, const QString& text, bool lineEnd,
               int& printLine);

// Prints the records' report. A printer set to PDF output gets the PDF made
// in memory and written like every other file, so a full disk cannot leave
// a truncated report behind as if it were complete. printLine is the line
// counter while printing and INT_MAX when done.
void PrintLayoutReport(QPrinter& printer, const std::vector<TRecordEntry>& records, int& printLine);

// The report as a text file.
void ExportLayoutText(const QString& fileName, const std::vector<TRecordEntry>& records);

}  // namespace ravelin
