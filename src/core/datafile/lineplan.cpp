/*
 * Compiles the date format and the record layouts into positions and kinds when the plan is built,
 * so that converting a line parses neither again. Append picks the conversion by kind; for dates
 * it goes through AppendDate, which gathers digits at the compiled positions, checks the date and
 * has TDatePattern write it. A false result comes before anything is appended, so the caller can
 * turn to ConvertValue with its output intact. The plan keeps a reference to the TParams it was
 * built from, which must outlive it.
 */
#include "datafile/lineplan.h"

#include <algorithm>
#include <cstring>

#include "text/cp1252.h"

namespace ravelin {

namespace {

// Digits only, at most 9 of them: anything else (blanks, signs, overflow)
// is read by ConvertValue's own rules.
bool ReadDigits(std::string_view raw, const std::vector<std::uint8_t>& at, int& value) {
  // Nine digits reach at most 999999999, which fits an int. The positions are not checked against
  // raw here: AppendDate does that first.
  int v = 0;
  for (std::uint8_t i : at) {
    const char c = raw[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

}  // namespace

// Splits the pattern into runs of one character: "dd/MM/yyyy" becomes day width 2, "/", month
// width 2, "/", year width 4. Neighbouring literals are merged into one Op.
TDatePattern::TDatePattern(std::string_view pattern) {
  std::size_t i = 0;
  auto literal = [&](std::string_view text) {
    if (ops_.empty() || ops_.back().Kind != 'L') ops_.push_back(Op{'L', 0, {}});
    ops_.back().Text.append(text);
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd' || c == 'M') {
      ops_.push_back(Op{c, run >= 2 ? 2 : 1, {}});
    } else if (c == 'y') {
      // Only a run of exactly two gives a two-digit year; "y" and "yyy" are written with four,
      // like "yyyy".
      ops_.push_back(Op{c, run == 2 ? 2 : 4, {}});
    } else if (c == '\'') {
      std::size_t end = pattern.find('\'', i + 1);
      // A quote left open takes the rest of the pattern as text.
      if (end == std::string_view::npos) end = pattern.size();
      literal(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    } else {
      literal(std::string(run, c));
    }
    i += run;
  }
}

void TDatePattern::Append(int year, int month, int day, std::string& out) const {
  // Digits go to a small buffer and reach the string in one append.
  char buf[64];
  std::size_t n = 0;
  // Digits come out lowest first and are then copied in reverse. Width is a minimum: 5 at width 2
  // gives "05", while a longer number is written in full.
  auto number = [&](int value, int width) {
    char digits[16];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && k < 15);
    for (int i = k; i < width; ++i) buf[n++] = '0';
    while (k > 0) buf[n++] = digits[--k];
  };
  for (const Op& op : ops_) {
    // Flushing here leaves room for at least 20 bytes, more than one number can write.
    if (n > sizeof buf - 20) {
      out.append(buf, n);
      n = 0;
    }
    switch (op.Kind) {
      case 'd':
        number(day, op.Width);
        break;
      case 'M':
        number(month, op.Width);
        break;
      case 'y':
        number(op.Width == 2 ? year % 100 : year, op.Width);
        break;
      default:
        // Pending digits go out before the text, or the parts would change order.
        out.append(buf, n);
        n = 0;
        out.append(op.Text);
        break;
    }
  }
  out.append(buf, n);
}

TLinePlan::TLinePlan(const TParams& params, const std::vector<TDetailParams>& records,
                     const TLocaleSettings& locale)
    : params_(params), decimal_(locale.DecimalSeparator), shortDate_(locale.ShortDateFormat) {
  // The date format, walked as ConvertValue walks it.
  const std::string& f = params.DateFormat;
  bool ok = true;
  std::size_t i = 0;
  while (ok && i < f.size()) {
    char c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(f[i])));
    if (c == '-' || c == '.' || c == '/') {
      ++i;
      continue;
    }
    // A letter that returns later in the format adds its positions to the same part. Separators
    // still advance i, so "DD/MM/YYYY" gives day 0-1, month 3-4, year 6-9 and a dateMinSize_ of
    // 10.
    auto* part = c == 'D' ? &day_ : c == 'M' ? &month_ : c == 'Y' ? &year_ : nullptr;
    if (!part) {
      ok = false;
      break;
    }
    while (i < f.size() && static_cast<char>(UpperCp1252(static_cast<unsigned char>(f[i]))) == c) {
      // Positions are stored in one byte, so a format with a letter beyond index 255 is not
      // compiled.
      if (i > 255) ok = false;
      part->push_back(static_cast<std::uint8_t>(i));
      dateMinSize_ = i + 1;
      ++i;
    }
  }
  datesCompiled_ = ok && !day_.empty() && !month_.empty() && !year_.empty() && day_.size() <= 9 &&
                   month_.size() <= 9 && year_.size() <= 9;
  if (datesCompiled_ && year_.size() < 4) {
    const int now = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
    // A current year of 2024 gives 2000, which AppendDate adds to years of fewer than four digits:
    // 31 becomes 2031.
    millennium_ = now - now % 1000;
  }

