#include "export/typedrows.h"

#include <cstdlib>
#include <unordered_map>

#include "text/cp1252.h"

namespace ravelin {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "-12.50": sign, digits, and with decimals a point and that many digits.
// A number of the ISO forms: a sign, digits, a "." and the field's
// decimals -- or fewer of them, where the field's text had fewer ("0152,5"
// in a field of two decimals, ",1": 0152.5 and .1 are the amounts 152.50
// and 0.1); at least one digit.
bool ReadNumber(std::string_view s, int decimals, std::size_t& digits, bool& leadingZero) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t intStart = i;
  while (i < s.size() && Digit(s[i])) ++i;
  const std::size_t intDigits = i - intStart;
  leadingZero = intDigits > 1 && s[intStart] == '0';
  std::size_t fraction = 0;
  if (decimals > 0) {
    // Without its point the number says nothing of where its decimals
    // begin: left as its text.
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    const std::size_t fracStart = i;
    while (i < s.size() && Digit(s[i])) ++i;
    fraction = i - fracStart;
    if (fraction > static_cast<std::size_t>(decimals)) return false;
  }
  if (i != s.size() || intDigits + fraction == 0) return false;
  // Significant digits: those after the leading zeros.
  std::size_t first = intStart;
  while (first + 1 < intStart + intDigits && s[first] == '0') ++first;
  digits = intStart + intDigits - first + fraction;
  return true;
}

int DaysIn(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Values in UTF-8, as every typed output takes them: cut at the same
// places, ends moved by what the bytes above 0x7F grow.
void ToUtf8(const TLineValues& values, std::string& bytes, std::vector<std::size_t>& ends) {
  const std::size_t base = bytes.size();
  for (std::size_t k = 0; k < values.Count; ++k) {
    AppendCp1252AsUtf8(bytes, values[k]);
    ends.push_back(bytes.size() - base);
  }
}

}  // namespace

double TCell::Number() const {
  return std::strtod(std::string(Text).c_str(), nullptr);
}

TCell CellOf(const TField& f, std::string_view iso) {
  TCell c;
  c.Text = iso;
  switch (f.Format.Kind()) {
    case TValueKind::Text:
    case TValueKind::Unconverted:
      return c;
    case TValueKind::Logical:
      c.Kind = TCellKind::Integer;
      c.Integer = iso == "1" ? 1 : 0;
      if (iso != "0" && iso != "1") c.Kind = TCellKind::Text;
      return c;
    case TValueKind::Number: {
      if (iso.empty()) {
        c.Kind = TCellKind::Empty;
        return c;
      }
      std::size_t digits = 0;
      bool leadingZero = false;
      // A field's kind, not its value, says what its column is: a number
      // without decimals is an identifier, a code or a count whose width
      // may give it leading zeros (agency 0001, contract 0000000001), so all
      // of its values are text, as written; a number with decimals is an
      // amount, a number all down its column. (A value of one that a double
      // cannot hold exactly, or that is no number, stays text: nothing lost.)
      if (f.Decimals <= 0) return c;
      if (!ReadNumber(iso, f.Decimals, digits, leadingZero) || digits > 15) return c;
      c.Kind = TCellKind::Decimal;
      c.Decimals = static_cast<std::int8_t>(f.Decimals);  // at most 15: checked above
      return c;
    }
    case TValueKind::Date: {
      if (iso.empty()) {
        c.Kind = TCellKind::Empty;
        return c;
      }
      // yyyy-MM-dd, as the ISO forms write it; any other text stays text.
      if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return c;
      for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                  std::size_t{5}, std::size_t{6}, std::size_t{8}, std::size_t{9}})
        if (!Digit(iso[i])) return c;
      auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (iso[i] - '0');
        return v;
      };
      c.Year = static_cast<std::int16_t>(num(0, 4));
      c.Month = static_cast<std::int8_t>(num(5, 2));
      c.Day = static_cast<std::int8_t>(num(8, 2));
      if (c.Year < 1 || c.Month < 1 || c.Month > 12 || c.Day < 1 || c.Day > DaysIn(c.Year, c.Month))
        return c;
      c.Kind = TCellKind::Date;
      return c;
    }
  }
  return c;
}

