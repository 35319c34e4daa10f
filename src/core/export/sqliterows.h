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
// The rows of consecutive lines are made into a small database of their
// own in memory on builder threads, several at once, and their records are
// copied as they stand into the target's tables, in line order, by one
// joiner thread: the one thread that must keep line order then only copies
// bytes, and formatting SQLite's records (most of an insert's work) is
// shared among the cores. (With few cores, the rows go straight in.)
//
// The database is written beside the target (a copy of it, when there is
// one) and replaces it only when complete. A second run into the same
// database replaces the tables the earlier run made (those its `layout`
// table names) and `layout` itself; other tables stay, and a table of the
// user's with the name of one this run makes (or a `layout` of the user's)
// refuses the run, the database untouched: a table is never renamed, so a
// query names the same table after every run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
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
  // builders: threads that make the rows' records, 0 for none (every row
  // inserted on the writing thread); -1 as many as the cores allow.
  TSqliteRows(TRowFormatOptions options, int builders);
  ~TSqliteRows() override;

  void Commit() override;
  void Abort() override;

  // A table's name from a record type's name and identifier: lower-case
  // ASCII letters, digits and "_", so a query names it without quotes.
  static std::string TableNameOf(std::string_view name, std::string_view id);

 private:
  void Open(const std::vector<TDetailParams>& records) override;
  void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) override;
  void PutLines(TTypedLines& lines) override;
  // A row added to the chunk being filled (cells of either form, read
  // through view).
  template <class Cell, class View>
  void Encode(std::int64_t line, std::size_t record, std::span<const Cell> cells,
              const View& view);
  void Exec(const std::string& sql);
  [[noreturn]] void Fail(int code) const;
  [[noreturn]] void Refuse(const std::vector<std::string>& tables) const;
  bool OwnLayout();
  // The old database locked as an SQLite writer locks it, from its copy
  // until the new one has replaced it (its descriptor then closes).
  void LockOld(const std::string& path);
  // What another program left beside it that a copy of the file alone
  // would lose: refused.
  void RefuseSideFiles(const std::string& path) const;
  void CopyOld();
  std::set<std::string> Texts(const char* sql);
  void KeepIndexes(const std::string& table);
  void Close();
  struct Chunk;
  void Insert(sqlite3_stmt* st, std::int64_t line, std::size_t record,
              std::span<const TCell> cells) const;
  void Hand();
  void BuildLoop();
  void JoinLoop();
  void Build(Chunk& chunk) const;
  void Join(Chunk& chunk);
  void Finish();
  void StopThreads();

  TRowFormatOptions options_;
  std::unique_ptr<TFileReplacer> file_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> inserts_;
  std::vector<std::string> tables_;
  std::vector<std::string> ids_;  // each table's record id
  std::vector<std::int64_t> rows_;
  std::vector<std::vector<char>> logical_;  // per table and column: a logical
  std::vector<std::pair<std::string, std::string>> kept_;  // indexes, triggers: name, SQL
  bool wal_ = false;  // the old database was in write-ahead-log mode
  int old_ = -1;      // the old database, locked (LockOld)
  std::vector<std::string> creates_;  // each table's CREATE TABLE
  std::vector<std::string> insertSql_;

  // Rows in chunks (with builders): filled by Put, made into a database by
  // a builder, joined to the target in order by the joiner.
  int builders_ = 0;
  std::unique_ptr<Chunk> filling_;
  std::mutex mutex_;
  std::condition_variable changed_;  // every change of what follows
  std::deque<std::unique_ptr<Chunk>> toBuild_;
  std::map<std::uint64_t, std::unique_ptr<Chunk>> built_;
  std::vector<std::unique_ptr<Chunk>> spare_;  // joined, to be filled again
  std::uint64_t handed_ = 0, joined_ = 0;  // chunks
  bool finishing_ = false, stopping_ = false;
  std::exception_ptr error_;  // the first failure of a builder or the joiner
  std::vector<std::thread> threads_;
  std::thread joiner_;
};

}  // namespace ravelin
