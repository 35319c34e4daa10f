/*
 * Turns a table of fields, copied from the grid, a spreadsheet or a text manual, into layout
 * fields, working on Windows-1252 bytes throughout. ParseFieldTable picks one separator for the
 * whole text, SplitRows cuts it into rows of cells, and the first row that is not empty settles
 * the columns: FromTitles reads them from a title row, Untitled assumes a fixed order. One TReader
 * then takes the data rows in order, because it carries the column where the next field may start
 * and fills gaps with fixed fields. Each step returns its error as a message, and the first one
 * ends the parse with its line number and no fields.
 */
#include "layout/fieldtable.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "layout/ruleitems.h"
#include "text/cp1252.h"
#include "text/intconv.h"

namespace ravelin {

namespace {

enum class TRole {
  Ignored,
  Id,
  Name,
  Type,
  Size,
  Decimals,
  Start,
  End,
  Position,
  Picture,
  Remarks,
  Rules  // the grid's own last column: the field's bank rules as the file writes them
};
// Sizes the tables indexed by role, so Rules must stay the last enumerator.
constexpr std::size_t kRoleCount = static_cast<std::size_t>(TRole::Rules) + 1;

struct TRow {
  int Line = 0;  // where the row begins; a quoted cell may hold line breaks
  std::vector<std::string> Cells;
};

enum class TSplit { Tab, Semicolon, Blanks };

constexpr std::size_t kNone = std::string_view::npos;
// No bank line comes near this; sizes and columns stay below it, so a gap or
// a sum of picture counts stays a size the grid takes back.
constexpr std::int64_t kMaxSize = 1'000'000;

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// t[i] must be a line end; CR LF counts as one, and so does a lone CR or LF.
std::size_t AfterLineEnd(std::string_view t, std::size_t i) {
  return t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n' ? i + 2 : i + 1;
}

// Where a cell quoted as spreadsheets quote it ends (its closing quote), or
// kNone when the cell at i is not one: a quote that is not closed before the
// next separator or line end is the cell's own text.
std::size_t QuotedEnd(std::string_view t, std::size_t i, char sep) {
  if (i >= t.size() || t[i] != '"') return kNone;
  // Separators and line ends between the quotes are passed over, so one cell may span several
  // lines.
  for (std::size_t k = i + 1; k < t.size(); ++k) {
    if (t[k] != '"') continue;
    // A doubled quote stands for one quote inside the cell and does not close it.
    if (k + 1 < t.size() && t[k + 1] == '"') {
      ++k;
      continue;
    }
    // A closing quote must end the cell. In "abc" def the text goes on after it, so the quotes are
    // taken as plain characters.
    if (k + 1 == t.size() || t[k + 1] == sep || IsLineEnd(t[k + 1])) return k;
    return kNone;
  }
  return kNone;
}

// Cells of a text manual's line: runs of two or more blanks part them, one
// blank belongs to the words of a name or remark.
std::vector<std::string> BlankCells(std::string_view s) {
  // "01  Nome do campo   9(5)" gives three cells. A single blank at the end of the line stays in
  // the last cell until it is trimmed.
  std::vector<std::string> cells;
  std::size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && s[p] == ' ') ++p;
    if (p >= s.size()) break;
    std::size_t q = p;
    while (q < s.size() && !(s[q] == ' ' && q + 1 < s.size() && s[q + 1] == ' ')) ++q;
    cells.emplace_back(s.substr(p, q - p));
    p = q;
  }
  return cells;
}