void TTypedRows::Begin(const std::vector<TDetailParams>& records) {
  records_.assign(records.size(), {});
  for (std::size_t r = 0; r < records.size(); ++r) {
    Record& rec = records_[r];
    std::unordered_map<std::string_view, int> index;
    for (const TField& f : records[r].Fields) {
      if (!f.IsField) continue;
      auto [it, added] = index.try_emplace(f.Name, static_cast<int>(rec.Columns.size()));
      if (added) rec.Columns.push_back({f.Name, &f});
      rec.ColumnOfField.push_back(it->second);
      rec.Fields.push_back(&f);
    }
  }
  Open(records);
}

void TTypedRows::Row(std::int64_t line, std::size_t record, const TLineValues& values) {
  utf8_.bytes.clear();
  utf8_.ends.clear();
  ToUtf8(values, utf8_.bytes, utf8_.ends);
  utf8_.used = utf8_.bytes.size();
  cells_.clear();
  CellsOf(record, utf8_.Values(), cells_);
  Put(line, record, cells_);
}

void TTypedRows::CellsOf(std::size_t record, const TLineValues& values,
                         std::vector<TCell>& cells) const {
  const Record& rec = records_[record];
  TCell empty;
  empty.Kind = TCellKind::Empty;
  const std::size_t at = cells.size();
  cells.resize(at + rec.Columns.size(), empty);
  // The later value of a name used twice is the one kept; each is typed by
  // its own field.
  for (std::size_t k = 0; k < values.Count && k < rec.ColumnOfField.size(); ++k) {
    const auto c = static_cast<std::size_t>(rec.ColumnOfField[k]);
    cells[at + c] = CellOf(*rec.Fields[k], values[k]);
  }
}

// The values of a batch's lines, converted on a worker, made UTF-8 and
// typed there (the writing, in line order, is one thread's at a time: what
// a worker does for it here is off that path), kept until the batch is
// written.
class TTypedRows::Batch final : public TLineBatch {
 public:
  explicit Batch(const TTypedRows& rows) : rows_(rows) {}
  void Line(std::int64_t line, std::size_t record, const TLineValues& values) override {
    std::string& bytes = lines_.Bytes;
    const std::size_t at = bytes.size();
    ends_.clear();
    ToUtf8(values, bytes, ends_);
    const std::size_t count = values.Count;
    const std::size_t size = count ? ends_[count - 1] : 0;
    const TLineValues v{std::string_view(bytes.data() + at, size), ends_.data(), count};
    // The cells' texts point into the bytes, which may yet move as they
    // grow: kept as offsets.
    auto textAt = [&](const TCell& c) {
      return c.Text.empty() ? 0 : static_cast<std::size_t>(c.Text.data() - bytes.data());
    };
    cells_.clear();
    rows_.CellsOf(record, v, cells_);
    const std::size_t cell = lines_.Cells.size();
    for (const TCell& c : cells_) lines_.Cells.push_back(TTypedLines::Keep(c, textAt(c)));
    lines_.Lines.push_back({line, record, cell, cells_.size()});
  }
  void Clear() override { lines_.Clear(); }
  void WriteTo(TTypedRows& rows) { rows.PutLines(lines_); }

 private:
  const TTypedRows& rows_;
  TTypedLines lines_;
  std::vector<std::size_t> ends_;  // the values' ends of the line being made
  std::vector<TCell> cells_;       // its cells, before they are kept
};

void TTypedRows::PutLines(TTypedLines& lines) {
  for (const TTypedLines::Item& item : lines.Lines) {
    cells_.clear();
    for (std::size_t c = item.Cell; c < item.Cell + item.Count; ++c)
      cells_.push_back(lines.CellOf(lines.Cells[c]));
    Put(item.Line, item.Record, cells_);
  }
}

std::unique_ptr<TLineBatch> TTypedRows::NewBatch() {
  return std::make_unique<Batch>(*this);
}

void TTypedRows::Write(TLineBatch& batch) {
  static_cast<Batch&>(batch).WriteTo(*this);
}

}  // namespace ravelin
