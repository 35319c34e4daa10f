// The layout report: a fixed-column listing of every record type's fields,
// printed or saved as text.
#pragma once

#include <string>
#include <vector>

#include "layout/regs.h"

namespace ravelin {

std::string ZeroPad(long long value, int width);
std::string BlankPad(const std::string& text, int width);
std::string Underlined(const std::string& text);  // text, CR LF, "=" line, CR LF

extern const char* const kReportColumnHeader;
// start: the field's first column, summed over the sizes before it in 64
// bits, since sizes near the 32-bit limit are valid in a layout.
std::string ReportFieldLine(const TRegFld& field, long long start);

// The printed lines, in order: per record type its title and underline, the
// column header and underline, a line per field and two empty lines.
std::vector<std::string> ReportPrintLines(const std::vector<TRecordEntry>& records);

// The text file: as printed but with an empty line after each underline and
// "FIM..." at the end; every line ends with CR LF.
std::string ReportExportText(const std::vector<TRecordEntry>& records);

}  // namespace ravelin
