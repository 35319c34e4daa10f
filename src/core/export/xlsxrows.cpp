#include "export/xlsxrows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "decode/orderedwork.h"
#include "export/zipwriter.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {
namespace {

std::string DirOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A sheet's name: at most 31 characters, none of []:*?/\ and no quote at
// either end.
std::string SheetNameOf(std::string_view base, std::size_t most) {
  std::string name;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < base.size() && chars < most;) {
    const auto b = static_cast<unsigned char>(base[i]);
    const std::size_t n = std::max<std::size_t>(1, Utf8LeadLength(b));
    std::string ch(base.substr(i, n));
    if (ch.size() == 1 && (std::strchr("[]:*?/\\", ch[0]) || b < 0x20)) ch = "_";
    name += ch;
    ++chars;
    i += n;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name;
}

// Excel tells sheet names apart without regard to case, of accented
// letters too ("2 ação" and "3 AÇÃO" would be one name to it): compared
// upper-cased as the code page's letters are (the names come from it).
std::string Upper(const std::string& utf8) {
  return UpperCaseCp1252(Utf8ToCp1252(utf8));
}

// The most characters a cell of Excel holds: a workbook with more is
// "repaired" by Excel cutting them off.
constexpr std::uint32_t kMostCellChars = 32767;

// A text longer than a cell holds refuses the workbook: cut, the value
// would be lost without a word.
void RefuseLongText(const std::string& field, std::int64_t line, std::string_view utf8) {
  std::size_t chars = 0;
  for (const char ch : utf8) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
  if (chars <= kMostCellChars) return;
  throw std::runtime_error(W1252("Linha ") + std::to_string(line) + W1252(", campo ") + field +
                           W1252(": o texto tem ") + std::to_string(chars) +
                           W1252(" caracteres, e uma célula do Excel guarda no máximo ") +
                           std::to_string(kMostCellChars) +
                           W1252("; a planilha não foi gravada (CSV, JSON Lines e SQLite guardam "
                                 "o texto inteiro)."));
}

// Whether the file at path may be replaced by a workbook: there is none, it
// is empty, or it is a workbook itself (a zip archive whose central
// directory, at its end, names xl/workbook.xml). Any other file (a
// database, a text given by mistake) is the user's, not ours to replace.
bool MayReplace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // none there, or unreadable: the replacer tells why
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return true;  // a device or a folder: the replacer refuses it
  }
  char head[4] = {};
  bool ok = ::pread(fd, head, 4, 0) == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
  if (ok) {
    const off_t tailSize = std::min<off_t>(st.st_size, off_t{4} << 20);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    ok = ::pread(fd, tail.data(), tail.size(), st.st_size - tailSize) == tailSize &&
         tail.find("xl/workbook.xml") != std::string::npos;
  }
  ::close(fd);
  return ok;
}

bool Hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A growing buffer written through a pointer: the room a row may need is
// asked for once, then filled without checks.
class TBuf {
 public:
  char* Room(std::size_t n) {
    if (size_ + n > cap_) {
      const std::size_t cap = std::max(cap_ * 2, size_ + n + 4096);
      auto d = std::make_unique<char[]>(cap);
      if (size_) std::memcpy(d.get(), data_.get(), size_);
      data_ = std::move(d);
      cap_ = cap;
    }
    return data_.get() + size_;
  }
  void Grew(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void Clear() { size_ = 0; }
  std::string_view View() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, cap_ = 0;
};

char* Copy(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}
template <std::size_t N>
char* Lit(char* p, const char (&s)[N]) {
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}
char* Int(char* p, std::int64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// Byte classes of a cell's text: 1 escaped for XML (& < >), 2 a control
// character XML cannot hold (all below 0x20 but tab and line feed), 4 "_",
// which may start a sequence Excel reads as an escape.
constexpr std::array<unsigned char, 256> MakeTextClasses() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[static_cast<std::size_t>(b)] = 2;
  t['\t'] = t['\n'] = 0;
  t['&'] = t['<'] = t['>'] = 1;
  t['_'] = 4;
  return t;
}
constexpr std::array<unsigned char, 256> kTextClasses = MakeTextClasses();

constexpr bool Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The most bytes a text of n bytes takes in the XML (a control character
// becomes "_xHHHH_"; a literal "_xHHHH_", 7 bytes, gets 6 more).
constexpr std::size_t MostXml(std::size_t n) { return n * 7; }

// Text as Excel reads a cell's text back: "_xHHHH_" there is the escape of
// a character, so a literal one has its "_" written "_x005F_" (which Excel
// reads back as "_"); a control character XML cannot hold is written in
// that escape ("_x0001_"); & < > as XML's entities.
char* XmlText(char* p, std::string_view text) {
  unsigned all = 0;
  for (const char c : text) all |= kTextClasses[static_cast<unsigned char>(c)];
  if (all == 0) return Copy(p, text);
  static const char* hex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (kTextClasses[static_cast<unsigned char>(c)]) {
      case 0:
        *p++ = c;
        break;
      case 1:
        p = c == '&' ? Lit(p, "&amp;") : c == '<' ? Lit(p, "&lt;") : Lit(p, "&gt;");
        break;
      case 2: {
        const auto b = static_cast<unsigned char>(c);
        p = Lit(p, "_x00");
        *p++ = hex[b >> 4];
        *p++ = hex[b & 15];
        *p++ = '_';
        break;
      }
      default:
        if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' && Hex(text[i + 2]) &&
            Hex(text[i + 3]) && Hex(text[i + 4]) && Hex(text[i + 5]))
          p = Lit(p, "_x005F");
        *p++ = c;
        break;
    }
  }
  return p;
}

