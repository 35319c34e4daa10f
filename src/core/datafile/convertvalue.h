// Conversion of one raw field text into the text the decoder reports.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "datafile/filelay.h"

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
bool IsValidDate(int year, int month, int day);

// Converts raw into out (replacing it). fieldIndex counts every entry of the
// record definition from 0, fixed texts included. Throws std::runtime_error
// with the conversion's message.
void ConvertValue(const TParams& params, const TDetailParams& current, int fieldIndex,
                  std::string_view raw, const TLocaleSettings& locale, std::string& out);

}  // namespace ravelin