std::vector<TRow> SplitRows(std::string_view t, TSplit split) {
  std::vector<TRow> rows;
  int line = 1;
  std::size_t i = 0;
  while (i < t.size()) {
    // The line is taken before the cells are read, as a quoted cell moves the count on.
    TRow row{line, {}};
    if (split == TSplit::Blanks) {
      std::size_t end = i;
      while (end < t.size() && !IsLineEnd(t[end])) ++end;
      row.Cells = BlankCells(t.substr(i, end - i));
      i = end;
    } else {
      const char sep = split == TSplit::Tab ? '\t' : ';';
      // A separator at the very end of a row goes round once more and adds an empty cell, which
      // keeps later cells in their columns.
      for (;;) {
        std::string cell;
        const std::size_t close = QuotedEnd(t, i, sep);
        if (close != kNone) {
          for (std::size_t k = i + 1; k < close; ++k) {
            // QuotedEnd lets only doubled quotes stand before the closing one, so the next
            // character is the second of the pair and is skipped.
            if (t[k] == '"') {
              cell += '"';
              ++k;
            } else if (IsLineEnd(t[k])) {
              // The grid's cells are one line each.
              cell += ' ';
              // CR LF becomes one blank and counts as one line.
              if (t[k] == '\r' && k + 1 < close && t[k + 1] == '\n') ++k;
              ++line;
            } else {
              cell += t[k];
            }
          }
          i = close + 1;
        } else {
          std::size_t k = i;
          while (k < t.size() && t[k] != sep && !IsLineEnd(t[k])) ++k;
          cell.assign(t.substr(i, k - i));
          i = k;
        }
        row.Cells.push_back(std::move(cell));
        if (i < t.size() && t[i] == sep) {
          ++i;
          continue;
        }
        break;
      }
    }
    // Here i is at a line end or at the end of the text: a quoted cell is accepted only when one
    // of these or a separator follows it. A final line break therefore adds no extra row.
    if (i < t.size()) i = AfterLineEnd(t, i);
    ++line;
    rows.push_back(std::move(row));
  }
  return rows;
}

bool IsBlank(char c) {
  // 0xA0 is the no-break space of Windows-1252, trimmed and collapsed like any other blank.
  return c == ' ' || c == '\t' || c == '\xA0';
}

