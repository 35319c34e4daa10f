/*
 * Compiles a date format into tables that tie each character position to a part (day, month or
 * year) and to a digit within it. Read gathers a raw text's digits through the positions of each
 * part, and Write goes the other way, placing digits character by character. Compiling does not
 * fail on a bad format: it records the first fault for lint and marks whether dates can be read at
 * all.
 */
#include "formats/dateformat.h"

#include <optional>

#include "text/cp1252.h"
#include "text/intconv.h"

namespace ravelin {

namespace {

// The numbers match the order of TDatePart, because both index positions_.
int PartOfLetter(char upper) {
  return upper == 'D' ? 0 : upper == 'M' ? 1 : upper == 'Y' ? 2 : -1;
}

bool IsSeparator(char upper) {
  return upper == '-' || upper == '.' || upper == '/';
}

std::string Quoted(const std::string& cp1252) {
  return "\"" + Cp1252ToUtf8(cp1252) + "\"";
}

}  // namespace

const TDateFormat& TDateFormat::Cached(std::string_view format) {
  thread_local std::optional<TDateFormat> last;
  // The reference returned points at this one slot, so a later call on the same thread with
  // another format changes what it refers to. Copy the format to keep it longer.
  if (!last || last->Text() != format) last = Compile(format);
  return *last;
}

TDateFormat TDateFormat::Compile(std::string_view format) {
  TDateFormat f;
  f.text_.assign(format);
  f.partAt_.assign(format.size(), -1);
  f.digitAt_.assign(format.size(), 0);
  bool seen[3] = {false, false, false};
  int previous = -1;  // the part of the character before, -1 for none
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = static_cast<char>(UpperCp1252(static_cast<unsigned char>(format[i])));
    if (IsSeparator(c)) {
      previous = -1;
      continue;
    }
    const int k = PartOfLetter(c);
    if (k < 0) {
      if (f.fault_ == TFault::None) {
        f.fault_ = TFault::Character;
        f.faultChar_ = format[i];
      }
      f.readable_ = false;
      previous = -1;
      continue;
    }
    // A part may have only one run of letters. A separator resets previous, so "dd/MM/dd" is a
    // fault at its second D, while the second letter of "dd" is not. The format stays readable,
    // and the digits of both runs are joined.
    if (k != previous && seen[k] && f.fault_ == TFault::None) {
      f.fault_ = TFault::Repeated;
      f.faultChar_ = c;
    }
    seen[k] = true;
    previous = k;
    auto& at = f.positions_[static_cast<std::size_t>(k)];
    f.partAt_[i] = k;
    // In "dd/MM/yyyy" the character at 8 gets part 2 and digit 2, the third digit of the year.
    f.digitAt_[i] = static_cast<std::uint32_t>(at.size());
    at.push_back(static_cast<std::uint32_t>(i));
    if (f.readable_) f.lastLetter_ = i + 1;
  }
  return f;
}

std::string TDateFormat::Fault() const {
  switch (fault_) {
    case TFault::Character:
      return "tem o caractere " + Quoted(std::string(1, faultChar_)) +
             ", que não é dia, mês, ano nem separador";
    case TFault::Repeated:
      return "repete a parte " + Quoted(std::string(1, faultChar_));
    case TFault::None:
      break;
  }
  // Missing parts are looked for only when compiling found no fault, so one message comes back at
  // a time.
  if (!Letters(TDatePart::Day)) return "não tem a parte do dia";
  if (!Letters(TDatePart::Month)) return "não tem a parte do mês";
  if (!Letters(TDatePart::Year)) return "não tem a parte do ano";
  return {};
}

TDateRead TDateFormat::Read(std::string_view raw, int now, TDateValue& out) const {
  // For a readable format lastLetter_ is past every stored position, so this check keeps raw[i]
  // below in bounds. It comes before the format check: a text too short for the letters ahead of a
  // bad character is reported as short.
  if (raw.size() < lastLetter_) return TDateRead::ShortText;
  if (!readable_) return TDateRead::UnknownFormat;
  // Short parts stay in the strings' own storage: no allocation per date.
  std::string parts[3];
  for (std::size_t k = 0; k < 3; ++k)
    for (std::uint32_t i : positions_[k]) parts[k].push_back(raw[i]);
  const std::string &day = parts[0], &month = parts[1], &year = parts[2];
  if ((StrToIntDef(day, 0) == 0 && StrToIntDef(month, 0) == 0 && StrToIntDef(year, 0) == 0) ||
      (StrToIntDef(day, 9) == 9 && StrToIntDef(month, 9) == 9 && StrToIntDef(year, 9) == 9))
    return TDateRead::NoDate;
  const auto d = TryStrToInt(day), m = TryStrToInt(month), y = TryStrToInt(year);
  if (!d || !m || !y) return TDateRead::BadDate;
  // The year is completed before the date is checked, so leap days are judged on the full year:
  // "290224" by "ddMMyy" is valid with now in the 2000s.
  const int yearValue = CompleteYear(*y, now);
  if (!IsValidDate(yearValue, *m, *d)) return TDateRead::BadDate;
  out = {yearValue, *m, *d};
  return TDateRead::Date;
}

void TDateFormat::Write(const std::array<std::string, 3>& parts, std::size_t width,
                        std::string& out) const {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < text_.size() && i < width; ++i) {
    const int k = partAt_[i];
    // Each part must bring at least as many characters as the format has letters for it, since the
    // digit index is not checked.
    out.push_back(k < 0 ? text_[i] : parts[static_cast<std::size_t>(k)][digitAt_[i]]);
  }
  // A format longer than width was cut by the loop, so the difference cannot go below zero.
  // "ddMMyyyy" over 10 bytes gets two blanks.
  out.append(width - (out.size() - start), ' ');
}

}  // namespace ravelin
