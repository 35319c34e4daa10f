/*
 * Turns the raw text of one field into text in the locale's style, chosen by the field's format
 * letter: boolean, number, date or plain copy. The text goes to out, while the returned result
 * tells whether a date failed; out is then left as it was. Dates are cut into parts by the
 * layout's date pattern, checked against the calendar and written by the locale's pattern. A
 * failed result can be turned into a Portuguese message.
 */
#include "datafile/convertvalue.h"

#include <chrono>

#include "text/cp1252.h"
#include "text/intconv.h"

namespace ravelin {

TLocaleSettings TLocaleSettings::Iso() {
  TLocaleSettings s;
  s.DecimalSeparator = '.';
  s.ShortDateFormat = "yyyy-MM-dd";
  return s;
}

int SystemCurrentYear() {
  using namespace std::chrono;
  return static_cast<int>(year_month_day(floor<days>(system_clock::now())).year());
}

bool IsValidDate(int year, int month, int day) {
  // chrono keeps a month and a day in one byte each (a day of 257 would be
  // read as 1), and years far beyond ours: the ranges are checked first.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  // The ranges alone let 30 February through; ok() also checks the month's length and leap years.
  return std::chrono::year_month_day(std::chrono::year(year),
                                     std::chrono::month(static_cast<unsigned>(month)),
                                     std::chrono::day(static_cast<unsigned>(day)))
      .ok();
}

std::string TConvertResult::Message() const {
  switch (Error) {
    case TConvertError::None:
      break;
    case TConvertError::UnknownDateFormat:
      return "Formato de data desconhecido (" + Text + ")";
    case TConvertError::ShortDate:
      return "Valor do tipo data inconsistente";
    case TConvertError::BadDate:
      return W1252("Erro codificando data: \"") + EscapeControlBytes(Text) +
             W1252("\". Índice do campo=") + std::to_string(FieldIndex);
  }
  return {};
}

namespace {

// Digits come out lowest first, so they are buffered and copied backwards. width is a minimum: 7
// at width 2 gives 07, while 2024 stays whole.
void AppendNumber(std::string& out, int value, int width) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 15);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

void FormatDate(std::string_view pattern, int year, int month, int day, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd') {
      AppendNumber(out, day, run >= 2 ? 2 : 1);
    } else if (c == 'M') {
      AppendNumber(out, month, run >= 2 ? 2 : 1);
    } else if (c == 'y') {
      // A run of exactly two gives the last two digits (2024 as 24); other runs give at least
      // four.
      if (run == 2)
        AppendNumber(out, year % 100, 2);
      else
        AppendNumber(out, year, 4);
    } else if (c == '\'') {
      std::size_t end = pattern.find('\'', i + 1);
      // An unclosed quote runs to the end of the pattern.
      if (end == std::string_view::npos) end = pattern.size();
      out.append(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    } else {
      out.append(run, c);
    }
    i += run;
  }
}

// Reads the date by DATEFORMAT's letters and writes it in the user's short
// date format; all zeros or all nines is no date.
static TConvertResult ConvertDate(const TParams& params, int fieldIndex, std::string_view raw,
                                  const TLocaleSettings& locale, std::string& out) {
  const std::string& f = params.DateFormat;
  // Short parts stay in the strings' own storage: no allocation per date.
  std::string day, month, year;
  // i walks the pattern and raw together, so a separator in the pattern skips one character of
  // raw, whatever it is. DD/MM/YYYY on 05/03/2024 takes characters 0-1, 3-4 and 6-9.
  std::size_t i = 0;
  while (i < f.size()) {
    char c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(f[i])));
    if (c == '-' || c == '.' || c == '/') {
      ++i;
      continue;
    }
    std::string* part = c == 'D' ? &day : c == 'M' ? &month : c == 'Y' ? &year : nullptr;
    if (!part) return {TConvertError::UnknownDateFormat, f, fieldIndex};
    while (i < f.size() && static_cast<char>(UpperCp1252(static_cast<unsigned char>(f[i]))) == c) {
      if (raw.size() < i + 1) return {TConvertError::ShortDate, {}, fieldIndex};
      part->push_back(raw[i]);
      ++i;
    }
  }
  // Tested before the calendar check, which would refuse day 0. A part that is no number takes the
  // default, here the very value tested for, so it counts as a match.
  if ((StrToIntDef(day, 0) == 0 && StrToIntDef(month, 0) == 0 && StrToIntDef(year, 0) == 0) ||
      (StrToIntDef(day, 9) == 9 && StrToIntDef(month, 9) == 9 && StrToIntDef(year, 9) == 9)) {
    out.clear();
    return {};
  }
  auto d = TryStrToInt(day), m = TryStrToInt(month), y = TryStrToInt(year);
  bool ok = d && m && y;
  int yearValue = ok ? *y : 0;
  // A year of fewer than four characters is added to the start of the current millennium: if the
  // current year is 2024, 24 becomes 2000 + 24 = 2024 and 99 becomes 2099.
  if (ok && year.size() < 4) {
    int now = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
    yearValue = (now - now % 1000) + *y;
  }
  if (!ok || !IsValidDate(yearValue, *m, *d))
    return {TConvertError::BadDate, std::string(raw), fieldIndex};
  FormatDate(locale.ShortDateFormat, yearValue, *m, *d, out);
  return {};
}

TConvertResult ConvertValue(const TParams& params, const TDetailParams& current, int fieldIndex,
                            std::string_view raw, const TLocaleSettings& locale, std::string& out) {
  const TField& field = current.Fields[static_cast<std::size_t>(fieldIndex)];
  switch (field.Format) {
    case 'B':
      // Only an exact match with the first text gives 0; other values give 1.
      out.assign(raw == params.BoolText[0] ? "0" : "1");
      return {};
    case 'N': {
      std::size_t b = 0, e = raw.size();
      while (b < e && static_cast<unsigned char>(raw[b]) <= 32) ++b;
      while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 32) --e;
      out.assign(raw.substr(b, e - b));
      if (field.Decimals <= 0) return {};
      if (!params.DecimalSeparator.empty()) {
        auto at = out.find(params.DecimalSeparator);
        if (at != std::string::npos) out[at] = locale.DecimalSeparator;
      } else if (!out.empty()) {
        // Without a separator in the data, the point's place comes from the trimmed and the raw
        // length. With At 0 and Zeros 1, 5 becomes .05.
        const TImpliedPoint at = ImpliedPoint(out.size(), raw.size(), field.Decimals);
        out.insert(at.At, 1, locale.DecimalSeparator);
        out.insert(at.At + 1, at.Zeros, '0');
      }
      return {};
    }
    case 'D':
      return ConvertDate(params, fieldIndex, raw, locale, out);
    default:
      out.assign(raw);
      return {};
  }
}

}  // namespace ravelin