std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Lower case without accents, without "." and ":", blanks collapsed: how a
// column title or a type word is compared.
std::string Folded(std::string_view s) {
  // "Posição  Inicial:" becomes "posicao inicial". The signs º and ° are kept as they are, which
  // is why the title table lists "n" with each of them.
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    char f = ch;
    if (c >= 'A' && c <= 'Z')
      f = static_cast<char>(c + 32);
    else if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5))
      f = 'a';
    else if (c == 0xC7 || c == 0xE7)
      f = 'c';
    else if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB))
      f = 'e';
    else if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF))
      f = 'i';
    else if (c == 0xD1 || c == 0xF1)
      f = 'n';
    else if ((c >= 0xD2 && c <= 0xD6) || (c >= 0xF2 && c <= 0xF6))
      f = 'o';
    else if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC))
      f = 'u';
    else if (ch == '.' || ch == ':')
      continue;
    if (IsBlank(f)) {
      // Blanks before the first letter are dropped and a run of them leaves one; the last pop_back
      // takes off one at the end.
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += f;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Folded must be written just as the function Folded returns it, in lower case without accents,
// "." or ":"; any other spelling would never match.
struct TTitle {
  std::string_view Folded;
  TRole Role;
};
// "Nome" before "Campo": manuals that have both number their fields in "Campo".
constexpr TTitle kTitles[] = {
    {"id", TRole::Id},
    {"#", TRole::Id},
    {"n\xBA", TRole::Id},
    {"n\xB0", TRole::Id},
    {"item", TRole::Id},
    {"seq", TRole::Id},
    {"sequencia", TRole::Id},
    {"ordem", TRole::Id},
    {"nome", TRole::Name},
    {"nome do campo", TRole::Name},
    {"name", TRole::Name},
    {"campo", TRole::Name},
    {"descricao do campo", TRole::Name},
    {"field", TRole::Name},
    {"tipo", TRole::Type},
    {"tipo de dado", TRole::Type},
    {"type", TRole::Type},
    {"tam", TRole::Size},
    {"tamanho", TRole::Size},
    {"digitos", TRole::Size},
    {"comprimento", TRole::Size},
    {"qtde", TRole::Size},
    {"bytes", TRole::Size},
    {"size", TRole::Size},
    {"dec", TRole::Decimals},
    {"decimais", TRole::Decimals},
    {"casas decimais", TRole::Decimals},
    {"de", TRole::Start},
    {"ini", TRole::Start},
    {"inicio", TRole::Start},
    {"inicial", TRole::Start},
    {"posicao inicial", TRole::Start},
    {"pos inicial", TRole::Start},
    {"start", TRole::Start},
    {"ate", TRole::End},
    {"fim", TRole::End},
    {"final", TRole::End},
    {"posicao final", TRole::End},
    {"pos final", TRole::End},
    {"end", TRole::End},
    {"posicao", TRole::Position},
    {"posicoes", TRole::Position},
    {"pos", TRole::Position},
    {"picture", TRole::Picture},
    {"pic", TRole::Picture},
    {"formato", TRole::Picture},
    {"mascara", TRole::Picture},
    {"format", TRole::Picture},
    {"observacoes", TRole::Remarks},
    {"observacao", TRole::Remarks},
    {"obs", TRole::Remarks},
    {"descricao", TRole::Remarks},
    {"conteudo", TRole::Remarks},
    {"comentario", TRole::Remarks},
    {"comentarios", TRole::Remarks},
    {"significado", TRole::Remarks},
    {"regras", TRole::Rules},
};

std::optional<TRole> TitleRole(std::string_view cell) {
  const std::string f = Folded(cell);
  for (const TTitle& t : kTitles)
    if (t.Folded == f) return t.Role;
  return std::nullopt;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> Whole(std::string_view s) {
  // Signs, blanks and the empty text are refused here, whatever TryStrToInt would make of them.
  if (!IsDigits(s)) return std::nullopt;
  return TryStrToInt(s);
}

// A position cell: "1", "1-3", "001 a 003", "1/3".
struct TRange {
  std::int32_t Start = 0;
  std::optional<std::int32_t> End;
};
// "001 a 003" reads as 1, then the word "a" between blanks, then 3. A number alone leaves End
// unset, and text before the first digit or after the second number gives no range.
std::optional<TRange> ReadRange(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size() && s[a] >= '0' && s[a] <= '9') ++a;
  std::optional<std::int32_t> start = Whole(s.substr(0, a));
  if (!start) return std::nullopt;
  if (a == s.size()) return TRange{*start, std::nullopt};
  std::size_t b = a;
  while (b < s.size() && !(s[b] >= '0' && s[b] <= '9')) ++b;
  // Folding strips the blanks around the joining word and turns "até" into "ate"; blanks alone
  // fold to the empty text, so "1 3" is a range too.
  const std::string between = Folded(s.substr(a, b - a));
  if (between != "-" && between != "a" && between != "/" && between != "ate" && between != "")
    return std::nullopt;
  std::optional<std::int32_t> end = Whole(s.substr(b));
  if (!end) return std::nullopt;
  return TRange{*start, end};
}

// Size counts the decimals as well: 9(13)V99 has Size 15 and Decimals 2, since the V takes no byte
// of the line.
struct TPicture {
  std::string Type;
  std::int32_t Size = 0;
  std::int32_t Decimals = 0;
  // S9(7)V99: the layout keeps no sign, so such a field cannot be pasted as
  // it is (a negative value would be read as a positive one).
  bool Signed = false;
};

// COBOL-like pictures as bank manuals write them: 9(13)V99, 9(5), X(30), X,
// 99, S9(7)V9(2); a date written as its mask (DDMMAAAA, AAAA-MM-DD).
std::optional<TPicture> ReadPicture(std::string_view cell) {
  // Blanks go and letters are raised first, so "pic 9(5) v99" and "9(5)V99" are read alike.
  std::string p;
  for (char c : cell)
    if (!IsBlank(c)) p += static_cast<char>(UpperCp1252(static_cast<unsigned char>(c)));
  // The longer prefix is tried first; with "PIC" first, "PICTURE" would leave "TURE" behind.
  for (std::string_view prefix : {"PICTURE", "PIC"})
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0) {
      p.erase(0, prefix.size());
      break;
    }
  if (!p.empty() && p.back() == '.') p.pop_back();
  if (p.empty()) return std::nullopt;
  // A date mask needs both D and M and counts its separators: DDMMAAAA has size 8, AAAA-MM-DD has
  // size 10.
  if (p.find('D') != std::string::npos && p.find('M') != std::string::npos &&
      p.find_first_not_of("DMAY/.-") == std::string::npos && p.size() <= 10)
    return TPicture{TypeData(), static_cast<std::int32_t>(p.size()), 0};
  std::size_t i = 0;
  bool sign = false;
  if (p[0] == 'S') {
    sign = true;
    ++i;
  }
  std::int64_t text = 0, before = 0, after = 0;
  bool point = false;
  while (i < p.size()) {
    const char c = p[i++];
    if (c == 'V') {
      // One V at most, and not after any text character.
      if (point || text > 0) return std::nullopt;
      point = true;
      continue;
    }
    if (c != '9' && c != 'X' && c != 'A') return std::nullopt;
    std::int64_t n = 1;
    if (i < p.size() && p[i] == '(') {
      const std::size_t close = p.find(')', i);
      // At most seven digits in the brackets, so the count fits 32 bits; empty brackets and a
      // count of zero are refused just below.
      if (close == std::string::npos || close - i - 1 > 7) return std::nullopt;
      std::optional<std::int32_t> count = Whole(std::string_view(p).substr(i + 1, close - i - 1));
      if (!count || *count == 0) return std::nullopt;
      n = *count;
      i = close + 1;
    }
    // Digits count before or after the V. X or A may share a picture with 9, which makes the field
    // text, but not with a sign or a V.
    if (c == '9')
      (point ? after : before) += n;
    else if (point || sign)
      return std::nullopt;
    else
      text += n;
    // Tested after each item, so a long chain of counts cannot grow past what the 32-bit casts
    // below hold.
    if (text + before + after > kMaxSize) return std::nullopt;
  }
  const std::int64_t size = text + before + after;
  if (size == 0) return std::nullopt;
  if (text > 0) return TPicture{TypeAlfabetico(), static_cast<std::int32_t>(size), 0};
  return TPicture{TypeNumerico(), static_cast<std::int32_t>(size), static_cast<std::int32_t>(after),
                  sign};
}

