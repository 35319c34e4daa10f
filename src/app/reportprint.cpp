/*
 * Sends the layout report to a printer, a PDF or a text file. For paper and PDF, PrintLayoutReport
 * picks the paint device and feeds the lines to PrintLine, which keeps the position on the page in
 * the caller's printLine. For a PDF the device is a writer over a memory buffer that takes its
 * title, resolution and page layout from the printer.
 */
#include "reportprint.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <climits>
#include <memory>
#include <stdexcept>

#include "filewrite.h"
#include "localesettings.h"
#include "report/report.h"

namespace ravelin {

bool PrintLine(QPainter& p, QPagedPaintDevice& device, const QString& text, bool lineEnd,
               int& printLine) {
  // Measuring against the device gives heights in its own resolution, not the screen's.
  const QFontMetrics fm(p.font(), &device);
  const int h = fm.height();
  const int pageHeight = device.pageLayout().paintRectPixels(device.logicalDpiY()).height();
  // The whole line must fit: with h 20 and a page height of 100, printLine 4 ends exactly at 100
  // and stays, while 5 would end at 120 and moves to a new page.
  if ((printLine + 1) * h > pageHeight) {
    if (!device.newPage()) return false;
    printLine = 0;
  }
  // drawText places the baseline, so the ascent is added to the line's top.
  p.drawText(0, printLine * h + fm.ascent(), text);
  if (lineEnd) ++printLine;
  return true;
}

void PrintLayoutReport(QPrinter& printer, const std::vector<TRecordEntry>& records,
                       int& printLine) {
  printer.setDocName(QStringLiteral("Documento"));
  printer.setPageOrientation(QPageLayout::Portrait);
  const QString pdfFile =
      printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
  QBuffer pdf;
  std::unique_ptr<QPdfWriter> pdfWriter;
  QPagedPaintDevice* device = &printer;
  if (!pdfFile.isEmpty()) {
    pdf.open(QIODevice::WriteOnly);
    pdfWriter = std::make_unique<QPdfWriter>(&pdf);
    pdfWriter->setTitle(printer.docName());
    pdfWriter->setResolution(printer.resolution());
    pdfWriter->setPageLayout(printer.pageLayout());
    device = pdfWriter.get();
  }
  QPainter p;
  if (!p.begin(device))
    throw std::runtime_error(ToCp1252(QStringLiteral("Não foi possível iniciar a impressão.")));
  QFont font(QStringLiteral("Courier New"), 9);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // The font is set after begin, which resets the painter's settings.
  p.setFont(font);
  printLine = 0;
  for (const std::string& line : ReportPrintLines(records))
    if (!PrintLine(p, *device, FromCp1252(line), true, printLine)) break;
  p.end();  // EndPrint
  printLine = INT_MAX;
  if (!pdfFile.isEmpty()) {
    // The painter has to end before its device is destroyed, and the writer goes before the buffer
    // it refers to.
    pdfWriter.reset();
    WriteFileAtomically(pdfFile, pdf.data().toStdString());
  }
}

void ExportLayoutText(const QString& fileName, const std::vector<TRecordEntry>& records) {
  WriteFileAtomically(fileName, ReportExportText(records));
}

}  // namespace ravelin