// The text of a cell of inline text, whole.
char* TextCell(char* p, std::string_view ref, std::uint32_t row, std::string_view text,
               bool title) {
  p = Lit(p, "<c r=\"");
  p = Copy(p, ref);
  p = Int(p, row);
  p = title ? Lit(p, "\" s=\"1\" t=\"inlineStr\"><is><t") : Lit(p, "\" t=\"inlineStr\"><is><t");
  if (!text.empty() && (Space(text.front()) || Space(text.back())))
    p = Lit(p, " xml:space=\"preserve\"");
  *p++ = '>';
  p = XmlText(p, text);
  return Lit(p, "</t></is></c>");
}

// A number of the ISO forms ("-0012.50") as a cell's value takes it, the
// shortest form of the same decimal ("-12.5"): what it is read back as, to
// the digit.
char* Decimal(char* p, std::string_view s) {
  bool minus = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) minus = s[i++] == '-';
  std::size_t dot = s.find('.', i);
  if (dot == std::string_view::npos) dot = s.size();
  std::size_t a = i;
  while (a + 1 < dot && s[a] == '0') ++a;
  std::size_t end = s.size();
  if (dot < s.size()) {
    while (end > dot + 1 && s[end - 1] == '0') --end;
    if (end == dot + 1) end = dot;
  } else {
    end = dot;
  }
  const std::string_view digits = s.substr(a, end - a);
  // ".5" and "-.0" (a field's text with no digit before its separator)
  // as a number is written: "0.5", "0".
  if (digits.empty() || digits == "0") return Copy(p, "0");
  if (minus) *p++ = '-';
  if (digits.front() == '.') *p++ = '0';
  return Copy(p, digits);
}

std::string XmlAttr(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// "A", "B", ... "XFD": a column's letters.
std::string ColumnLetters(std::size_t index) {
  std::string s;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The XML a thread makes before deflate takes it.
constexpr std::size_t kXmlSlice = 48 << 10;

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

}  // namespace

std::int64_t TXlsxRows::ExcelSerial(int year, int month, int day) {
  // Day 1 is 1900-01-01, and Excel counts a 29 February 1900 that was not:
  // the days from 1 March 1900 on are one more.
  const std::int64_t n = DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 31);
  return n >= 60 ? n + 1 : n;
}

std::string TXlsxRows::ExcelDatePattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // d and y are Excel's letters too, and separators stand as they are.
    if (c == 'd' || c == 'y' || c == '/' || c == '-' || c == '.' || c == ' ') {
      out += c;
    } else if (c == 'M') {
      out += 'm';
    } else if (c == '\'') {
      // Quoted text of Qt's patterns: the same in Excel's quotes.
      const std::size_t end = pattern.find('\'', i + 1);
      const std::string_view text =
          pattern.substr(i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1);
      out += '"';
      out += text;
      out += '"';
      i = end == std::string_view::npos ? pattern.size() : end;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out.empty() ? "yyyy-mm-dd" : out;
}