// A type column's word: the grid's names and letters, and the words manuals use.
std::optional<std::string> ReadType(std::string_view cell) {
  // The grid's own names are compared as written before any folding, so they win over the word
  // lists.
  for (const TFieldTypeInfo& t : kFieldTypes)
    if (cell == t.Name) return std::string(t.Name);
  const std::string f = Folded(cell);
  auto any = [&f](std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), f) != words.end();
  };
  // The prefix test also takes spellings such as "alfa-numerico" that the list lacks.
  if (any({"a", "x", "an", "alfabetico", "alfanumerico", "alfa", "texto", "caractere"}) ||
      f.rfind("alfa", 0) == 0)
    return TypeAlfabetico();
  if (any({"n", "9", "num", "numerico", "numero", "inteiro", "decimal", "valor"}))
    return TypeNumerico();
  if (any({"d", "data", "date"})) return TypeData();
  if (any({"l", "b", "logico", "booleano", "bool"})) return TypeLogico();
  if (any({"f", "fixo", "constante"})) return TypeFixo();
  return std::nullopt;
}

// The grid's own type cells, which no manual's end column can hold.
bool IsGridType(std::string_view cell) {
  for (const TFieldTypeInfo& t : kFieldTypes)
    if (cell == t.Name || (cell.size() == 1 && UpperCp1252(static_cast<unsigned char>(cell[0])) ==
                                                   static_cast<unsigned char>(t.Letter)))
      return true;
  return false;
}

// Roles and Titles run in parallel, one entry a column, with unused columns kept as Ignored so
// that a cell's index is also its role's index.
struct TColumns {
  std::vector<TRole> Roles;         // by cell
  std::vector<std::string> Titles;  // by cell, for messages
  bool Grid = false;                // Id, Ini and Fim are the grid's to compute
  bool RestToRemarks = false;       // cells past the known ones are more remarks
};

// Names a column in error messages when the table came without titles.
std::string DefaultTitle(TRole r, bool grid) {
  switch (r) {
    case TRole::Id:
      return "Id";
    case TRole::Name:
      return "Nome";
    case TRole::Type:
      return "Tipo";
    case TRole::Size:
      return "Tam";
    case TRole::Decimals:
      return "Dec";
    case TRole::Start:
      return grid ? "Ini" : W1252("Início");
    case TRole::End:
      return "Fim";
    case TRole::Position:
      return W1252("Posição");
    case TRole::Picture:
      return "Picture";
    case TRole::Remarks:
      return W1252("Observações");
    case TRole::Rules:
      return "Regras";
    case TRole::Ignored:
      break;
  }
  return {};
}

TColumns Untitled(bool grid) {
  TColumns c;
  c.Grid = grid;
  // A remark that was split over several cells is joined again instead of losing its end.
  c.RestToRemarks = true;
  if (grid)
    c.Roles = {TRole::Id,    TRole::Name, TRole::Type,    TRole::Size, TRole::Decimals,
               TRole::Start, TRole::End,  TRole::Remarks, TRole::Rules};
  else
    c.Roles = {TRole::Name, TRole::Start, TRole::End, TRole::Picture, TRole::Remarks};
  for (TRole r : c.Roles) c.Titles.push_back(DefaultTitle(r, grid));
  return c;
}

bool IsTitleRow(const std::vector<std::string>& cells) {
  std::size_t known = 0, filled = 0;
  for (const std::string& c : cells) {
    if (c.empty()) continue;
    ++filled;
    // A number or a range marks a data row, even if a field in it is called "Nome".
    if (ReadRange(c)) return false;
    if (TitleRole(c)) ++known;
  }
  // At least half of the filled cells must be known titles: two of four pass, one of three does
  // not.
  return known > 0 && known * 2 >= filled;
}

