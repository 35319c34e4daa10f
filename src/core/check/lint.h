// Layout problems found without any data file: what would make the decoder
// misread, or a bank refuse, the files of this layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/problem.h"

namespace ravelin {

// Reads the layout the way the editor and the decoder both do and lists its
// problems in layout order (the record types, then their fields). A layout
// that one of the two loaders refuses gives that one problem. file only names
// the layout in the problems. Each problem of a record type has the layout
// line it came from; RecordIndex counts the lines with a LINEID before it, as
// the editor lists the record types it writes (a blank line is none), and
// FieldIndex the editor's fields.
std::vector<Problem> LintLayout(const std::string& file, std::string_view bytes);

}  // namespace ravelin
