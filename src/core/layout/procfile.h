// The editor's loader of layout files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/layoutsource.h"
#include "layout/regs.h"

namespace ravelin {

// The message of an error on a layout line, with the cause said when the line
// holds line breaks that are LF alone: both layout readers end a line only at
// CR, so a file written with LF line ends reads as one line. bytes is the
// whole file.
std::string WithLineEndsCause(std::string_view bytes, std::string_view line,
                              const std::string& message);

// What a reading tells besides the record list and the formatting texts.
struct TLayoutLines {
  std::vector<int> RecordLines;  // the layout line of each record type read
  // The lines that hold a LINEID, fields or not: the writer writes one for
  // each record type of the window, one without fields too, which is not
  // read back as one.
  std::vector<int> LineIdLines;
  // The groups of line 1 the editor does not know, when it is no record line.
  std::vector<TExtraItem> FormatExtra;
};

class TProcFile {
 public:
  // Reads the file; a file that cannot be read raises std::runtime_error.
  explicit TProcFile(const std::string& fileName);
  // A layout already in memory, as the file's bytes.
  static TProcFile FromBytes(std::string bytes);
  // A layout already parsed.
  static TProcFile FromSource(TLayoutSource source);
  // The file parsed, for building the reader's model from the same parse;
  // parsed here on first use when the file was given as bytes (a reading
  // alone goes line by line and keeps no line).
  const TLayoutSource& Source();

  // Adds one entry per record type read to recordList and sets each output
  // whose key occurs. An error ends the reading: it is raised as ELineError
  // with the failing line's number, and the entries of the lines before stay.
  // lines, when given, gets where each entry came from and the groups of
  // line 1 the editor does not know.
  void ReadLayout(std::vector<TRecordEntry>& recordList, std::string& dateFormat,
                  std::string& decimalSeparator, std::string& boolFormat,
                  std::string& lineTerminator, TLayoutLines* lines = nullptr);

 private:
  TProcFile() = default;
  std::string bytes_;  // while source_ is not made
  std::optional<TLayoutSource> source_;
};

// What OpenLayout makes of a file, without the window: the formatting texts
// split as the editor shows them, and the record list. When a line fails,
// Layout holds the record types read before it and the formatting of a new
// layout, and ErrorLine/Error say where and why.
struct TLoadResult {
  TLayout Layout;
  // Where each record type came from: the layout line of each of
  // Layout.Records (lines without a record type, blank ones, ones without
  // fields, are not counted in the list, so its index is not a line), and
  // the lines that hold a LINEID.
  std::vector<int> RecordLines;
  std::vector<int> LineIdLines;
  int ErrorLine = 0;  // 0 when the whole file was read
  std::string Error;  // Windows-1252
  bool Ok() const { return ErrorLine == 0; }
};

// Throws std::runtime_error when the file cannot be read at all.
TLoadResult LoadLayoutForEditor(const std::string& fileName);
TLoadResult LoadLayoutForEditor(TProcFile& file);

}  // namespace ravelin
