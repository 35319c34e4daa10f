// The text row formats: JSON Lines in a file or on standard output, or one
// CSV file per record id in a folder. Rows come a line at a time (Row), or
// a batch at a time straight from the lines' bytes, and both ways write the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/filereader.h"
#include "export/outfile.h"
#include "export/rowformat.h"

namespace ravelin {

class TTextRows final : public TRowFormat {
 public:
  // csv: one file per record id in the folder out; otherwise JSON lines in
  // the file out, or on standard output when out is empty.
  TTextRows(bool csv, std::string out) : csv_(csv), outDir_(std::move(out)) {}

  // The reader's record types, before the first row.
  void Begin(const std::vector<TDetailParams>& records) override;
  // A whole line at once: the row is written in one go, with the bytes of
  // all its values looked at once for what needs escaping.
  void Row(std::int64_t line, std::size_t index, const TLineValues& v) override;
  // Rows made on the reader's worker threads, a batch at a time, then
  // written here in line order.
  std::unique_ptr<TLineBatch> NewBatch() override;
  void Write(TLineBatch& batch) override;
  // A CSV line that failed after its first field has its file (and the
  // file's header), as a row written field by field would have had.
  void LineFailed(std::int64_t, std::size_t index, const TDetailParams&,
                  const TLineValues& before) override;
  // Writes what is left and makes every output final.
  void Commit() override;
  // Standard output keeps what it was given; files are left as they were.
  void Abort() override;

 private:
  // Output columns by name; a layout may have tens of thousands of fields, so
  // names are found by hash, not by walking the list.
  struct Columns {
    std::vector<const std::string*> names;
    std::unordered_map<std::string_view, int> index;

    int SlotFor(const std::string& name) {
      auto [it, added] = index.try_emplace(name, static_cast<int>(names.size()));
      if (added) names.push_back(&name);
      return it->second;
    }
  };

  struct CsvFile {
    Columns columns;
    std::unique_ptr<TOutFile> out;
    std::string id;
    std::size_t index = 0;  // in files_
  };

  // Where each field of a record type goes in the output row.
  struct RecordSlots {
    std::vector<int> slotOfField;  // by ordinal among the record's data fields
    Columns columns;
    // Fields are in column order with no name twice: a line's values are
    // written as they stand, with no row put together first.
    bool direct = false;
    CsvFile* file = nullptr;    // csv: the file of the record's id
    std::size_t fileIndex = 0;  // in files_
    // jsonl: each column's `"name": "`, escaped and made UTF-8 once, with
    // the ", " before it; and what follows the line number in every row.
    std::vector<std::string> jsonKeys;
    // The same back to back, for rows made from a line's bytes, each key
    // after the first with the quote that closes the value before it: key c
    // is jsonKeyText[jsonKeyAt[c], jsonKeyAt[c + 1]).
    std::string jsonKeyText;
    std::vector<std::uint32_t> jsonKeyAt;
    std::string jsonRecord;
  };

  class Batch;
  // Appends the row of a line read whole to b; views: room for a row's
  // values. Touches nothing else, so any thread may make rows.
  void PutRow(std::string& b, std::vector<std::string_view>& views, std::int64_t line,
              std::size_t index, const TLineValues& v) const;
  void JsonPrefix(std::string& b, std::int64_t line, std::size_t index) const;
  // The same at p, with room for kJsonPrefixMost bytes and, with record,
  // the record's own text after them; the end.
  char* PutJsonPrefix(char* p, std::int64_t line, std::size_t index, bool record = true) const;
  static constexpr std::size_t kJsonPrefixMost = 32;
  TOutFile& Out(CsvFile& f);

  bool csv_;
  std::string outDir_;  // csv: the folder; jsonl: the file, or empty
  std::vector<RecordSlots> slots_;
  std::vector<std::unique_ptr<CsvFile>> files_;
  std::unique_ptr<TOutFile> stdout_;
  std::vector<std::string_view> views_;
  std::vector<std::size_t> cut_;  // Write's
};

}  // namespace ravelin
