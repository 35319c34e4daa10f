#include "export/xlsxrows.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string Upper(const std::string& utf8) {
  std::string out = utf8;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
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

// Text as Excel reads a cell's text back: "_xHHHH_" there is the escape of
// a character, so a literal one has its "_" written "_x005F_" (which Excel
// reads back as "_"). out holds the text, NUL-ended for the library.
const char* CellText(std::string_view text, std::string& out) {
  out.clear();
  std::size_t from = 0;
  for (std::size_t at = text.find("_x"); at != std::string_view::npos; at = text.find("_x", at + 1)) {
    if (at + 7 > text.size() || text[at + 6] != '_' || !Hex(text[at + 2]) || !Hex(text[at + 3]) ||
        !Hex(text[at + 4]) || !Hex(text[at + 5]))
      continue;
    out.append(text.substr(from, at - from));
    out += "_x005F";
    from = at;  // the sequence itself follows, as it stands
  }
  out.append(text.substr(from));
  return out.c_str();
}

}  // namespace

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

TXlsxRows::TXlsxRows(TRowFormatOptions options) : options_(std::move(options)) {}

TXlsxRows::~TXlsxRows() {
  Abort();
}

void TXlsxRows::Open(const std::vector<TDetailParams>& records) {
  if (!MayReplace(options_.Out))
    throw EFileError(W1252("O arquivo "), options_.Out,
                     W1252(" não é uma planilha XLSX; ele não foi substituído (escolha outro nome "
                           "ou apague-o antes)."));
  file_ = std::make_unique<TFileReplacer>(options_.Out);
  lxw_workbook_options opt{};
  opt.constant_memory = LXW_TRUE;
  // The rows wait in temporary files (removed as they are made) in the
  // target's folder, not the system's: one disk to have room on, the one
  // the user chose, and a full one is met where the failure is told.
  tmpdir_ = DirOf(options_.Out);
  opt.tmpdir = tmpdir_.data();
  // Large files pass 4 GB of sheet data before compression.
  opt.use_zip64 = LXW_TRUE;
  // libxlsxwriter writes the whole workbook at the end, into the file made
  // beside the target, which then replaces the target.
  book_ = workbook_new_opt(file_->TempPath().c_str(), &opt);
  if (!book_) ThrowFileError("Não foi possível criar o arquivo ", options_.Out, ENOMEM);
  // The workbook's creation time is the data file's (a fixed one for a
  // stream), not the clock's: the same data gives the same bytes, so two
  // exports compare equal and a backup sees no change.
  {
    lxw_doc_properties props{};
    props.created = 946684800;  // 2000-01-01 00:00 UTC
    struct stat st {};
    if (!options_.Source.DataFile.empty() && ::stat(options_.Source.DataFile.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_mtime > 0)
      props.created = st.st_mtime;
    workbook_set_properties(book_, &props);
  }
  title_ = workbook_add_format(book_);
  format_set_bold(title_);
  date_ = workbook_add_format(book_);
  format_set_num_format(date_, ExcelDatePattern(options_.DatePattern).c_str());
  // libxlsxwriter keeps every sheet's rows in a file of its own, open
  // until the end: a layout of a thousand record types needs that many.
  if (rlimit lim{}; ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
                    lim.rlim_cur < records.size() + 64 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, records.size() + 64);
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  sheets_.assign(records.size(), {});
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records_[r].Columns.size() + 1 > kMaxColumns) {
      Abort();
      throw std::runtime_error(W1252("O tipo de registro \"") + records[r].LineId + "\" tem " +
                               std::to_string(records_[r].Columns.size()) +
                               W1252(" campos: uma planilha XLSX tem no máximo 16.383 além da "
                                     "coluna Linha."));
    }
    const std::string name =
        r < options_.Source.RecordNames.size() ? options_.Source.RecordNames[r] : std::string();
    std::string base = Cp1252ToUtf8(records[r].LineId);
    if (!name.empty()) base += (base.empty() ? "" : " ") + Cp1252ToUtf8(name);
    if (SheetNameOf(base, 31).empty()) base = "Registro " + std::to_string(r + 1);
    sheets_[r].Base = base;
    AddSheet(sheets_[r], r);
  }
}