// A piece in the making: the lines of a batch, the sheet and row each goes
// in (given in line order, where the rows are counted), and once made, each
// sheet's deflated XML of them.
struct TXlsxRows::Job {
  TTypedLines Lines;
  struct Place {
    std::uint32_t Part, Row;
  };
  std::vector<Place> Places;
  struct Piece {
    std::uint32_t Part;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
    std::string Deflated;
    std::vector<std::uint32_t> Lines;  // of Lines.Lines, in order
  };
  std::vector<Piece> Pieces;
  std::size_t Used = 0;  // of Pieces (the others are room kept)
  bool Done = false;
  void Clear() {
    Lines.Clear();
    Places.clear();
    for (Piece& p : Pieces) {
      p.Deflated.clear();
      p.Lines.clear();
    }
    Used = 0;
    Done = false;
  }
};

// What a thread making pieces keeps between them.
struct TXlsxRows::Scratch {
  TDeflater Deflater{1};  // the fastest
  TBuf Xml;
  std::vector<std::int32_t> PieceOf;  // by part: its piece in the job, or -1
};

struct TXlsxRows::Book {
  struct Part {
    std::string Name;
    std::size_t Record;
    // The pieces, in order, in the spool; what they hold, combined.
    struct Chunk {
      std::uint64_t At, Size;
    };
    std::vector<Chunk> Chunks;
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0, Deflated = 0;
  };
  std::vector<Part> Parts;                   // in the order they were made: sheet1, ...
  std::vector<std::uint32_t> Rows;           // by part: the rows given it (the line order's)
  std::vector<std::string> Bases;            // by record: its sheets' name, before " (2)"
  std::vector<std::vector<std::uint32_t>> Of;  // by record: its parts
  std::vector<std::string> Names;            // every sheet's, upper-cased: Excel compares them so
  std::vector<std::string> Columns;          // the letters of column c
  int DecimalStyle[16] = {};                 // the style of a number of d decimals
  std::vector<int> DecimalsUsed;
  std::time_t Created = 946684800;           // 2000-01-01 00:00 UTC

  // The unnamed file the pieces wait in.
  int Spool = -1;
  std::uint64_t SpoolSize = 0;

  // The threads, the jobs in line order, and the first failure.
  std::mutex M;
  std::condition_variable Work, Room;
  std::vector<std::thread> Threads;
  unsigned MostThreads = 1;
  std::size_t MostInFlight = 3;
  std::deque<std::unique_ptr<Job>> InFlight;  // submitted, in order
  std::deque<Job*> Waiting;                   // not yet taken by a thread
  std::vector<std::unique_ptr<Job>> Free;
  bool Writing = false, Stop = false;
  int Error = 0;                 // errno of the spool's writes
  std::exception_ptr Failure;    // any other
  std::unique_ptr<Job> Pending;  // rows given one by one

  ~Book() {
    {
      std::lock_guard lock(M);
      Stop = true;
    }
    Work.notify_all();
    Room.notify_all();
    for (std::thread& t : Threads) t.join();
    if (Spool >= 0) ::close(Spool);
  }
};

