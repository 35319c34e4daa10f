#include "export/sqliterows.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>

#include "decode/orderedwork.h"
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

// A value's form in a chunk's rows.
enum TTag : std::uint8_t { kNull, kInteger, kText };

template <class T>
T Take(const char*& at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  at += sizeof v;
  return v;
}

// The rows of a chunk, encoded, before its builder makes them a database.
// (A quarter of a megabyte: the chunks in hand, each with its rows, its
// database and its image, stay a few megabytes, and a chunk's fixed costs
// stay small beside its rows'.)
constexpr std::size_t kChunkBytes = 256 << 10;

// A connection of ours, closed however its use ends.
struct TConnection {
  sqlite3* Db = nullptr;
  TConnection() = default;
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() { sqlite3_close(Db); }
};

// Pages of 16 KiB for a new database: a quarter of the pages, writes and
// upper levels of the tree of 4 KiB ones, for rows of a few hundred bytes
// (a large file's export takes two thirds of the time); larger pages gain
// little more, and each table takes a page at least.
constexpr const char* kPageSize = "PRAGMA page_size=16384;";

}  // namespace

// The rows of consecutive lines: encoded by Put, made a database in memory
// by a builder (Image, its bytes), joined to the target in line order.
struct TSqliteRows::Chunk {
  std::uint64_t Seq = 0;
  std::string Rows;                  // per row: table, line, per cell a tag and its value
  std::vector<std::uint32_t> Count;  // rows per table
  unsigned char* Image = nullptr;    // sqlite3_malloc'd
  sqlite3_int64 Size = 0;
  std::exception_ptr Error;
  Chunk() = default;
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  ~Chunk() { sqlite3_free(Image); }
};

std::string TSqliteRows::TableNameOf(std::string_view name, std::string_view id) {
  std::string table = Slug(name);
  if (table.empty()) table = "registro" + (id.empty() ? std::string() : "_" + Slug(id));
  if (table == "registro_") table = "registro";
  if (table[0] >= '0' && table[0] <= '9') table = "r_" + table;
  if (table == "layout" || table.starts_with("sqlite_")) table += "_registro";
  return table;
}

TSqliteRows::TSqliteRows(TRowFormatOptions options) : TSqliteRows(std::move(options), -1) {}

TSqliteRows::TSqliteRows(TRowFormatOptions options, int builders)
    : options_(std::move(options)), builders_(builders) {
  if (builders_ < 0) {
    // The reader's workers take the cores while the rows are made. One
    // builder alone does an insert's work and more (it is no faster than
    // the direct insert, and with under four cores any builder takes the
    // reader's time); two share it from four cores, three from eight.
    const int cores = UsableCores();
    builders_ = cores >= 8 ? 3 : (cores >= 4 ? 2 : 0);
  }
}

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