std::string Quoted(std::string_view s) {
  return "\"" + EscapeControlBytes(s) + "\"";
}

std::optional<TColumns> FromTitles(const std::vector<std::string>& cells, std::string& error) {
  TColumns c;
  std::vector<bool> seen(kRoleCount, false);
  std::size_t nameFrom = kNone;
  bool nameIsNome = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    TRole r = TitleRole(cells[i]).value_or(TRole::Ignored);
    if (r == TRole::Name) {
      const bool isNome = Folded(cells[i]).rfind("nome", 0) == 0;
      // One name column is kept. For "Campo" then "Nome", the second takes over and the first
      // becomes Ignored; for "Nome" then "Campo", the second is dropped.
      if (nameFrom != kNone && (nameIsNome || !isNome)) {
        r = TRole::Ignored;
      } else if (nameFrom != kNone) {
        c.Roles[nameFrom] = TRole::Ignored;
      }
      if (r == TRole::Name) {
        nameFrom = i;
        nameIsNome = isNome;
      }
    } else if (r != TRole::Remarks && r != TRole::Ignored) {
      // Of a repeated column the first counts. Remarks are left out of this test, as several such
      // columns are joined into one text.
      if (seen[static_cast<std::size_t>(r)]) r = TRole::Ignored;
      seen[static_cast<std::size_t>(r)] = true;
    }
    c.Roles.push_back(r);
    c.Titles.push_back(cells[i]);
  }
  auto has = [&c](TRole r) {
    return std::find(c.Roles.begin(), c.Roles.end(), r) != c.Roles.end();
  };
  // Id, then Type and Size as third and fourth columns, is the order of the grid's own copy.
  c.Grid = c.Roles.size() > 3 && c.Roles[0] == TRole::Id && c.Roles[2] == TRole::Type &&
           c.Roles[3] == TRole::Size;
  // Positions in a grid copy are computed values; read back, they would clash once rows are moved
  // or resized.
  if (c.Grid)
    for (TRole& r : c.Roles)
      if (r == TRole::Start || r == TRole::End || r == TRole::Position) r = TRole::Ignored;
  if (!has(TRole::Name)) {
    error = W1252("A linha de títulos não tem a coluna do nome (\"Nome\" ou \"Campo\").");
    return std::nullopt;
  }
  // Position alone is enough here because it may hold ranges; a row whose position gives no size
  // is caught later in ReadCells.
  if (!has(TRole::Size) && !has(TRole::Picture) && !has(TRole::Position) &&
      !(has(TRole::Start) && has(TRole::End))) {
    error = W1252(
        "A linha de títulos não diz o tamanho dos campos: falta a coluna \"Tamanho\", "
        "\"Picture\" ou \"De\" e \"Até\".");
    return std::nullopt;
  }
  return c;
}

// Fields and next_ build up from row to row, so one reader must see the whole table in order. The
// pointers to the row and its columns are set anew by Read and borrow the caller's objects.
class TReader {
 public:
  std::vector<TRegFld> Fields;

  // Reads one row into Fields; returns what was wrong with it, or empty.
  std::string Read(const TRow& row, const TColumns& cols) {
    cols_ = &cols;
    // Cleared for each row, so a row shorter than the titles has empty cells, not those of the row
    // before.
    cells_.assign(kRoleCount, kNone);
    std::string remarks;
    for (std::size_t i = 0; i < row.Cells.size(); ++i) {
      const TRole r = i < cols.Roles.size() ? cols.Roles[i]
                      : cols.RestToRemarks  ? TRole::Remarks
                                            : TRole::Ignored;
      if (r == TRole::Ignored || r == TRole::Id) continue;
      if (r == TRole::Remarks) {
        const std::string text = Trim(row.Cells[i]);
        if (!text.empty()) remarks += (remarks.empty() ? "" : " ") + text;
        continue;
      }
      // One cell a role is enough: apart from Remarks, no read role occurs twice in Roles.
      cells_[static_cast<std::size_t>(r)] = i;
    }
    row_ = &row;
    return ReadCells(std::move(remarks));
  }