namespace {

// An unnamed file in dir (gone with the process, whatever ends it), or a
// named one removed at once where the file system has no unnamed files.
int OpenSpool(const std::string& dir) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string name = dir + "/.ravelin-xlsx-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int ReadAll(int fd, char* to, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    to += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

TXlsxRows::TXlsxRows(TRowFormatOptions options) : options_(std::move(options)) {}

TXlsxRows::~TXlsxRows() {
  Abort();
}

void TXlsxRows::Open(const std::vector<TDetailParams>& records) {
  if (!MayReplace(options_.Out))
    throw EFileError(W1252("O arquivo "), options_.Out,
                     W1252(" não é uma planilha XLSX; ele não foi substituído (escolha outro nome "
                           "ou apague-o antes)."));
  for (std::size_t r = 0; r < records.size(); ++r)
    if (records_[r].Columns.size() + 1 > kMaxColumns)
      throw std::runtime_error(W1252("O tipo de registro \"") + records[r].LineId + "\" tem " +
                               std::to_string(records_[r].Columns.size()) +
                               W1252(" campos: uma planilha XLSX tem no máximo 16.383 além da "
                                     "coluna Linha."));
  file_ = std::make_unique<TFileReplacer>(options_.Out);
  book_ = std::make_unique<Book>();
  Book& b = *book_;
  // The pieces wait beside the target, not in the system's folder: one
  // disk to have room on, the one the user chose, and a full one is met
  // where the failure is told.
  b.Spool = OpenSpool(DirOf(file_->TempPath()));
  if (b.Spool < 0) {
    const int err = errno;
    Abort();
    ThrowFileError("Não foi possível criar o arquivo ", options_.Out, err);
  }
  // The workbook's creation time is the data file's (a fixed one for a
  // stream), not the clock's: the same data gives the same bytes, so two
  // exports compare equal and a backup sees no change.
  struct stat st {};
  if (!options_.Source.DataFile.empty() && ::stat(options_.Source.DataFile.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode) && st.st_mtime > 0)
    b.Created = st.st_mtime;
  // As many threads as the reader's, at most (they share the cores), and
  // two pieces more under way than threads, no more: memory stays flat.
  // (Two keep every thread busy while the oldest piece is still being made;
  // each piece more holds a batch's cells and its deflated bytes, a MiB of
  // the peak for every one past two, and made no run faster.)
  // Six at most: with igzip's deflate six keep up with the reader (eight
  // were no faster, and held two MiB more).
  b.MostThreads =
      Threads ? Threads : static_cast<unsigned>(std::clamp(UsableCores(), 1, 6));
  b.MostInFlight = b.MostThreads + 2;
  // A style for each count of decimals a column has: 0 plain, 1 the title,
  // 2 dates, then those.
  std::size_t most = 1;
  for (const Record& rec : records_) {
    most = std::max(most, rec.Columns.size() + 1);
    for (const TField* f : rec.Fields)
      if (f->Format.Kind() == TValueKind::Number && f->Decimals > 0 && f->Decimals <= 15 &&
          std::find(b.DecimalsUsed.begin(), b.DecimalsUsed.end(), f->Decimals) ==
              b.DecimalsUsed.end())
        b.DecimalsUsed.push_back(f->Decimals);
  }
  std::sort(b.DecimalsUsed.begin(), b.DecimalsUsed.end());
  for (std::size_t i = 0; i < b.DecimalsUsed.size(); ++i)
    b.DecimalStyle[b.DecimalsUsed[i]] = static_cast<int>(3 + i);
  for (std::size_t c = 0; c < most; ++c) b.Columns.push_back(ColumnLetters(c));
  b.Of.assign(records.size(), {});
  for (std::size_t r = 0; r < records.size(); ++r) {
    // A sheet is named after its record's identifier and LINENAME.
    const std::string name =
        r < options_.Source.RecordNames.size() ? options_.Source.RecordNames[r] : std::string();
    std::string base = Cp1252ToUtf8(records[r].LineId);
    if (!name.empty()) base += (base.empty() ? "" : " ") + Cp1252ToUtf8(name);
    if (SheetNameOf(base, 31).empty()) base = "Registro " + std::to_string(r + 1);
    b.Bases.push_back(std::move(base));
    AddPart(r);
  }
}

void TXlsxRows::AddPart(std::size_t record) {
  Book& b = *book_;
  const std::size_t part = b.Of[record].size() + 1;
  const std::string& base = b.Bases[record];
  std::string name;
  // A name taken (two types of one identifier and name, or cut to the same
  // 31 characters) gets the next number.
  for (std::size_t n = part;; ++n) {
    const std::string suffix = n > 1 ? " (" + std::to_string(n) + ")" : std::string();
    name = SheetNameOf(base, 31 - suffix.size()) + suffix;
    if (std::find(b.Names.begin(), b.Names.end(), Upper(name)) == b.Names.end()) break;
  }
  b.Names.push_back(Upper(name));
  b.Of[record].push_back(static_cast<std::uint32_t>(b.Parts.size()));
  b.Rows.push_back(1);  // the title
  // The threads writing pieces add to the parts' records.
  std::lock_guard lock(b.M);
  b.Parts.push_back({});
  b.Parts.back().Name = name;
  b.Parts.back().Record = record;
}

void TXlsxRows::Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) {
  if (failed_) std::rethrow_exception(failed_);
  Book& b = *book_;
  if (!b.Pending) {
    std::lock_guard lock(b.M);
    if (!b.Free.empty()) {
      b.Pending = std::move(b.Free.back());
      b.Free.pop_back();
    }
  }
  if (!b.Pending) b.Pending = std::make_unique<Job>();
  TTypedLines& l = b.Pending->Lines;
  const std::size_t first = l.Cells.size();
  for (const TCell& c : cells) {
    l.Cells.push_back(TTypedLines::Keep(c, l.Bytes.size()));
    l.Bytes.append(c.Text);
  }
  l.Lines.push_back({line, record, first, cells.size()});
  Place(*b.Pending, record);
  if (l.Lines.size() >= PieceLines) Submit(std::move(b.Pending));
}

