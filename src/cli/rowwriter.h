// The rows of `ravelin-cli decode`: JSON lines on standard output, or one
// CSV file per record id in a folder. Values come a whole line at a time
// (Line) or one field at a time (Field, then LineEnd), and both ways write the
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
#include "output.h"

namespace ravelin::cli {

class RowWriter final : public TLineConsumer {
 public:
  // csv: one file per record id in the folder out; otherwise JSON lines in
  // the file out, or on standard output when out is empty.
  RowWriter(bool csv, std::string out) : csv_(csv), outDir_(std::move(out)) {}

  // The reader's record types, before the first value.
  void Prepare(const std::vector<TDetailParams>& records);
  void Start(const std::vector<TDetailParams>& records) override { Prepare(records); }
  // A whole line at once: the row is written in one go, with the bytes of
  // all its values looked at once for what needs escaping.
  void Line(std::int64_t line, std::size_t index, const TDetailParams& rec,
            const TLineValues& v) override;
  // Rows made on the reader's worker threads, a batch at a time, then
  // written here in line order.
  std::unique_ptr<TLineBatch> NewBatch() override;
  void Write(TLineBatch& batch) override;
  // The event path, one value at a time; LineEnd closes the row.
  void Field(std::int64_t line, std::size_t index, const TDetailParams& rec,
             std::string_view value);
  // As on the event path: a row written as its fields come has its file
  // (and the file's header) from its first field on, even if the row is
  // then dropped.
  void LineFailed(std::int64_t, std::size_t index, const TDetailParams&,
                  const TLineValues& before) override;
  void LineEnd(std::int64_t line, std::size_t index, const TDetailParams& rec);
  // The row of a line that failed is not written: outputs hold whole rows.
  void DropPartialRow();
  // Writes what is left and makes every output final.
  void Commit();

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
    std::unique_ptr<OutFile> out;
    std::string id;
    std::size_t index = 0;  // in files_
  };

  // Where each field of a record type goes in the output row.
  struct RecordSlots {
    std::vector<int> slotOfField;  // by ordinal among the record's data fields
    Columns columns;
    // Fields arrive in column order with no name twice: they are written as
    // they come, with no row kept.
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
  OutFile& Out(CsvFile& f);

  bool csv_;
  std::string outDir_;  // csv: the folder; jsonl: the file, or empty
  std::vector<RecordSlots> slots_;
  std::vector<std::unique_ptr<CsvFile>> files_;
  std::unique_ptr<OutFile> stdout_;
  std::vector<std::string> row_;
  std::vector<const std::string*> values_;
  std::vector<std::string_view> views_;
  std::size_t ordinal_ = 0;
  OutFile* partial_ = nullptr;
  std::vector<std::size_t> cut_;  // Write's
  std::size_t mark_ = 0;
};

}  // namespace ravelin::cli
