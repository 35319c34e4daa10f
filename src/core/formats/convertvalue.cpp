/*
 * Turns one raw field text into the text shown to the user. ConvertValue picks the path by the
 * kind of the field's format: logical, number, date, or a plain copy. Dates are read by the
 * layout's DATEFORMAT and then written by the locale's short date pattern, so the two formats stay
 * independent. A text that does not convert comes back as an error value carrying what Message
 * needs to word it later.
 */
#include "formats/convertvalue.h"

#include <chrono>

#include "formats/shortdate.h"
#include "text/cp1252.h"

namespace ravelin {

TLocaleSettings TLocaleSettings::Iso() {
  TLocaleSettings s;
  s.DecimalSeparator = '.';
  s.ShortDateFormat = "yyyy-MM-dd";
  return s;
}

int SystemCurrentYear() {
  using namespace std::chrono;
  // The system clock counts in UTC, so around New Year this can differ from the local calendar's
  // year.
  return static_cast<int>(year_month_day(floor<days>(system_clock::now())).year());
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
    case TConvertError::BadNumber:
      return W1252("Erro codificando número: \"") + EscapeControlBytes(Text) +
             W1252("\". Índice do campo=") + std::to_string(FieldIndex);
  }
  return {};
}

void FormatDate(std::string_view pattern, int year, int month, int day, std::string& out) {
  out.clear();
  // Append adds to what out holds, hence the clear before it.
  TShortDate::Cached(pattern).Append(year, month, day, out);
}

// Reads the date by DATEFORMAT's letters and writes it in the user's short
// date format; all zeros or all nines is no date.
static TConvertResult ConvertDate(const TParams& params, int fieldIndex, std::string_view raw,
                                  const TLocaleSettings& locale, std::string& out) {
  const TDateFormat& format = TDateFormat::Cached(params.DateFormat);
  // The year matters only when DATEFORMAT has fewer than four year letters: with "ddMMyy" and 2024
  // here, "311299" becomes 31 December 2099.
  const int now = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
  TDateValue date;
  switch (format.Read(raw, now, date)) {
    case TDateRead::Date:
      FormatDate(locale.ShortDateFormat, date.Year, date.Month, date.Day, out);
      return {};
    case TDateRead::NoDate:
      // No date counts as success with an empty text, so callers cannot tell it from a converted
      // value by Ok() alone.
      out.clear();
      return {};
    case TDateRead::ShortText:
      return {TConvertError::ShortDate, {}, fieldIndex};
    case TDateRead::UnknownFormat:
      return {TConvertError::UnknownDateFormat, params.DateFormat, fieldIndex};
    case TDateRead::BadDate:
      return {TConvertError::BadDate, std::string(raw), fieldIndex};
  }
  return {};
}

TConvertResult ConvertValue(const TParams& params, const TDetailParams& current, int fieldIndex,
                            std::string_view raw, const TLocaleSettings& locale, std::string& out) {
  // The index is not checked: fieldIndex must be within current.Fields.
  const TField& field = current.Fields[static_cast<std::size_t>(fieldIndex)];
  switch (field.Format.Kind()) {
    case TValueKind::Logical:
      out.assign(1, LogicalDigit(raw, params.BoolText[0]));
      return {};
    case TValueKind::Number: {
      if (!NumberReads(raw, params.DecimalSeparator))
        return {TConvertError::BadNumber, std::string(raw), fieldIndex};
      const std::int64_t point = NumberPoint(field.Decimals, params.DecimalSeparator);
      // PutNumberText writes straight into the buffer, so out is first sized for the longest
      // possible result and then cut at the end pointer it returns.
      out.resize(NumberMaxBytes(raw.size(), point));
      const char* end =
          PutNumberText(raw, point, params.DecimalSeparator, locale.DecimalSeparator, out.data());
      out.resize(static_cast<std::size_t>(end - out.data()));
      return {};
    }
    case TValueKind::Date:
      return ConvertDate(params, fieldIndex, raw, locale, out);
    case TValueKind::Text:
    case TValueKind::Unconverted:
      // Copied byte for byte, so padding blanks stay in the result.
      out.assign(raw);
      return {};
  }
  return {};
}

}  // namespace ravelin