 private:
  std::string Cell(TRole r) const {
    const std::size_t i = cells_[static_cast<std::size_t>(r)];
    return i == kNone ? std::string() : Trim(row_->Cells[i]);
  }
  std::string At(TRole r, const std::string& what) const {
    // Adds the column, counted from 1, and its title, as in "Coluna 4 (Tam): ...". A role the row
    // has no cell for leaves the message bare.
    const std::size_t i = cells_[static_cast<std::size_t>(r)];
    if (i == kNone) return what;
    std::string title = i < cols_->Titles.size() ? cols_->Titles[i] : DefaultTitle(r, false);
    return "Coluna " + std::to_string(i + 1) + " (" + EscapeControlBytes(title) + "): " + what;
  }

  // What one row says, gathered column by column.
  struct TValues {
    std::string PicText;
    std::optional<TPicture> Pic;
    std::string Type;
    std::string SizeText;
    std::optional<std::int32_t> Size;
    std::optional<std::int32_t> Start, End;
    // Which column gave each value, so that a message points at the cell the user must correct.
    TRole StartRole = TRole::Start, EndRole = TRole::End;
    std::int32_t Decimals = 0;
  };

  std::string ReadTypeOf(TValues& v) const {
    v.PicText = Cell(TRole::Picture);
    if (!v.PicText.empty()) {
      v.Pic = ReadPicture(v.PicText);
      if (!v.Pic)
        return At(TRole::Picture,
                  Quoted(v.PicText) +
                      W1252(" não é uma picture conhecida (como 9(5), 9(13)V99, X(30) ou X)."));
    }
    const std::string typeText = Cell(TRole::Type);
    if (typeText.empty()) {
      // With no type cell the picture decides. Without a picture, a blank type means a fixed text
      // in a grid copy and an alphabetic field in a manual.
      v.Type = v.Pic ? v.Pic->Type : cols_->Grid ? TypeFixo() : TypeAlfabetico();
      return SignError(v);
    }
    std::optional<std::string> t = ReadType(typeText);
    // Type words come first, so a plain "X" or "9" here is a type without a size, while "X(30)" is
    // read as a picture.
    if (!t && !v.Pic) {
      // Some manuals give the picture in their type column.
      v.Pic = ReadPicture(typeText);
      if (v.Pic) {
        t = v.Pic->Type;
        v.PicText = typeText;
      }
    }
    if (!t)
      return At(TRole::Type,
                Quoted(typeText) + W1252(" não é um tipo de campo (Alfabético, Numérico, Data, "
                                         "Lógico, Fixo ou as letras A, N, D, L, F)."));
    // A type word wins over the picture's type: "Data" beside 9(8) is a date of size 8.
    v.Type = *t;
    return SignError(v);
  }

  // Dropping the S would read a negative value as a positive one without a
  // word: the line is named instead, and the user decides.
  std::string SignError(const TValues& v) const {
    if (!v.Pic || !v.Pic->Signed) return {};
    // PicText may have come from the type column, and then the message must name that one.
    const TRole where = Cell(TRole::Picture).empty() ? TRole::Type : TRole::Picture;
    return At(where, "A picture " + Quoted(v.PicText) +
                         W1252(" tem sinal (S), e o layout não guarda sinal: um valor negativo "
                               "seria lido como positivo. Tire o S para colar o campo sem "
                               "sinal."));
  }

  std::string ReadSizeOf(TValues& v) const {
    v.SizeText = Cell(TRole::Size);
    if (v.SizeText.empty()) {
      if (cols_->Grid) return At(TRole::Size, W1252("Falta o tamanho do campo."));
      // Size may still be empty after this; ReadPositions can then fill it from the start and end.
      if (v.Pic) v.Size = v.Pic->Size;
      return {};
    }
    v.Size = Whole(v.SizeText);
    if (!v.Size || *v.Size <= 0 || *v.Size > kMaxSize)
      return At(TRole::Size, "O tamanho " + Quoted(v.SizeText) +
                                 W1252(" não é um número inteiro maior que zero."));
    // Picture and size must agree: 9(13)V99 beside a size of 13 is reported, as the picture gives
    // 15.
    if (v.Pic && v.Pic->Size != *v.Size)
      return At(TRole::Picture,
                "A picture " + Quoted(v.PicText) + W1252(" dá ") + std::to_string(v.Pic->Size) +
                    W1252(" posições, mas o tamanho é ") + std::to_string(*v.Size) + ".");
    return {};
  }

