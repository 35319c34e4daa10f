// Conversion of one raw field text into the text the decoder reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/dateformat.h"
#include "formats/filelay.h"
#include "formats/logical.h"
#include "formats/number.h"

namespace ravelin {

// What the user's locale contributes. Pinned in tests; the editor and the
// command line fill it from Qt's locale (or ISO forms on request).
struct TLocaleSettings {
  char DecimalSeparator = ',';
  // Qt-style pattern: d, dd, M, MM, yy, yyyy; other characters are literal,
  // text in single quotes too.
  std::string ShortDateFormat = "dd/MM/yyyy";
  int CurrentYear = 0;  // 0: this year by the system clock

  static TLocaleSettings Iso();
};

int SystemCurrentYear();

// Writes date in the pattern to out (replacing it).
void FormatDate(std::string_view pattern, int year, int month, int day, std::string& out);

enum class TConvertError : std::uint8_t {
  None,
  UnknownDateFormat,  // the layout's date format has a letter other than d, m, y
  ShortDate,          // the text is shorter than the date format
  BadDate,            // the digits do not make a date
  BadNumber,          // a number's bytes are not a number (NumberReads)
};

// How a conversion went. A failure is a value, not an exception: the reader
// decides whether it ends the run or is only reported.
struct TConvertResult {
  TConvertError Error = TConvertError::None;
  std::string Text;    // UnknownDateFormat: the date format; BadDate, BadNumber: the raw text
  int FieldIndex = 0;  // BadDate, BadNumber
  bool Ok() const { return Error == TConvertError::None; }
  // The message as the reader shows it (Windows-1252, control bytes escaped).
  std::string Message() const;
};

// Converts raw into out (replacing it; after a failure out means nothing).
// fieldIndex counts every entry of the record definition from 0, fixed texts
// included.
[[nodiscard]] TConvertResult ConvertValue(const TParams& params, const TDetailParams& current,
                                          int fieldIndex, std::string_view raw,
                                          const TLocaleSettings& locale, std::string& out);

}  // namespace ravelin
