// The row formats decoded data is written in: one interface, one table of
// formats, for the command line and the viewer alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"

namespace ravelin {

// What a run exports from, named in what it writes (the SQLite `layout`
// table, nothing else today).
struct TExportSource {
  std::string LayoutFile;
  std::string DataFile;
  // The LINENAME of each record type, as the layout file gives it (the
  // reader's model keeps none); empty where a type has none.
  std::vector<std::string> RecordNames;
};

// A row format: Begin with the record types, a Row per data line in line
// order, then Commit (the output replaces its target whole) or Abort (the
// target stays as it was, and nothing of this run stays behind). A format
// is also the reader's line consumer, so it may take rows straight from
// the lines' bytes on the reader's worker threads.
class TRowFormat : public TLineConsumer {
 public:
  virtual ~TRowFormat() = default;
  TRowFormat() = default;
  TRowFormat(const TRowFormat&) = delete;
  TRowFormat& operator=(const TRowFormat&) = delete;

  virtual void Begin(const std::vector<TDetailParams>& records) = 0;
  // record: the index in records; values: the line's data fields, in the
  // record type's order.
  virtual void Row(std::int64_t line, std::size_t record, const TLineValues& values) = 0;
  virtual void Commit() = 0;
  virtual void Abort() = 0;

  void Start(const std::vector<TDetailParams>& records) final { Begin(records); }
  void Line(std::int64_t line, std::size_t record, const TDetailParams& /*params*/,
            const TLineValues& values) final {
    Row(line, record, values);
  }
};

// The values a format wants the reader to make: text formats take the
// user's locale (or ISO forms with --iso); typed formats read numbers and
// dates back, so they take the ISO forms always and show dates in the
// pattern asked for.
enum class TValueForms : std::uint8_t { Locale, Iso };

struct TRowFormatInfo {
  const char* Name;  // as --format takes it
  const char* Help;  // one line for --help and the README
  bool ToFolder;     // --out names a folder (one file per record id)
  bool ToStdout;     // may write to standard output
  TValueForms Forms;
};

// The one table of formats, in the order --help lists them.
const std::vector<TRowFormatInfo>& RowFormats();
const TRowFormatInfo* FindRowFormat(std::string_view name);
// "jsonl|csv|xlsx|sqlite".
std::string RowFormatNames();

struct TRowFormatOptions {
  // A file, a folder (ToFolder), or empty for standard output (ToStdout).
  std::string Out;
  TExportSource Source;
  // Typed formats: the pattern dates are shown in (Qt's letters: dd, MM,
  // yyyy), the user's short date or ISO's.
  std::string DatePattern = "dd/MM/yyyy";
};

std::unique_ptr<TRowFormat> MakeRowFormat(const TRowFormatInfo& format,
                                          const TRowFormatOptions& options);

// The LINENAME of each record type of a layout file's bytes, in the
// reader's order; empty names where the layout cannot be read for them.
std::vector<std::string> RecordNamesOf(std::string_view layoutBytes);

}  // namespace ravelin
