#include "export/sqliterows.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {
namespace {

// "name" quoted for SQL.
std::string Quoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The Latin letter under a Windows-1252 accented one, 0 for none.
char BaseLetter(unsigned char b) {
  static const char* const kFrom = "\xC0\xC1\xC2\xC3\xC4\xC5\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD1"
                                   "\xD2\xD3\xD4\xD5\xD6\xD9\xDA\xDB\xDC\xDD";
  static const char* const kTo = "aaaaaaceeeeiiiinooooouuuuy";
  if (b >= 0xE0 && b != 0xF7 && b != 0xFF) b = static_cast<unsigned char>(b - 0x20);
  if (const char* at = std::strchr(kFrom, static_cast<char>(b)); at && b >= 0xC0)
    return kTo[at - kFrom];
  return 0;
}

std::string Slug(std::string_view cp1252) {
  std::string out;
  for (char ch : cp1252) {
    const auto b = static_cast<unsigned char>(ch);
    char c = 0;
    if (b >= 'A' && b <= 'Z') c = static_cast<char>(b - 'A' + 'a');
    else if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) c = static_cast<char>(b);
    else if (b >= 0xC0) c = BaseLetter(b);
    if (c == 0) c = '_';
    if (c == '_' && (out.empty() || out.back() == '_')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace

std::string TSqliteRows::TableNameOf(std::string_view name, std::string_view id) {
  std::string table = Slug(name);
  if (table.empty()) table = "registro" + (id.empty() ? std::string() : "_" + Slug(id));
  if (table == "registro_") table = "registro";
  if (table[0] >= '0' && table[0] <= '9') table = "r_" + table;
  if (table == "layout" || table.starts_with("sqlite_")) table += "_registro";
  return table;
}

TSqliteRows::TSqliteRows(TRowFormatOptions options) : options_(std::move(options)) {}

TSqliteRows::~TSqliteRows() {
  Abort();
}

void TSqliteRows::Fail(int code) const {
  // A write the system refused is told in the system's words (a full disk),
  // as for every other file.
  const int primary = code & 0xFF;
  // SQLite keeps no errno for a full disk (SQLITE_FULL is its word for it).
  if (db_ && primary == SQLITE_IOERR)
    if (const int err = sqlite3_system_errno(db_); err != 0)
      ThrowFileError("Erro ao gravar o banco ", options_.Out, err);
  if (primary == SQLITE_FULL) ThrowFileError("Erro ao gravar o banco ", options_.Out, ENOSPC);
  const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  if (code == SQLITE_NOTADB)
    throw EFileError(W1252("O arquivo "), options_.Out,
                     W1252(" não é um banco de dados SQLite; ele não foi substituído."));
  throw EFileError("Erro ao gravar o banco ", options_.Out, ": " + reason);
}

// A table of this database's that a run of ours did not make (a `layout` not
// of ours counts as one): the run stops before anything is changed.
void TSqliteRows::Refuse(const std::vector<std::string>& tables) const {
  std::string names;
  for (const std::string& t : tables) names += (names.empty() ? "\"" : ", \"") + t + "\"";
  const bool one = tables.size() == 1;
  throw EFileError(W1252("O banco "), options_.Out,
                   W1252(one ? " já tem uma tabela " : " já tem as tabelas ") + names +
                       W1252(one ? " que não foi feita por uma exportação do Ravelin"
                                 : " que não foram feitas por uma exportação do Ravelin") +
                       W1252(" (não está na tabela layout de uma exportação anterior): renomeie-") +
                       (one ? "a" : "as") +
                       W1252(" ou exporte para outro banco. O banco não foi alterado."));
}

// The first column of a query's rows, as text.
std::set<std::string> TSqliteRows::Texts(const char* sql) {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  std::set<std::string> out;
  while (sqlite3_step(st) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(st, 0)) out.insert(reinterpret_cast<const char*>(t));
  sqlite3_finalize(st);
  return out;
}

// `layout` as a run of ours makes it: its columns, by name.
bool TSqliteRows::OwnLayout() {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_, "SELECT lower(name) FROM pragma_table_info('layout')", -1,
                                    &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  std::vector<std::string> columns;
  while (sqlite3_step(st) == SQLITE_ROW)
    if (const unsigned char* t = sqlite3_column_text(st, 0))
      columns.emplace_back(reinterpret_cast<const char*>(t));
  sqlite3_finalize(st);
  return columns == std::vector<std::string>{"tabela", "registro", "nome", "linhas",
                                             "arquivo_layout", "arquivo_dados"};
}

// The indexes and triggers a user made on a table of an earlier run's are
// made again on the new one of its name, once its rows are in.
void TSqliteRows::KeepIndexes(const std::string& table) {
  if (std::find(tables_.begin(), tables_.end(), table) == tables_.end()) return;
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(db_,
                                    "SELECT name, sql FROM sqlite_master WHERE type IN ('index','trigger')"
                                    " AND sql IS NOT NULL AND lower(tbl_name)=?",
                                    -1, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(st, 0);
    const auto* sql = sqlite3_column_text(st, 1);
    if (name && sql)
      kept_.push_back({reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(sql)});
  }
  sqlite3_finalize(st);
}

void TSqliteRows::Exec(const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) Fail(rc);
}

void TSqliteRows::CopyOld() {
  // The tables of the database there are kept: its bytes go to the file
  // beside it first, and this run changes that copy.
  const int old = ::open(options_.Out.c_str(), O_RDONLY | O_CLOEXEC);
  if (old >= 0) {
    std::string buf(1 << 20, '\0');
    bool first = true;
    for (;;) {
      const ssize_t n = ::read(old, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(old);
        ThrowFileError("Erro ao ler o arquivo ", options_.Out, err);
      }
      if (n == 0) break;
      // The header's read and write versions are 2 in a write-ahead-log
      // database: the mode is given back to the new one.
      if (first && n >= 20) wal_ = buf[18] == 2 && buf[19] == 2;
      first = false;
      file_->Write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(old);
  }
}

void TSqliteRows::Open(const std::vector<TDetailParams>& records) {
  // A database another program has open may hold rows in its journal or
  // write-ahead log that a copy of the file alone would lose: refused, and
  // kept as it is.
  for (const char* side : {"-wal", "-journal"}) {
    struct stat st {};
    if (::stat((options_.Out + side).c_str(), &st) == 0 && st.st_size > 0)
      throw EFileError(W1252("O banco "), options_.Out,
                       W1252(" tem um arquivo ") + side +
                           W1252(" de outro programa, que pode guardar parte dos dados: feche o "
                                 "programa que o usa e rode de novo. O banco não foi alterado."));
  }
  file_ = std::make_unique<TFileReplacer>(options_.Out);
  CopyOld();
  // One thread at a time uses the connection (the rows are written in
  // line order, by whichever thread has the oldest batch): no lock is
  // taken at every call.
  int rc = sqlite3_open_v2(file_->TempPath().c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  // The copy replaces the target only once complete: a journal would guard
  // nothing, and the sync is the replacer's.
  // (Exclusive first: a write-ahead-log database then needs no shared
  // memory file beside the copy.)
  Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
       "PRAGMA cache_size=-8192;");
  Exec("BEGIN");
  // What the earlier run made goes: the tables its own `layout` table
  // names, and that table. Any other table is the user's, and is never
  // dropped: a new table of its name refuses the run.
  // Tables and views, lower case (SQL's names ignore case).
  const std::set<std::string> existing =
      Texts("SELECT lower(name) FROM sqlite_master WHERE type IN ('table','view')");
  std::set<std::string> drop;  // lower case
  if (existing.count("layout")) {
    if (!OwnLayout()) Refuse({"layout"});
    for (const std::string& name : Texts("SELECT lower(tabela) FROM layout"))
      if (existing.count(name)) drop.insert(name);
    drop.insert("layout");
  }
  std::set<std::string> taken{"layout"};
  std::vector<std::string> theirs;  // tables of the user's that this run would replace
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string name =
        r < options_.Source.RecordNames.size() ? options_.Source.RecordNames[r] : std::string();
    const std::string base = TableNameOf(name, records[r].LineId);
    std::string table = base;
    for (int n = 2; taken.count(table); ++n) table = base + "_" + std::to_string(n);
    taken.insert(table);
    tables_.push_back(table);
    ids_.push_back(records[r].LineId);
    if (existing.count(table) && !drop.count(table)) theirs.push_back(table);
    drop.insert(table);
  }
  if (!theirs.empty()) Refuse(theirs);
  for (const std::string& t : drop) {
    if (!existing.count(t)) continue;
    KeepIndexes(t);
    Exec("DROP TABLE " + Quoted(t));
  }
  rows_.assign(records.size(), 0);
  logical_.assign(records.size(), {});
  for (std::size_t r = 0; r < records.size(); ++r) {
    const Record& rec = records_[r];
    std::string sql = "CREATE TABLE " + Quoted(tables_[r]) + " (linha INTEGER PRIMARY KEY";
    std::string values = "?";
    std::set<std::string> columns{"linha"};
    for (const Column& c : rec.Columns) {
      // SQL's names ignore case: a second name that differs only so gets a
      // number.
      const std::string base = Cp1252ToUtf8(c.Name);
      std::string name = base;
      for (int n = 2; columns.count(LowerAscii(name)); ++n) name = base + "_" + std::to_string(n);
      columns.insert(LowerAscii(name));
      const bool logical = c.Field->Format.Kind() == TValueKind::Logical;
      logical_[r].push_back(logical);
      sql += ", " + Quoted(name) + (logical ? " INTEGER" : " TEXT");
      values += ",?";
    }
    Exec(sql + ")");
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_, ("INSERT INTO " + Quoted(tables_[r]) + " VALUES (" + values + ")").c_str(),
                            -1, &st, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    inserts_.push_back(st);
  }
}

void TSqliteRows::Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) {
  sqlite3_stmt* st = inserts_[record];
  sqlite3_bind_int64(st, 1, line);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const TCell& cell = cells[c];
    const int at = static_cast<int>(c + 2);
    if (cell.Kind == TCellKind::Empty) {
      sqlite3_bind_null(st, at);
    } else if (logical_[record][c] && cell.Kind == TCellKind::Integer) {
      sqlite3_bind_int64(st, at, cell.Integer);
    } else {
      // The value's bytes stay where they are until the row is stepped.
      // (A null pointer would bind NULL, not the empty text.)
      sqlite3_bind_text(st, at, cell.Text.empty() ? "" : cell.Text.data(),
                        static_cast<int>(cell.Text.size()), SQLITE_STATIC);
    }
  }
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) Fail(rc);
  ++rows_[record];
}