void TXlsxRows::PutLines(TTypedLines& lines) {
  if (failed_) std::rethrow_exception(failed_);
  Book& b = *book_;
  if (b.Pending) Submit(std::move(b.Pending));
  std::unique_ptr<Job> job;
  {
    std::lock_guard lock(b.M);
    if (!b.Free.empty()) {
      job = std::move(b.Free.back());
      b.Free.pop_back();
    }
  }
  if (!job) job = std::make_unique<Job>();
  // The batch's buffers go with the piece, and the batch gets the room of
  // one written before.
  std::swap(job->Lines, lines);
  for (const TTypedLines::Item& item : job->Lines.Lines) Place(*job, item.Record);
  Submit(std::move(job));
}

void TXlsxRows::Place(Job& job, std::size_t record) {
  Book& b = *book_;
  if (b.Rows[b.Of[record].back()] >= kMaxRows) AddPart(record);
  const std::uint32_t part = b.Of[record].back();
  job.Places.push_back({part, ++b.Rows[part]});
}

void TXlsxRows::Fail() {
  int err = 0;
  std::exception_ptr failure;
  {
    std::lock_guard lock(book_->M);
    err = book_->Error;
    failure = book_->Failure;
  }
  Abort();
  try {
    if (failure) std::rethrow_exception(failure);
    ThrowFileError("Erro ao gravar o arquivo ", options_.Out, err ? err : EIO);
  } catch (...) {
    failed_ = std::current_exception();
    throw;
  }
}

void TXlsxRows::Submit(std::unique_ptr<Job> job) {
  Book& b = *book_;
  std::unique_lock lock(b.M);
  b.Room.wait(lock, [&] { return b.InFlight.size() < b.MostInFlight || b.Error || b.Failure; });
  if (b.Error || b.Failure) {
    lock.unlock();
    Fail();
  }
  b.Waiting.push_back(job.get());
  b.InFlight.push_back(std::move(job));
  if (b.Threads.size() < b.MostThreads && b.Threads.size() < b.InFlight.size())
    b.Threads.emplace_back([this, &b] { Run(b); });
  lock.unlock();
  b.Work.notify_one();
}

void TXlsxRows::Run(Book& b) {
  Scratch scratch;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(b.M);
      b.Work.wait(lock, [&] { return b.Stop || !b.Waiting.empty(); });
      if (b.Stop) return;
      job = b.Waiting.front();
      b.Waiting.pop_front();
    }
    try {
      MakePiece(b, *job, scratch);
    } catch (...) {
      std::lock_guard lock(b.M);
      if (!b.Failure) b.Failure = std::current_exception();
    }
    // The pieces go to the spool in line order, written by whichever
    // thread finds the first one done.
    std::unique_lock lock(b.M);
    job->Done = true;
    if (b.Writing) continue;
    b.Writing = true;
    while (!b.InFlight.empty() && b.InFlight.front()->Done) {
      std::unique_ptr<Job> first = std::move(b.InFlight.front());
      b.InFlight.pop_front();
      const bool write = b.Error == 0 && !b.Failure;
      lock.unlock();
      int err = 0;
      std::uint64_t at = 0;
      {
        // SpoolSize is this thread's while Writing is set.
        at = b.SpoolSize;
        for (std::size_t p = 0; write && err == 0 && p < first->Used; ++p)
          err = WriteAll(b.Spool, first->Pieces[p].Deflated);
      }
      lock.lock();
      if (err) b.Error = err;
      if (write && !err) {
        for (std::size_t p = 0; p < first->Used; ++p) {
          const Job::Piece& piece = first->Pieces[p];
          Book::Part& part = b.Parts[piece.Part];
          part.Chunks.push_back({at, piece.Deflated.size()});
          part.Crc = Crc32Combine(part.Crc, piece.Crc, piece.Size);
          part.Size += piece.Size;
          part.Deflated += piece.Deflated.size();
          at += piece.Deflated.size();
        }
        b.SpoolSize = at;
      }
      lock.unlock();
      first->Clear();
      lock.lock();
      b.Free.push_back(std::move(first));
      b.Room.notify_all();
    }
    b.Writing = false;
    // The last piece is written (and Commit may read the parts) only now.
    b.Room.notify_all();
  }
}