  std::string ReadColumn(TRole r, std::optional<std::int32_t>& out, const char* what) const {
    const std::string text = Cell(r);
    // An empty cell is no error and leaves out unset.
    if (text.empty()) return {};
    out = Whole(text);
    if (!out || *out <= 0 || *out > kMaxSize)
      return At(
          r, W1252(what) + Quoted(text) + W1252(" não é uma posição (um número a partir de 1)."));
    return {};
  }

  std::string ReadPositions(TValues& v) const {
    if (cols_->Grid) return {};
    std::string error = ReadColumn(TRole::Start, v.Start, "O início ");
    if (error.empty()) error = ReadColumn(TRole::End, v.End, "O fim ");
    if (!error.empty()) return error;
    const std::string posText = Cell(TRole::Position);
    if (!posText.empty()) {
      std::optional<TRange> range = ReadRange(posText);
      if (!range || range->Start <= 0 || range->Start > kMaxSize ||
          (range->End && (*range->End <= 0 || *range->End > kMaxSize)))
        return At(TRole::Position,
                  W1252("A posição ") + Quoted(posText) +
                      W1252(" não é um número nem um intervalo como 1-3 ou 001 a 003."));
      // Start and end columns go before the position cell, which only fills what they left open. A
      // single number gives a start and no end.
      if (!v.Start) {
        v.Start = range->Start;
        v.StartRole = TRole::Position;
      }
      if (!v.End && range->End) {
        v.End = range->End;
        v.EndRole = TRole::Position;
      }
    }
    if (!v.Start || !v.End) return {};
    if (*v.End < *v.Start)
      return At(v.EndRole, "O fim (" + std::to_string(*v.End) + W1252(") vem antes do início (") +
                               std::to_string(*v.Start) + ").");
    // Both ends belong to the field: 1 to 3 is three bytes.
    const std::int32_t span = *v.End - *v.Start + 1;
    if (!v.Size) {
      v.Size = span;
      return {};
    }
    if (*v.Size == span) return {};
    // The message names where the size came from: its own column, or the picture when that cell is
    // empty.
    const std::string from = v.SizeText.empty() ? "a picture " + Quoted(v.PicText) + W1252(" dá ")
                                                : W1252("o tamanho é ");
    return At(v.EndRole, "De " + std::to_string(*v.Start) + W1252(" até ") +
                             std::to_string(*v.End) + W1252(" são ") + std::to_string(span) +
                             W1252(" posições, mas ") + from + std::to_string(*v.Size) + ".");
  }

  std::string ReadDecimalsOf(TValues& v) const {
    // Decimals count for numbers only; in any other field the cell is not even read.
    if (v.Type != TypeNumerico()) return {};
    const std::string decText = Cell(TRole::Decimals);
    if (!decText.empty()) {
      std::optional<std::int32_t> d = Whole(decText);
      if (!d)
        return At(TRole::Decimals,
                  "As casas decimais " + Quoted(decText) + W1252(" não são um número inteiro."));
      if (v.Pic && v.Pic->Type == TypeNumerico() && v.Pic->Decimals != *d)
        return At(TRole::Decimals, "A picture " + Quoted(v.PicText) + " tem " +
                                       std::to_string(v.Pic->Decimals) + " casas decimais, mas " +
                                       Quoted(decText) + W1252(" são dadas."));
      v.Decimals = *d;
    } else if (v.Pic) {
      v.Decimals = v.Pic->Decimals;
    }
    // Needs Size, so ReadCells calls this only after it has made sure of one. As many decimals as
    // positions still pass.
    if (v.Decimals > *v.Size)
      return At(TRole::Decimals, std::to_string(v.Decimals) +
                                     W1252(" casas decimais não cabem em ") +
                                     std::to_string(*v.Size) + W1252(" posições."));
    return {};
  }

