// A table of fields pasted as text: rows copied from the field grid itself, or
// a bank manual's table (name, start, end, picture, remarks) taken from a
// spreadsheet, read into fields to be inserted all at once or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "layout/regs.h"

namespace ravelin {

struct TFieldTableResult {
  std::vector<TRegFld> Fields;
  int ErrorLine = 0;  // 1-based line that could not be read; 0 when all were
  std::string Error;  // Portuguese, Windows-1252: what was wrong in that line
};

// Cells are separated by tabs; by ";" when the text has no tab; by runs of two
// or more blanks when it has neither (a table copied from a text manual). A
// cell may be quoted as spreadsheets quote it ("a ""b""", line breaks inside).
// Empty lines and title lines are skipped. Column titles ("Nome", "De",
// "Até", "Picture", ...) say which column is which; without them the first
// line tells the grid's own order (Id, Nome, Tipo, Tam, Dec, Ini, Fim,
// Observações) from a manual's (name, start, end, picture, remarks).
// When start columns are given, a gap before a field becomes a blank "Fixo"
// field (#32) of the gap's size, and an overlap is an error; the first row's
// start is where the pasted rows begin (they go in at the current row), so
// no blanks come before it.
TFieldTableResult ParseFieldTable(std::string_view cp1252Text);

}  // namespace ravelin