void TXlsxRows::MakePiece(const Book& b, Job& job, Scratch& s) const {
  const TTypedLines& lines = job.Lines;
  // Each sheet's lines of the batch, in order.
  std::uint32_t most = 0;
  for (const Job::Place& place : job.Places) most = std::max(most, place.Part);
  if (s.PieceOf.size() <= most) s.PieceOf.resize(most + 1, -1);
  for (std::size_t i = 0; i < job.Places.size(); ++i) {
    const std::uint32_t part = job.Places[i].Part;
    if (s.PieceOf[part] < 0) {
      s.PieceOf[part] = static_cast<std::int32_t>(job.Used);
      if (job.Used == job.Pieces.size()) job.Pieces.emplace_back();
      job.Pieces[job.Used].Part = part;
      job.Pieces[job.Used].Lines.clear();
      ++job.Used;
    }
    job.Pieces[static_cast<std::size_t>(s.PieceOf[part])].Lines.push_back(
        static_cast<std::uint32_t>(i));
  }
  for (std::size_t p = 0; p < job.Used; ++p) {
    Job::Piece& piece = job.Pieces[p];
    s.PieceOf[piece.Part] = -1;
    piece.Size = 0;
    piece.Crc = 0;
    piece.Deflated.clear();
    s.Deflater.Start();
    s.Xml.Clear();
    // The XML goes to deflate a slice at a time: a thread's room for it
    // stays small, however many lines a piece holds.
    auto feed = [&] {
      const std::string_view xml = s.Xml.View();
      piece.Size += xml.size();
      piece.Crc = Crc32(piece.Crc, xml);
      s.Deflater.Feed(xml, piece.Deflated);
      s.Xml.Clear();
    };
    for (const std::uint32_t i : piece.Lines) {
      const TTypedLines::Item& item = lines.Lines[i];
      const std::uint32_t row = job.Places[i].Row;
      const std::span<const TTypedLines::Cell> cells(lines.Cells.data() + item.Cell, item.Count);
      std::size_t room = 128;
      for (const TTypedLines::Cell& c : cells) room += 96 + MostXml(c.TextSize);
      char* p0 = s.Xml.Room(room);
      char* o = Lit(p0, "<row r=\"");
      o = Int(o, row);
      o = Lit(o, "\"><c r=\"A");
      o = Int(o, row);
      o = Lit(o, "\"><v>");
      o = Int(o, item.Line);
      o = Lit(o, "</v></c>");
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const TTypedLines::Cell& cell = cells[c];
        const std::string_view ref = b.Columns[c + 1];
        switch (cell.Kind) {
          case TCellKind::Empty:
            break;
          case TCellKind::Integer:
            o = Lit(o, "<c r=\"");
            o = Copy(o, ref);
            o = Int(o, row);
            o = Lit(o, "\"><v>");
            o = Int(o, cell.YearOrInteger);
            o = Lit(o, "</v></c>");
            break;
          case TCellKind::Decimal: {
            o = Lit(o, "<c r=\"");
            o = Copy(o, ref);
            o = Int(o, row);
            const int style = b.DecimalStyle[cell.Decimals & 15];
            if (style) {
              o = Lit(o, "\" s=\"");
              o = Int(o, style);
            }
            o = Lit(o, "\"><v>");
            o = Decimal(o, lines.TextOf(cell));
            o = Lit(o, "</v></c>");
            break;
          }
          case TCellKind::Date:
            // Excel counts days from 1900; earlier dates stay text.
            if (cell.YearOrInteger >= 1900) {
              o = Lit(o, "<c r=\"");
              o = Copy(o, ref);
              o = Int(o, row);
              o = Lit(o, "\" s=\"2\"><v>");
              o = Int(o, ExcelSerial(cell.YearOrInteger, cell.Month, cell.Day));
              o = Lit(o, "</v></c>");
              break;
            }
            [[fallthrough]];
          case TCellKind::Text:
            if (cell.TextSize > kMostCellChars)
              RefuseLongText(records_[item.Record].Columns[c].Name, item.Line, lines.TextOf(cell));
            if (cell.TextSize) o = TextCell(o, ref, row, lines.TextOf(cell), false);
            break;
        }
      }
      o = Lit(o, "</row>");
      s.Xml.Grew(o);
      if (s.Xml.View().size() >= kXmlSlice) feed();
    }
    feed();
    s.Deflater.End(piece.Deflated);
  }
}

