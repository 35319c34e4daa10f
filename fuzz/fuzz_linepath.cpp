// Layout and data in one input: byte 0 chooses the user's locale (bits 0-2)
// and how the reader is set up (bits 3-7), bytes 1 and 2 (little-endian) are
// how many of the following bytes are the layout; the rest is the data file.
// The whole-line path (a TLineConsumer, as decode makes its rows: on the
// reader's thread, or in batches on a worker whose lines go through the
// line plan) gives every line the very values the per-field events give
// it, the same other events in the same order, and ends the run the same
// way, with the same message, line and column.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"

// tests/support
#include "linepaths.h"

using namespace ravelin;
using namespace ravelin::linepaths;

namespace {

TLocaleSettings LocaleOf(unsigned k) {
  TLocaleSettings s;  // dd/MM/yyyy and ','
  switch (k) {
    case 0:
      s.CurrentYear = 2026;
      break;
    case 1:
      s.ShortDateFormat = "d/M/yy";
      s.CurrentYear = 1987;
      break;
    case 2:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "'dia' d 'de' MMM, yyy''y";
      s.CurrentYear = 2000;
      break;
    case 3:
      s = TLocaleSettings::Iso();
      s.CurrentYear = 2999;
      break;
    case 4:
      s.ShortDateFormat = "dd.MM.yy";
      s.CurrentYear = 2001;
      break;
    case 5:
      s.ShortDateFormat = "dd.MM.yyyy";
      s.CurrentYear = 1999;
      break;
    case 6:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "yyyy. MM. dd.";
      s.CurrentYear = 3000;
      break;
    default:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "M/d/yyyy";
      s.CurrentYear = 2100;
      break;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned mode = data[0];
  std::size_t layoutSize =
      static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  if (layoutSize > rest.size()) layoutSize = rest.size();
  Setup s{
      rest.substr(0, layoutSize), rest.substr(layoutSize), LocaleOf(mode & 7u), (mode & 8u) != 0,
      (mode & 16u) != 0,          (mode & 32u) != 0,       (mode & 64u) != 0,   true};
  std::string rows;
  const std::string events = ByEvents(s, &rows);
  if (ByLines(s) != events) __builtin_trap();
  // Misreads and conversion errors that go on are told on the reader's
  // thread, apart from the rows: only the rows and the end are compared.
  if ((mode & 128u) && !s.convertErrorsGoOn) {
    if (InBatches(s, 1) != rows) __builtin_trap();
    if (InBatches(s, 200) != rows) __builtin_trap();
  }
  return 0;
}