lxw_worksheet* TXlsxRows::AddSheet(Sheet& s, std::size_t record) {
  const std::size_t part = s.Parts.size() + 1;
  std::string name;
  // A name taken (two types of one identifier and name, or cut to the same
  // 31 characters) gets the next number.
  for (std::size_t n = part;; ++n) {
    const std::string suffix = n > 1 ? " (" + std::to_string(n) + ")" : std::string();
    name = SheetNameOf(s.Base, 31 - suffix.size()) + suffix;
    if (std::find(names_.begin(), names_.end(), Upper(name)) == names_.end()) break;
  }
  names_.push_back(Upper(name));
  errno = 0;
  lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
  if (!sheet || (!sheet->optimize_tmpfile && errno != 0)) {
    // Its rows' file could not be made (no more files open, no room).
    const int err = errno ? errno : ENOMEM;
    Abort();  // the other sheets' files go at once, not when the run unwinds
    ThrowFileError("Não foi possível criar a aba \"" + name + "\" da planilha ", options_.Out, err);
  }
  s.Parts.push_back(sheet);
  s.Row = 0;
  lxw_error e = worksheet_write_string(sheet, 0, 0, "Linha", title_);
  const Record& rec = records_[record];
  for (std::size_t c = 0; c < rec.Columns.size() && e == LXW_NO_ERROR; ++c)
    e = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c + 1),
                               CellText(Cp1252ToUtf8(rec.Columns[c].Name), text_), title_);
  if (e != LXW_NO_ERROR) Fail(e, 0);
  worksheet_freeze_panes(sheet, 1, 1);
  s.Row = 1;
  return sheet;
}

lxw_format* TXlsxRows::DecimalFormat(int decimals) {
  lxw_format*& f = decimals_[decimals];
  if (!f) {
    f = workbook_add_format(book_);
    format_set_num_format(f, ("0." + std::string(static_cast<std::size_t>(decimals), '0')).c_str());
  }
  return f;
}

void TXlsxRows::Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) {
  Sheet& s = sheets_[record];
  if (s.Row >= kMaxRows) AddSheet(s, record);
  lxw_worksheet* sheet = s.Parts.back();
  const lxw_row_t row = s.Row++;
  lxw_error e = worksheet_write_number(sheet, row, 0, static_cast<double>(line), nullptr);
  for (std::size_t c = 0; c < cells.size() && e == LXW_NO_ERROR; ++c) {
    const TCell& cell = cells[c];
    const auto col = static_cast<lxw_col_t>(c + 1);
    switch (cell.Kind) {
      case TCellKind::Empty:
        break;
      case TCellKind::Integer:
        e = worksheet_write_number(sheet, row, col, static_cast<double>(cell.Integer), nullptr);
        break;
      case TCellKind::Decimal:
        e = worksheet_write_number(sheet, row, col, cell.Number(), DecimalFormat(cell.Decimals));
        break;
      case TCellKind::Date:
        // Excel counts days from 1900; earlier dates stay text.
        if (cell.Year >= 1900) {
          lxw_datetime dt{cell.Year, cell.Month, cell.Day, 0, 0, 0.0};
          e = worksheet_write_datetime(sheet, row, col, &dt, date_);
          break;
        }
        [[fallthrough]];
      case TCellKind::Text:
        if (cell.Text.empty()) break;
        e = worksheet_write_string(sheet, row, col, CellText(cell.Text, text_), nullptr);
        break;
    }
  }
  if (e != LXW_NO_ERROR) Fail(e, line);
}

void TXlsxRows::Fail(int error, std::int64_t line) {
  Abort();
  std::string where = line > 0 ? " (linha " + std::to_string(line) + ")" : std::string();
  throw EFileError(W1252("Não foi possível gravar a planilha "), options_.Out,
                   where + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

void TXlsxRows::Commit() {
  if (!book_) return;
  // libxlsxwriter does not check its writes of the rows it keeps: a full
  // disk there would give a workbook cut short, written as if whole.
  for (const Sheet& sheet : sheets_)
    for (lxw_worksheet* part : sheet.Parts)
      if (FILE* rows = part->optimize_tmpfile)
        if (std::fflush(rows) != 0 || std::ferror(rows)) {
          const int err = errno ? errno : EIO;
          Abort();
          ThrowFileError("Erro ao gravar o arquivo ", options_.Out, err);
        }
  lxw_workbook* book = book_;
  book_ = nullptr;
  errno = 0;
  const lxw_error e = workbook_close(book);
  const int err = errno;
  // Nor its writes of the parts it assembles at the end: a write that
  // failed there leaves its reason behind.
  const bool writeFailed = err == ENOSPC || err == EDQUOT || err == EFBIG || err == EIO;
  if (e != LXW_NO_ERROR || writeFailed) {
    file_.reset();
    if (err != 0) ThrowFileError("Erro ao gravar o arquivo ", options_.Out, err);
    Fail(e, 0);
  }
  file_->Commit();
  file_.reset();
}

void TXlsxRows::Abort() {
  if (book_) lxw_workbook_free(book_);
  book_ = nullptr;
  file_.reset();
}

}  // namespace ravelin