void TXlsxRows::Commit() {
  if (failed_) std::rethrow_exception(failed_);
  if (!book_) return;
  Book& b = *book_;
  try {
    if (b.Pending) Submit(std::move(b.Pending));
    bool failed = false;
    {
      std::unique_lock lock(b.M);
      // A job leaves InFlight before it is written: done once no thread
      // is writing either.
      b.Room.wait(lock,
                  [&] { return (b.InFlight.empty() && !b.Writing) || b.Error || b.Failure; });
      failed = b.Error || b.Failure;
    }
    if (failed) Fail();
    WriteBook();
    file_->Commit();
  } catch (...) {
    failed_ = std::current_exception();
    Abort();
    throw;
  }
  file_.reset();
  book_.reset();
}

namespace {

std::string Iso8601(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char s[32];
  std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return s;
}

}  // namespace

void TXlsxRows::WriteBook() {
  Book& b = *book_;
  TZipWriter zip([this](std::string_view bytes) { file_->Write(bytes); });
  const std::size_t sheets = b.Parts.size();
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string office = "application/vnd.openxmlformats-officedocument.";
  {
    std::string x = kXmlHead;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
         "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" ContentType=\"" + office +
         "extended-properties+xml\"/><Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + office +
         "spreadsheetml.styles+xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
         office + "spreadsheetml.sheet.main+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i)
      x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
           ".xml\" ContentType=\"" + office + "spreadsheetml.worksheet+xml\"/>";
    x += "</Types>";
    zip.Add("[Content_Types].xml", x);
  }
  {
    std::string x = kXmlHead;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
         "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rels +
         "/extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    zip.Add("_rels/.rels", x);
  }
  {
    std::string x = kXmlHead;
    x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/docPropsVTypes\"><Application>Microsoft Excel</Application><DocSecurity>0"
         "</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector size=\"2\" "
         "baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
         "<vt:variant><vt:i4>" + std::to_string(sheets) + "</vt:i4></vt:variant></vt:vector>"
         "</HeadingPairs><TitlesOfParts><vt:vector size=\"" + std::to_string(sheets) +
         "\" baseType=\"lpstr\">";
    for (const Book::Part& p : b.Parts) x += "<vt:lpstr>" + XmlAttr(p.Name) + "</vt:lpstr>";
    x += "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate>"
         "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
         "<AppVersion>12.0000</AppVersion></Properties>";
    zip.Add("docProps/app.xml", x);
  }
  {
    const std::string when = Iso8601(b.Created);
    std::string x = kXmlHead;
    x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
         "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\""
         "http://purl.org/dc/terms/\" xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator></dc:creator>"
         "<cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
         when + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + when +
         "</dcterms:modified></cp:coreProperties>";
    zip.Add("docProps/core.xml", x);
  }
  {
    std::string x = kXmlHead;
    x += "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rels +
         "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
         "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
         "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    for (std::size_t i = 0; i < sheets; ++i)
      x += "<sheet name=\"" + XmlAttr(b.Parts[i].Name) + "\" sheetId=\"" + std::to_string(i + 1) +
           "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    x += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    zip.Add("xl/workbook.xml", x);
  }
  {
    std::string x = kXmlHead;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 1; i <= sheets; ++i)
      x += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + rels +
           "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" + rels +
         "/styles\" Target=\"styles.xml\"/></Relationships>";
    zip.Add("xl/_rels/workbook.xml.rels", x);
  }
  {
    // Styles: 0 plain, 1 the title (bold), 2 dates, then a number format
    // for each count of decimals the columns have.
    std::string formats = "<numFmt numFmtId=\"164\" formatCode=\"" +
                          XmlAttr(ExcelDatePattern(options_.DatePattern)) + "\"/>";
    std::string xfs;
    for (std::size_t i = 0; i < b.DecimalsUsed.size(); ++i) {
      const std::string id = std::to_string(165 + i);
      formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"0." +
                 std::string(static_cast<std::size_t>(b.DecimalsUsed[i]), '0') + "\"/>";
      xfs += "<xf numFmtId=\"" + id +
             "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    std::string x = kXmlHead;
    x += "<styleSheet xmlns=\"" + main + "\"><numFmts count=\"" +
         std::to_string(1 + b.DecimalsUsed.size()) + "\">" + formats +
         "</numFmts><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family "
         "val=\"2\"/></font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "</font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
         "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
         "<left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\">"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs "
         "count=\"" + std::to_string(3 + b.DecimalsUsed.size()) +
         "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf "
         "numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
         "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
         "applyNumberFormat=\"1\"/>" + xfs +
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
         "</cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\""
         "TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    zip.Add("xl/styles.xml", x);
  }
  // The sheets: a head (the title row) and a tail made here, the pieces
  // between them read back from the spool.
  TDeflater deflater(1);
  TBuf head;
  std::string deflatedHead, deflatedTail, chunk;
  const std::string tail =
      "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  deflater.Piece(tail, deflatedTail);
  const std::uint32_t tailCrc = Crc32(0, tail);
  for (std::size_t i = 0; i < sheets; ++i) {
    const Book::Part& part = b.Parts[i];
    const Record& rec = records_[part.Record];
    const std::uint32_t rows = b.Rows[i];
    head.Clear();
    std::string top = kXmlHead;
    top.append("<worksheet xmlns=\"").append(main).append("\" xmlns:r=\"").append(rels);
    top.append("\"><dimension ref=\"A1:").append(b.Columns[rec.Columns.size()]);
    top.append(std::to_string(rows)).append("\"/><sheetViews><sheetView ");
    if (i == 0) top.append("tabSelected=\"1\" ");
    top += "workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"1\" topLeftCell=\"B2\" "
           "activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"topRight\" "
           "activeCell=\"B1\" sqref=\"B1\"/><selection pane=\"bottomLeft\" activeCell=\"A2\" "
           "sqref=\"A2\"/><selection pane=\"bottomRight\"/></sheetView></sheetViews>"
           "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData><row r=\"1\">";
    char* o = Copy(head.Room(top.size() + 256), top);
    o = TextCell(o, "A", 1, "Linha", true);
    head.Grew(o);
    for (std::size_t c = 0; c < rec.Columns.size(); ++c) {
      const std::string name = Cp1252ToUtf8(rec.Columns[c].Name);
      o = TextCell(head.Room(128 + MostXml(name.size())), b.Columns[c + 1], 1, name, true);
      head.Grew(o);
    }
    head.Grew(Lit(head.Room(8), "</row>"));
    deflatedHead.clear();
    deflater.Piece(head.View(), deflatedHead);
    std::uint32_t crc = Crc32(0, head.View());
    crc = Crc32Combine(crc, part.Crc, part.Size);
    crc = Crc32Combine(crc, tailCrc, tail.size());
    zip.Begin("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", crc,
              deflatedHead.size() + part.Deflated + deflatedTail.size() + kDeflateEnd.size(),
              head.View().size() + part.Size + tail.size());
    zip.Data(deflatedHead);
    // The pieces are gathered a megabyte at a time (read at once where
    // they lie together) and written so.
    constexpr std::size_t kGather = 1 << 20;
    chunk.clear();
    for (std::size_t k = 0; k < part.Chunks.size();) {
      const std::uint64_t at = part.Chunks[k].At;
      std::uint64_t size = part.Chunks[k].Size;
      for (++k; k < part.Chunks.size() && part.Chunks[k].At == at + size &&
                chunk.size() + size + part.Chunks[k].Size <= kGather;
           ++k)
        size += part.Chunks[k].Size;
      const std::size_t from = chunk.size();
      chunk.resize(from + size);
      if (const int err = ReadAll(b.Spool, chunk.data() + from, size, at))
        ThrowFileError("Erro ao ler os dados guardados para ", options_.Out, err);
      if (chunk.size() >= kGather) {
        zip.Data(chunk);
        chunk.clear();
      }
    }
    zip.Data(chunk);
    zip.Data(deflatedTail);
    zip.Data(kDeflateEnd);
  }
  zip.Finish();
}

void TXlsxRows::Abort() {
  book_.reset();
  file_.reset();
}

}  // namespace ravelin
