/*
 * Turns the layout's record types into per-field conversion recipes, then answers from them
 * whether and how a line's raw bytes convert. The constructor compiles the date format first,
 * because the recipe chosen for each field depends on whether that succeeded. After that nothing
 * here changes the plan's members. Reading a date or testing a line's numbers yields either a
 * result or a refusal, and a refusal leaves the field to ConvertValue, which owns the failure
 * messages.
 */
#include "decode/lineplan.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/cp1252.h"

namespace ravelin {

namespace {

// Digits only, at most 9 of them: anything else (blanks, signs, overflow)
// is read by ConvertValue's own rules.
bool ReadDigits(std::string_view raw, const std::vector<std::uint8_t>& at, int& value) {
  // Nine digits reach at most 999,999,999, so v cannot overflow an int. The value is written only
  // once every digit has passed.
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

// The plan keeps a reference to params, which must therefore outlive it; records is read only
// here.
TLinePlan::TLinePlan(const TParams& params, const std::vector<TDetailParams>& records,
                     const TLocaleSettings& locale)
    : params_(params), decimal_(locale.DecimalSeparator), shortDate_(locale.ShortDateFormat) {
  // Where the parts' digits stand, from the format compiled as ConvertValue
  // reads it; a part of more than 9 digits, or a letter past the 256th
  // byte, is left to ConvertValue.
  dateFormat_ = TDateFormat::Compile(params.DateFormat);
  bool ok = dateFormat_.Readable() && dateFormat_.HasAllParts();
  auto take = [&ok](const std::vector<std::uint32_t>& at, std::vector<std::uint8_t>& into) {
    if (at.size() > 9) ok = false;
    for (std::uint32_t i : at) {
      // The cast below would wrap a position such as 256 to 0. Clearing ok keeps wrapped positions
      // from being used, since every date then becomes Slow.
      if (i > 255) ok = false;
      into.push_back(static_cast<std::uint8_t>(i));
    }
  };
  take(dateFormat_.Positions(TDatePart::Day), day_);
  take(dateFormat_.Positions(TDatePart::Month), month_);
  take(dateFormat_.Positions(TDatePart::Year), year_);
  dateMinSize_ = dateFormat_.LastLetter();
  datesCompiled_ = ok;
  // Taken once, so every date converted through this plan is completed against the same year.
  if (datesCompiled_) now_ = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
  // Two digits each of day and month, and two or four of year, each part's
  // digits side by side: the usual formats, read without walking the parts.
  auto side = [](const std::vector<std::uint8_t>& at) {
    // Positions 4, 5, 6, 7 pass; 0, 1, 4, 5 fail at k = 2, where 4 is not 0 + 2.
    for (std::size_t k = 1; k < at.size(); ++k)
      if (at[k] != at[0] + k) return false;
    return true;
  };
  pairs_ = datesCompiled_ && day_.size() == 2 && month_.size() == 2 &&
           (year_.size() == 2 || year_.size() == 4) && side(day_) && side(month_) && side(year_);

  records_.resize(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) {
    Record& plan = records_[r];
    plan.Whole = true;
    std::uint64_t offset = 0;
    std::int64_t column = 1;
    for (const TField& fld : records[r].Fields) {
      // A size of -2 adds 0 to the offset but moves the column back by 2.
      if (fld.Size < 0) plan.Whole = false;  // columns and offsets part ways
      Entry e = EntryOf(fld);
      e.Offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, UINT32_MAX));
      e.Column = column;
      plan.MaxBytes += MaxBytes(e);
      // The index is taken before the push_back below, so size() is already this entry's own
      // place.
      if (e.How == Kind::Date || e.How == Kind::Slow)
        plan.MayFail.push_back(static_cast<std::uint32_t>(plan.Entries.size()));
      if (e.How != Kind::Skip) ++plan.Values;
      if (e.How == Kind::Number) {
        plan.Numbers.push_back(static_cast<std::uint32_t>(plan.Entries.size()));
        TBlankBytes::AddRange(plan.NumberBytes, e.Offset, e.Size);
      }
      plan.Entries.push_back(e);
      offset += e.Size;
      column += fld.Size;
    }
    plan.Size = offset;
    // One view of the line is kept in the stream's buffer.
    if (offset > (1u << 20)) plan.Whole = false;
  }
}

// How a field's value is made, and its size.
TLinePlan::Entry TLinePlan::EntryOf(const TField& fld) const {
  Entry e;
  e.Size = static_cast<std::uint32_t>(std::max(fld.Size, 0));
  if (!fld.IsField) {
    e.How = Kind::Skip;
    return e;
  }
  switch (fld.Format.Kind()) {
    case TValueKind::Number:
      e.How = Kind::Number;
      e.Decimals = NumberPoint(fld.Decimals, params_.DecimalSeparator);
      break;
    case TValueKind::Logical:
      e.How = Kind::Bool;
      break;
    case TValueKind::Date:
      // Reads datesCompiled_, so the constructor must settle it before its first call here.
      e.How = datesCompiled_ ? Kind::Date : Kind::Slow;
      break;
    case TValueKind::Text:
    case TValueKind::Unconverted:
      e.How = Kind::Raw;
      break;
  }
  return e;
}

// An upper bound on what Put writes, which Append relies on to size its buffer. Skip and Slow give
// 0 because Put writes nothing for them.
std::size_t TLinePlan::MaxBytes(const Entry& entry, std::size_t rawSize) const {
  switch (entry.How) {
    case Kind::Raw:
      return rawSize;
    case Kind::Number:
      return NumberMaxBytes(rawSize, entry.Decimals);
    case Kind::Bool:
      return 1;
    case Kind::Date:
      return shortDate_.MaxSize();
    default:
      return 0;
  }
}

TLinePlan::DateRead TLinePlan::ReadDate(std::string_view raw, int& d, int& m, int& y) const {
  if (raw.size() < dateMinSize_) return DateRead::Other;
  if (pairs_) {
    // Unsigned subtraction wraps, so one test against 9 catches bytes on both sides of the digits:
    // a blank, 32 - 48, becomes a huge number.
    auto digit = [&raw](std::size_t at) { return static_cast<unsigned>(raw[at]) - '0'; };
    const unsigned d0 = digit(day_[0]), d1 = digit(day_[0] + 1u), m0 = digit(month_[0]),
                   m1 = digit(month_[0] + 1u), y0 = digit(year_[0]), y1 = digit(year_[0] + 1u);
    unsigned bad = (d0 > 9) | (d1 > 9) | (m0 > 9) | (m1 > 9) | (y0 > 9) | (y1 > 9);
    unsigned year = y0 * 10 + y1;
    if (year_.size() == 4) {
      const unsigned y2 = digit(year_[0] + 2u), y3 = digit(year_[0] + 3u);
      bad |= (y2 > 9) | (y3 > 9);
      year = year * 100 + y2 * 10 + y3;
    }
    if (bad) return DateRead::Other;
    d = static_cast<int>(d0 * 10 + d1);
    m = static_cast<int>(m0 * 10 + m1);
    y = static_cast<int>(year);
  } else if (!ReadDigits(raw, day_, d) || !ReadDigits(raw, month_, m) ||
             !ReadDigits(raw, year_, y)) {
    return DateRead::Other;
  }
  // Tested on the parts as read, before the year is completed and could differ from the field's
  // own digits.
  if (TDateFormat::IsNoDate(d, m, y)) return DateRead::NoDate;
  y = dateFormat_.CompleteYear(y, now_);
  // Digits that form no calendar date, such as 31 February, also end as Other.
  return IsValidDate(y, m, d) ? DateRead::Date : DateRead::Other;
}

bool TLinePlan::NumbersRead(std::size_t record, std::string_view whole) const {
  return DigitsOnly(record, whole) || EachNumberReads(record, whole);
}

bool TLinePlan::DigitsOnly(std::size_t record, std::string_view whole) const {
  const Record& plan = records_[record];
  const std::vector<std::uint64_t>& numbers = plan.NumberBytes;
  // Rounded up: a line of 130 bytes takes 3 words, the last covering 2 bytes. The smaller count
  // keeps the scan inside both the line and the mask.
  const std::size_t words = std::min(numbers.size(), (whole.size() + 63) / 64);
  std::uint64_t other = 0;  // a byte of a number that is no digit
  for (std::size_t w = 0; w < words && !other; ++w) {
    if (!numbers[w]) continue;
    const std::size_t at = w * 64, n = std::min<std::size_t>(64, whole.size() - at);
    std::uint64_t bits = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A byte less '0' (wrapping) above 9 is no digit.
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_sub_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(whole.data() + at + i)), zero);
      // min(v, 9) equals v only for 0 to 9: '7' gives 7 and matches, while a blank wraps to 240
      // and does not.
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(v, nine), v);
      // Inverting the int also sets its upper 16 bits; the 16-bit cast drops them, or they would
      // mark bytes outside this block.
      bits |= std::uint64_t{static_cast<std::uint16_t>(~_mm_movemask_epi8(digit))} << i;
    }