  std::string ReadCells(std::string remarks) {
    // The order matters: the type step reads the picture, the size step checks against it, and the
    // position step checks or supplies the size.
    TValues v;
    std::string error = ReadTypeOf(v);
    if (error.empty()) error = ReadSizeOf(v);
    if (error.empty()) error = ReadPositions(v);
    if (!error.empty()) return error;
    if (!v.Size)
      return W1252(
          "O tamanho do campo não foi dado: falta o tamanho, a picture ou o início e o fim.");
    // An end and a size give the start: end 10 with size 3 starts at 8. End 2 with size 3 would
    // start at 0 and is refused.
    if (v.End && !v.Start) {
      if (*v.End - *v.Size + 1 <= 0)
        return At(v.EndRole, "O campo de " + std::to_string(*v.Size) +
                                 W1252(" posições terminaria em ") + std::to_string(*v.End) +
                                 W1252(", antes de começar."));
      v.Start = *v.End - *v.Size + 1;
      v.StartRole = v.EndRole;
    }
    error = ReadDecimalsOf(v);
    if (!error.empty()) return error;

    std::string name;
    if (v.Type == TypeFixo()) {
      // A fixed text is data: its blanks are bytes of the line.
      const std::size_t i = cells_[static_cast<std::size_t>(TRole::Name)];
      // A fixed field may have an empty text, so no error is raised for it.
      if (i != kNone) name = row_->Cells[i];
    } else {
      name = Cell(TRole::Name);
      if (name.empty()) return At(TRole::Name, W1252("Falta o nome do campo."));
    }

    if (v.Start) {
      // The first start given sets the origin, so a table that begins in the middle of a record
      // gets no gap before it.
      if (!next_) next_ = *v.Start;
      // After a field at 1 to 3, next_ is 4; a start of 3 lies inside that field.
      if (*v.Start < *next_)
        return At(v.StartRole, W1252("O campo começa na posição ") + std::to_string(*v.Start) +
                                   W1252(", dentro do campo anterior, que vai até a posição ") +
                                   std::to_string(*next_ - 1) + ".");
      // If the last field ended at 7 and this one starts at 10, a fixed field of 2 takes columns 8
      // and 9, so this one keeps its place.
      if (*v.Start > *next_)
        Fields.push_back(TRegFld::Create("#32", TypeFixo(), "",
                                         static_cast<std::int32_t>(*v.Start - *next_), 0));
      next_ = *v.Start;
    }
    // A field without a start follows the one before it, or begins at 1 when it is the first.
    next_ = next_.value_or(1) + *v.Size;
    TRegFld field = TRegFld::Create(std::move(name), std::move(v.Type), std::move(remarks), *v.Size,
                                    v.Decimals);
    // The rules the grid's copy carries, read as a typed rules cell is.
    try {
      // The field must exist first, since OwnKeys is asked about it. A failure leaves next_ moved
      // and perhaps a gap field added, but ParseFieldTable then stops without taking Fields.
      field.Extra = ReadRulesText(Cell(TRole::Rules), OwnKeys(field));
    } catch (const ERulesText& e) {
      return At(TRole::Rules, e.what());
    }
    Fields.push_back(std::move(field));
    return {};
  }

  const TColumns* cols_ = nullptr;
  const TRow* row_ = nullptr;
  std::vector<std::size_t> cells_;
  std::optional<std::int64_t> next_;  // the column after the last field read
};

// One separator serves the whole text: a single tab anywhere makes every ";" plain text, as in
// remarks that hold semicolons.
TSplit SplitOf(std::string_view t) {
  if (t.find('\t') != std::string_view::npos) return TSplit::Tab;
  if (t.find(';') != std::string_view::npos) return TSplit::Semicolon;
  return TSplit::Blanks;
}

}  // namespace

TFieldTableResult ParseFieldTable(std::string_view cp1252Text) {
  TFieldTableResult result;
  std::optional<TColumns> cols;
  TReader reader;
  for (TRow& row : SplitRows(cp1252Text, SplitOf(cp1252Text))) {
    // The trimmed copy only serves to classify the row; the reader gets the cells untrimmed,
    // because the blanks of a fixed text count.
    std::vector<std::string> trimmed;
    bool empty = true;
    for (const std::string& c : row.Cells) {
      trimmed.push_back(Trim(c));
      if (!trimmed.back().empty()) empty = false;
    }
    if (empty) continue;
    // A manual copied across pages repeats its titles; only the first say
    // which column is which.
    if (IsTitleRow(trimmed)) {
      // Later title rows are skipped without being compared, and so is one that comes after
      // untitled data.
      if (!cols) {
        std::string error;
        cols = FromTitles(trimmed, error);
        if (!cols) {
          result.ErrorLine = row.Line;
          result.Error = std::move(error);
          return result;
        }
      }
      continue;
    }
    // Decided once, by the first data row: a third cell of "N" means the grid's order, while "3"
    // is the end column of a manual.
    if (!cols) cols = Untitled(trimmed.size() >= 3 && IsGridType(trimmed[2]));
    std::string error = reader.Read(row, *cols);
    if (!error.empty()) {
      result.ErrorLine = row.Line;
      result.Error = std::move(error);
      return result;
    }
  }
  result.Fields = std::move(reader.Fields);
  return result;
}

}  // namespace ravelin