void TSqliteRows::LockOld(const std::string& path) {
  old_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (old_ < 0 && errno == EACCES) old_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (old_ < 0) return;  // none there (or unreadable: the replacer tells why)
  // SQLite's own locks are these bytes of the file (1 GiB on: the pending
  // byte, the reserved byte, the 510 shared bytes). All three held is its
  // exclusive lock: no other program reads or commits in the database
  // while it is copied and replaced, and one that has it open to write
  // finds it moved, instead of committing rows into the file that goes.
  // Read-only to this user, the shared bytes held still keep every writer
  // out. A program in the database right now has a moment to end.
  constexpr off_t kPendingByte = 0x40000000;
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = 2 + 510;
  lock.l_type = (::fcntl(old_, F_GETFL) & O_ACCMODE) == O_RDWR ? F_WRLCK : F_RDLCK;
  for (int tries = 0;; ++tries) {
    if (::fcntl(old_, F_SETLK, &lock) == 0) return;
    const int err = errno;
    if ((err != EACCES && err != EAGAIN) || tries >= 40) {
      ::close(old_);
      old_ = -1;
      if (err != EACCES && err != EAGAIN) return;  // no locks here: nothing to keep out
      throw EFileError(W1252("O banco "), options_.Out,
                       W1252(" está em uso por outro programa: feche-o e rode de novo. O banco "
                             "não foi alterado."));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TSqliteRows::RefuseSideFiles(const std::string& path) const {
  // A database another program has open may hold rows in its journal or
  // write-ahead log that a copy of the file alone would lose: refused, and
  // kept as it is. A write-ahead log or its shared memory file, even empty,
  // is there while a program has the database open in that mode; a
  // journal only counts when it would be rolled back (SQLite's own test:
  // not empty, its first byte not zero), not one a database kept in
  // PERSIST mode leaves with its head zeroed.
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    const std::string file = path + side;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;
    if (std::string_view(side) == "-journal") {
      if (st.st_size == 0) continue;
      char first = 0;
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      const bool read = fd >= 0 && ::pread(fd, &first, 1, 0) == 1;
      if (fd >= 0) ::close(fd);
      if (read && first == 0) continue;
    }
    throw EFileError(W1252("O banco "), options_.Out,
                     W1252(" tem um arquivo ") + side +
                         W1252(" de outro programa, que pode guardar parte dos dados: feche o "
                               "programa que o usa e rode de novo. O banco não foi alterado."));
  }
}

void TSqliteRows::CopyOld() {
  // The tables of the database there are kept: its bytes go to the file
  // beside it first, and this run changes that copy (read through the
  // locked descriptor: closing another one of the file would let the lock
  // go).
  const int old = old_;
  if (old >= 0) {
    std::string buf(1 << 20, '\0');
    bool first = true;
    for (;;) {
      const ssize_t n = ::read(old, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowFileError("Erro ao ler o arquivo ", options_.Out, errno);
      if (n == 0) break;
      // The header's read and write versions are 2 in a write-ahead-log
      // database: the mode is given back to the new one.
      if (first && n >= 20) wal_ = buf[18] == 2 && buf[19] == 2;
      first = false;
      file_->Write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
  }
}

void TSqliteRows::Open(const std::vector<TDetailParams>& records) {
  // The file replaced is the one the path names through its links: its
  // lock and the files beside it are that file's. Looked at under the
  // lock, so that nothing is left there meanwhile.
  file_ = std::make_unique<TFileReplacer>(options_.Out);
  LockOld(file_->Target());
  RefuseSideFiles(file_->Target());
  CopyOld();
  // One thread at a time uses the connection (the rows are written in
  // line order, by whichever thread has the oldest batch): no lock is
  // taken at every call.
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
  // No count of the memory in use: without it SQLite takes no lock of its
  // own at every allocation. (Once per process, before its first
  // connection; refused, and so without effect, after one.)
  static const int kNoMemStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kNoMemStatus;
  int rc = sqlite3_open_v2(file_->TempPath().c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  // The copy replaces the target only once complete: a journal would guard
  // nothing, and the sync is the replacer's.
  // (Exclusive first: a write-ahead-log database then needs no shared
  // memory file beside the copy.)
  // (The page size holds for a new database only: an old one keeps its own.)
  // The rows are appended: the cache holds the tree's right edge and the
  // pages not yet written, a megabyte or two (the joiner's copies need
  // less than the inserts).
  Exec(std::string(kPageSize) +
       "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;" +
       (builders_ > 0 ? "PRAGMA cache_size=-1024;" : "PRAGMA cache_size=-2048;"));
  // The schema each chunk's image is read in (attached outside the
  // transaction: within it, it could not be detached at the end).
  if (builders_ > 0) Exec("ATTACH ':memory:' AS chunk");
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
      logical_[r].push_back(logical ? 1 : 0);
      sql += ", " + Quoted(name) + (logical ? " INTEGER" : " TEXT");
      values += ",?";
    }
    Exec(sql + ")");
    creates_.push_back(sql + ")");
    insertSql_.push_back("INSERT INTO " + Quoted(tables_[r]) + " VALUES (" + values + ")");
    if (builders_ > 0) continue;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_, insertSql_.back().c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    inserts_.push_back(st);
  }
  if (builders_ > 0) {
    joiner_ = std::thread([this] { JoinLoop(); });
    for (int b = 0; b < builders_; ++b) threads_.emplace_back([this] { BuildLoop(); });
  }
}

namespace {

// A cell as a chunk's row encodes it, whichever form it has: a TCell (a row
// given alone) or a batch's kept cell (read where it lies, not made a TCell
// first: this is the one thread that keeps line order).
struct TCellView {
  static bool Empty(const TCell& c) { return c.Kind == TCellKind::Empty; }
  static bool Integer(const TCell& c) { return c.Kind == TCellKind::Integer; }
  static std::int64_t IntegerOf(const TCell& c) { return c.Integer; }
  static std::string_view TextOf(const TCell& c) { return c.Text; }
  const TTypedLines* Lines = nullptr;
  bool Empty(const TTypedLines::Cell& c) const { return c.Kind == TCellKind::Empty; }
  bool Integer(const TTypedLines::Cell& c) const { return c.Kind == TCellKind::Integer; }
  std::int64_t IntegerOf(const TTypedLines::Cell& c) const { return c.YearOrInteger; }
  std::string_view TextOf(const TTypedLines::Cell& c) const { return Lines->TextOf(c); }
};

}  // namespace

void TSqliteRows::Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) {
  if (builders_ == 0) {
    Insert(inserts_[record], line, record, cells);
    const int rc = sqlite3_step(inserts_[record]);
    sqlite3_reset(inserts_[record]);
    if (rc != SQLITE_DONE) Fail(rc);
    ++rows_[record];
    return;
  }
  Encode(line, record, cells, TCellView{});
}

void TSqliteRows::PutLines(TTypedLines& lines) {
  if (builders_ == 0) {
    TTypedRows::PutLines(lines);
    return;
  }
  const TCellView view{&lines};
  for (const TTypedLines::Item& item : lines.Lines)
    Encode(item.Line, item.Record,
           std::span<const TTypedLines::Cell>(lines.Cells.data() + item.Cell, item.Count), view);
}

template <class Cell, class View>
void TSqliteRows::Encode(std::int64_t line, std::size_t record, std::span<const Cell> cells,
                         const View& view) {
  if (!filling_) {
    // A chunk joined before is filled again: its buffer's memory is kept
    // from the first chunks on, not taken and given back at every chunk
    // (by threads that change, which the allocator keeps apart).
    {
      const std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!filling_) {
      filling_ = std::make_unique<Chunk>();
      filling_->Rows.reserve(kChunkBytes + (64 << 10));
    }
    filling_->Count.assign(tables_.size(), 0);
  }
  // The cells' bytes are the batch's, gone once it is written: the chunk
  // keeps a copy, in the form a row is bound from.
  // (Sized first and written in place: a row is a few hundred bytes of
  // many small values, and this is the one thread that keeps line order.)
  const std::vector<char>& logical = logical_[record];
  std::size_t size = sizeof(std::uint32_t) + sizeof(std::int64_t) + cells.size();
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    if (view.Empty(cell)) continue;
    size += logical[c] && view.Integer(cell) ? sizeof(std::int64_t)
                                             : sizeof(std::uint32_t) + view.TextOf(cell).size();
  }
  std::string& out = filling_->Rows;
  const std::size_t start = out.size();
  out.resize(start + size);
  char* at = out.data() + start;
  auto put = [&at](const void* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  };
  const auto table = static_cast<std::uint32_t>(record);
  put(&table, sizeof table);
  put(&line, sizeof line);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    if (view.Empty(cell)) {
      *at++ = static_cast<char>(kNull);
    } else if (logical[c] && view.Integer(cell)) {
      *at++ = static_cast<char>(kInteger);
      const std::int64_t v = view.IntegerOf(cell);
      put(&v, sizeof v);
    } else {
      *at++ = static_cast<char>(kText);
      const std::string_view text = view.TextOf(cell);
      const auto n = static_cast<std::uint32_t>(text.size());
      put(&n, sizeof n);
      if (n) put(text.data(), n);
    }
  }
  ++filling_->Count[record];
  ++rows_[record];
  if (out.size() >= kChunkBytes) Hand();
}

