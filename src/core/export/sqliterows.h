// Decoded rows as an SQLite database: a table per record type (a column
// `linha`, then one per field), all written in one transaction, and a table
// `layout` naming each table's record type, layout file and data file.
//
// Numbers are kept as the exact text the ISO forms give (152.50 stays
// "0000000000152.50"): SQLite has no decimal type, its REAL is binary (0.10
// is not one) and a 17-digit amount does not fit a double; as text the
// digits are exact, sort as numbers (a field's values are all of its
// width) and SQL's arithmetic still reads them (SUM(VALOR_PAGO)). Dates
// are ISO text (2026-12-15, what date() reads), logicals INTEGER 0/1,
// blank numbers and dates NULL, text as it stands.
//
// The database is written beside the target (a copy of it, when there is
// one) and replaces it only when complete. A second run into the same
// database replaces the tables the earlier run made (those its `layout`
// table names) and `layout` itself; other tables stay, and a table of the
// user's with the name of one this run makes (or a `layout` of the user's)
// refuses the run, the database untouched: a table is never renamed, so a
// query names the same table after every run.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "export/typedrows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ravelin {

class TFileReplacer;

class TSqliteRows final : public TTypedRows {
 public:
  explicit TSqliteRows(TRowFormatOptions options);
  ~TSqliteRows() override;

  void Commit() override;
  void Abort() override;

  // A table's name from a record type's name and identifier: lower-case
  // ASCII letters, digits and "_", so a query names it without quotes.
  static std::string TableNameOf(std::string_view name, std::string_view id);

 private:
  void Open(const std::vector<TDetailParams>& records) override;
  void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) override;
  void Exec(const std::string& sql);
  [[noreturn]] void Fail(int code) const;
  [[noreturn]] void Refuse(const std::vector<std::string>& tables) const;
  bool OwnLayout();
  void CopyOld();
  std::set<std::string> Texts(const char* sql);
  void KeepIndexes(const std::string& table);
  void Close();

  TRowFormatOptions options_;
  std::unique_ptr<TFileReplacer> file_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> inserts_;
  std::vector<std::string> tables_;
  std::vector<std::string> ids_;  // each table's record id
  std::vector<std::int64_t> rows_;
  std::vector<std::vector<bool>> logical_;  // per table and column
  std::vector<std::pair<std::string, std::string>> kept_;  // indexes, triggers: name, SQL
  bool wal_ = false;  // the old database was in write-ahead-log mode
};

}  // namespace ravelin