  records_.resize(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    Record& plan = records_[r];
    plan.Whole = true;
    std::uint64_t offset = 0;
    std::int64_t column = 1;
    for (const TField& fld : records[r].Fields) {
      Entry e;
      if (fld.Size < 0) plan.Whole = false;  // columns and offsets part ways
      const auto size = static_cast<std::uint32_t>(std::max(fld.Size, 0));
      // The cap cannot misplace a read: an offset that large also clears Whole below, and offsets
      // are used only for lines read whole.
      e.Offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, UINT32_MAX));
      e.Size = size;
      // Columns count from 1 and offsets from 0: sizes 2, 8 and 10 give offsets 0, 2, 10 and
      // columns 1, 3, 11.
      e.Column = column;
      if (!fld.IsField)
        e.How = Kind::Skip;
      else if (fld.Format == 'N')
        e.How = Kind::Number;
      else if (fld.Format == 'B')
        e.How = Kind::Bool;
      else if (fld.Format == 'D')
        e.How = datesCompiled_ ? Kind::Date : Kind::Slow;
      else
        e.How = Kind::Raw;
      plan.Entries.push_back(e);
      offset += size;
      column += fld.Size;
    }
    plan.Size = offset;
    // One view of the line is kept in the stream's buffer.
    if (offset > (1u << 20)) plan.Whole = false;
  }
}

bool TLinePlan::AppendDate(std::string_view raw, std::string& out) const {
  if (raw.size() < dateMinSize_) return false;
  int d, m, y;
  if (!ReadDigits(raw, day_, d) || !ReadDigits(raw, month_, m) || !ReadDigits(raw, year_, y))
    return false;
  // Tested on the digits as read, before the millennium is added, since a zero year would no
  // longer be 0 after it. True with nothing appended means an empty value.
  if ((d == 0 && m == 0 && y == 0) || (d == 9 && m == 9 && y == 9)) return true;  // no date
  if (year_.size() < 4) y += millennium_;
  if (!IsValidDate(y, m, d)) return false;
  shortDate_.Append(y, m, d, out);
  return true;
}

bool TLinePlan::Append(const TField& field, Kind how, std::string_view raw,
                       std::string& out) const {
  switch (how) {
    case Kind::Raw:
      out.append(raw);
      return true;
    case Kind::Bool:
      // Exact comparison, padding included; whatever differs from BoolText[0], blanks too, becomes
      // "1".
      out.append(raw == params_.BoolText[0] ? "0" : "1", 1);
      return true;
    case Kind::Number: {
      std::size_t b = 0, e = raw.size();
      while (b < e && static_cast<unsigned char>(raw[b]) <= 32) ++b;
      while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 32) --e;
      const std::string_view v = raw.substr(b, e - b);
      // The text is not checked to be numeric: without decimals it goes out as it is, merely
      // trimmed.
      if (field.Decimals <= 0 || v.empty()) {
        out.append(v);
      } else if (!params_.DecimalSeparator.empty()) {
        const std::size_t start = out.size();
        out.append(v);
        const auto at = v.find(params_.DecimalSeparator);
        if (at != std::string_view::npos) out[start + at] = decimal_;
      } else {
        // No separator in the data, so the point is implied: Size 8 with 2 decimals puts it at 6,
        // and "00012345" becomes "000123.45". The clamp keeps both copies inside v, which trimming
        // may have made shorter than Size.
        std::int64_t pos = static_cast<std::int64_t>(field.Size) - field.Decimals;
        pos = std::clamp<std::int64_t>(pos, 0, static_cast<std::int64_t>(v.size()));
        const auto at = static_cast<std::size_t>(pos);
        const std::size_t start = out.size();
        out.resize(start + v.size() + 1);
        char* p = out.data() + start;
        std::memcpy(p, v.data(), at);
        p[at] = decimal_;
        std::memcpy(p + at + 1, v.data() + at, v.size() - at);
      }
      return true;
    }
    case Kind::Date:
      return AppendDate(raw, out);
    // Slow entries, such as dates whose format was not compiled, are left to ConvertValue.
    default:
      return false;
  }
}

}  // namespace ravelin