// A row's values bound to its table's insert (the texts stay where they are
// until the row is stepped).
void TSqliteRows::Insert(sqlite3_stmt* st, std::int64_t line, std::size_t record,
                         std::span<const TCell> cells) const {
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
}

// The chunk being filled goes to the builders; with as many chunks as the
// builders and the joiner can hold already handed, Put waits (the memory
// stays what a few chunks take, however long the file).
void TSqliteRows::Hand() {
  std::unique_lock lock(mutex_);
  const std::uint64_t most = static_cast<std::uint64_t>(builders_) + 2;
  changed_.wait(lock, [&] { return error_ || handed_ - joined_ < most; });
  if (error_) std::rethrow_exception(error_);
  filling_->Seq = handed_++;
  toBuild_.push_back(std::move(filling_));
  lock.unlock();
  changed_.notify_all();
}

void TSqliteRows::BuildLoop() {
  for (;;) {
    std::unique_ptr<Chunk> chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !toBuild_.empty(); });
      if (stopping_) return;
      chunk = std::move(toBuild_.front());
      toBuild_.pop_front();
    }
    try {
      Build(*chunk);
    } catch (...) {
      chunk->Error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      const std::uint64_t seq = chunk->Seq;
      built_.emplace(seq, std::move(chunk));
    }
    changed_.notify_all();
  }
}