#endif
    // Takes the bytes left after the blocks of 16, or the whole word where SSE2 is absent.
    for (; i < n; ++i)
      if (!IsDigit(whole[at + i])) bits |= std::uint64_t{1} << i;
    // Non-digits outside the numbers, such as letters in a text field, are masked away here.
    other = bits & numbers[w];
  }
  return !other;
}

bool TLinePlan::EachNumberReads(std::size_t record, std::string_view whole) const {
  const Record& plan = records_[record];
  for (std::uint32_t k : plan.Numbers) {
    const Entry& e = plan.Entries[k];
    // Offsets never decrease, so once one number starts past a cut line's end the later ones do
    // too. A number cut partway is judged by the bytes present.
    if (e.Offset >= whole.size()) break;
    if (!NumberReads(whole.substr(e.Offset, e.Size), params_.DecimalSeparator)) return false;
  }
  return true;
}

// Grows out to the bound, lets Put write in place, then trims to the real end, or back to start on
// refusal. The resize may move the buffer, so raw must not point into out.
bool TLinePlan::Append(const Entry& entry, std::string_view raw, std::string& out) const {
  const std::size_t start = out.size();
  out.resize(start + MaxBytes(entry, raw.size()));
  char* end = Put(entry, raw, out.data() + start);
  out.resize(end ? static_cast<std::size_t>(end - out.data()) : start);
  return end != nullptr;
}

}  // namespace ravelin