void TSqliteRows::Commit() {
  if (!db_) return;
  for (const auto& [name, sql] : kept_) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    const std::string reason = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if (rc != SQLITE_OK) {
      std::string why = W1252(" tem \"");
      why += W1252(name);  // SQLite names and messages are UTF-8
      why += W1252("\", sobre uma tabela de uma exportação anterior, que não pôde ser refeito na nova (");
      why += W1252(reason);
      why += W1252("): apague-o ou ajuste-o e rode de novo. O banco não foi alterado.");
      throw EFileError(W1252("O banco "), options_.Out, why);
    }
  }
  Exec("CREATE TABLE layout (tabela TEXT PRIMARY KEY, registro TEXT, nome TEXT, linhas INTEGER,"
       " arquivo_layout TEXT, arquivo_dados TEXT)");
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "INSERT INTO layout VALUES (?,?,?,?,?,?)", -1, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  const std::string layout = options_.Source.LayoutFile, data = options_.Source.DataFile;
  for (std::size_t r = 0; r < tables_.size(); ++r) {
    const std::string id = Cp1252ToUtf8(ids_[r]);
    const std::string name = Cp1252ToUtf8(
        r < options_.Source.RecordNames.size() ? options_.Source.RecordNames[r] : std::string());
    sqlite3_bind_text(st, 1, tables_[r].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, rows_[r]);
    sqlite3_bind_text(st, 5, layout.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, data.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
      sqlite3_finalize(st);
      Fail(rc);
    }
  }
  sqlite3_finalize(st);
  Exec("COMMIT");
  for (sqlite3_stmt* s : inserts_) sqlite3_finalize(s);
  inserts_.clear();
  // The log is made and folded back into the copy as the connection
  // closes: none stays beside it.
  if (wal_) Exec("PRAGMA journal_mode=WAL");
  rc = sqlite3_close(db_);
  db_ = nullptr;
  if (rc != SQLITE_OK) {
    file_.reset();
    throw EFileError("Erro ao gravar o banco ", options_.Out, ": " + std::string(sqlite3_errstr(rc)));
  }
  file_->Commit();
  file_.reset();
}

void TSqliteRows::Close() {
  for (sqlite3_stmt* s : inserts_) sqlite3_finalize(s);
  inserts_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

void TSqliteRows::Abort() {
  Close();
  file_.reset();
}

}  // namespace ravelin