// A chunk's rows as a database in memory of its own, the tables it has rows
// for made as the target's are (the same columns and types: its records are
// then copied as they stand), its image kept for the joiner.
void TSqliteRows::Build(Chunk& chunk) const {
  TConnection c;
  auto fail = [&](int code) {
    const std::string reason = c.Db ? sqlite3_errmsg(c.Db) : sqlite3_errstr(code);
    throw EFileError("Erro ao gravar o banco ", options_.Out, ": " + reason);
  };
  auto exec = [&](const std::string& sql) {
    if (const int rc = sqlite3_exec(c.Db, sql.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK)
      fail(rc);
  };
  if (const int rc = sqlite3_open_v2(":memory:", &c.Db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
      rc != SQLITE_OK)
    fail(rc);
  exec(std::string(kPageSize) + "PRAGMA journal_mode=OFF; BEGIN");
  std::vector<sqlite3_stmt*> inserts(tables_.size(), nullptr);
  struct Finalize {
    std::vector<sqlite3_stmt*>& St;
    ~Finalize() {
      for (sqlite3_stmt* s : St) sqlite3_finalize(s);
    }
  } finalize{inserts};
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    if (chunk.Count[t] == 0) continue;
    exec(creates_[t]);
    if (const int rc = sqlite3_prepare_v2(c.Db, insertSql_[t].c_str(), -1, &inserts[t], nullptr);
        rc != SQLITE_OK)
      fail(rc);
  }
  const char* at = chunk.Rows.data();
  const char* const end = at + chunk.Rows.size();
  while (at < end) {
    const auto table = Take<std::uint32_t>(at);
    sqlite3_stmt* st = inserts[table];
    sqlite3_bind_int64(st, 1, Take<std::int64_t>(at));
    const int columns = sqlite3_bind_parameter_count(st);
    for (int k = 2; k <= columns; ++k) {
      const auto tag = static_cast<TTag>(*at++);
      if (tag == kNull) {
        sqlite3_bind_null(st, k);
      } else if (tag == kInteger) {
        sqlite3_bind_int64(st, k, Take<std::int64_t>(at));
      } else {
        const auto size = Take<std::uint32_t>(at);
        sqlite3_bind_text(st, k, at, static_cast<int>(size), SQLITE_STATIC);
        at += size;
      }
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(rc);
  }
  exec("COMMIT");
  chunk.Image = sqlite3_serialize(c.Db, "main", &chunk.Size, 0);
  if (!chunk.Image) fail(SQLITE_NOMEM);
}

// The chunks' rows into the target, in line order, on the one thread that
// uses the target's connection meanwhile.
void TSqliteRows::JoinLoop() {
  for (;;) {
    std::unique_ptr<Chunk> chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || built_.count(joined_) || (finishing_ && joined_ == handed_);
      });
      if (stopping_ || !built_.count(joined_)) return;
      auto at = built_.find(joined_);
      chunk = std::move(at->second);
      built_.erase(at);
    }
    try {
      if (chunk->Error) std::rethrow_exception(chunk->Error);
      Join(*chunk);
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        error_ = std::current_exception();
      }
      changed_.notify_all();
      return;
    }
    chunk->Rows.clear();
    chunk->Error = nullptr;
    {
      const std::lock_guard lock(mutex_);
      ++joined_;
      spare_.push_back(std::move(chunk));
    }
    changed_.notify_all();
  }
}

void TSqliteRows::Join(Chunk& chunk) {
  // The image is SQLite's from here on, freed when the next one replaces it
  // (or, failing, at once).
  unsigned char* image = std::exchange(chunk.Image, nullptr);
  int rc = sqlite3_deserialize(db_, "chunk", image, chunk.Size, chunk.Size,
                               SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK) Fail(rc);
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    if (chunk.Count[t] == 0) continue;
    // The same columns, types and key, no index nor trigger yet: SQLite
    // copies each record as it stands, without reading its values.
    Exec("INSERT INTO main." + Quoted(tables_[t]) + " SELECT * FROM chunk." + Quoted(tables_[t]));
  }
}

// Every row handed in: the last chunk goes, and the joiner ends once it has
// joined it.
void TSqliteRows::Finish() {
  if (filling_) Hand();
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (joiner_.joinable()) joiner_.join();
  StopThreads();
  if (error_) std::rethrow_exception(error_);
}

void TSqliteRows::StopThreads() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (joiner_.joinable()) joiner_.join();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void TSqliteRows::Commit() {
  if (!db_) return;
  if (builders_ > 0) Finish();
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
  if (builders_ > 0) Exec("DETACH chunk");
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
  Close();
}

void TSqliteRows::Close() {
  StopThreads();
  for (sqlite3_stmt* s : inserts_) sqlite3_finalize(s);
  inserts_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  if (old_ >= 0) ::close(old_);
  old_ = -1;
}

void TSqliteRows::Abort() {
  Close();
  file_.reset();
}

}  // namespace ravelin
