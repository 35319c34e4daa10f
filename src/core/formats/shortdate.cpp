/*
 * Compiles a date pattern into a list of ops, one for a run of d, M or y and one for a stretch of
 * literal text, then walks that list to write a date or to read one back. Where the digits land on
 * the same offsets for every date, the constructor also lays out a template, and Put copies it and
 * fills the digits in place instead of walking the list. The constructor settles everything; Put,
 * Append and Parse are const and only read its result. Cached keeps one compiled pattern a thread,
 * so repeated calls with the same pattern compile it once.
 */
#include "formats/shortdate.h"

#include <cstring>
#include <optional>

#include "text/blanks.h"
#include "text/intconv.h"
#include "text/shortcopy.h"

namespace ravelin {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "00" to "99", to write a two-digit part with one copy.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Reads up to maxDigits digits at s[i]; at least minDigits.
bool ReadDigits(std::string_view s, std::size_t& i, std::size_t minDigits, std::size_t maxDigits,
                int& value) {
  std::size_t n = 0;
  value = 0;
  while (i < s.size() && n < maxDigits && IsDigit(s[i])) {
    value = value * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  // On false, i has still moved past the digits read, so a caller must give up rather than go on
  // from it.
  return n >= minDigits;
}

// The year of a short date, for a run of `run` y's: four digits for yyyy;
// for yy two (this century; twoDigitYear is then set), or the whole year
// where no digit of the pattern follows: what two digits cannot say.
bool ReadPatternYear(std::size_t run, bool digitNext, std::string_view s, std::size_t& i,
                     int currentYear, int& y, bool& twoDigitYear) {
  if (run == 4) return ReadDigits(s, i, 4, 4, y);
  if (run != 2) return false;
  const std::size_t from = i;
  if (!ReadDigits(s, i, 2, digitNext ? 2 : 4, y) || i - from == 3) return false;
  if (i - from == 2) {
    // "24" with a currentYear of 2025 gives 24 + 2000 = 2024. twoDigitYear is set here and cleared
    // nowhere, so the caller starts it at false.
    y += currentYear - currentYear % 100;
    twoDigitYear = true;
  }
  return true;
}

}  // namespace

const TShortDate& TShortDate::Cached(std::string_view pattern) {
  thread_local std::string text;
  thread_local std::optional<TShortDate> last;
  if (!last || text != pattern) {
    // A reference returned earlier on this thread ends here, when another pattern is asked for.
    // The text is stored afterwards: if compiling throws, last is empty and the next call compiles
    // again.
    last.emplace(pattern);
    text.assign(pattern);
  }
  return *last;
}

TShortDate::TShortDate(std::string_view pattern) {
  std::size_t i = 0;
  auto literal = [&](std::string_view text) {
    if (ops_.empty() || ops_.back().Kind != 'L') ops_.push_back(Op{'L', 0, 0, {}});
    ops_.back().Text.append(text);
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'd' || c == 'M') {
      // A run of three or more is written as two digits, but Run keeps its length so that Parse
      // can refuse it.
      ops_.push_back(Op{c, run >= 2 ? 2 : 1, run, {}});
    } else if (c == 'y') {
      ops_.push_back(Op{c, run == 2 ? 2 : 4, run, {}});
    } else if (c == '\'') {
      quoted_ = true;
      std::size_t end = pattern.find('\'', i + 1);
      if (end == std::string_view::npos) end = pattern.size();
      literal(pattern.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    } else {
      if (IsAsciiLetter(c)) wordLetters_ = true;
      literal(std::string(run, c));
    }
    i += run;
  }
  fixed_ = true;
  for (const Op& op : ops_) {
    if (op.Kind == 'L') {
      maxSize_ += op.Text.size();
      template_ += op.Text;
      continue;
    }
    maxSize_ += kMaxDecimalDigits;
    // A lone d or M takes one or two digits, so whatever follows it has no fixed offset.
    if (op.Width != 2 && op.Kind != 'y') fixed_ = false;
    slots_.emplace_back(static_cast<std::uint16_t>(template_.size()),
                        op.Kind == 'y' && op.Width == 4 ? 'Y' : op.Kind);
    template_.append(static_cast<std::size_t>(op.Width), '0');
  }
  // The slots hold 16-bit offsets; a longer template would have cut them short, so it is written
  // op by op.
  if (template_.size() > UINT16_MAX) fixed_ = false;

  // The fixed shape, when there is one.
  if (quoted_) return;
  TShape shape;
  int seen[3] = {0, 0, 0};
  for (const Op& op : ops_) {
    if (op.Kind == 'L') {
      for (char ch : op.Text)
        if (IsDigit(ch) || IsAsciiLetter(ch)) return;
      shape.Text += op.Text;
      continue;
    }
    const int k = op.Kind == 'd' ? 0 : op.Kind == 'M' ? 1 : 2;
    // Each part must come once and at full width: "dd/MM/yyyy" gives the text "00/00/0000" and the
    // starts 0, 3 and 6.
    if (op.Run != (k == 2 ? 4u : 2u) || seen[k]++) return;
    shape.At[k] = shape.Text.size();
    shape.Text.append(op.Run, '0');
  }
  if (seen[0] && seen[1] && seen[2]) shape_ = shape;
}

char* TShortDate::Put(int year, int month, int day, char* p) const {
  // Each value must fit its digits, as it indexes kDigitPairs; any other goes to PutDecimal below.
  if (fixed_ && day >= 0 && day < 100 && month >= 0 && month < 100 && year >= 0 && year < 10000) {
    PutBytes(p, template_.data(), template_.size());
    auto two = [](char* at, int v) {
      std::memcpy(at, kDigitPairs + 2 * static_cast<std::size_t>(v), 2);
    };
    for (const auto& [at, part] : slots_) {
      char* q = p + at;
      if (part == 'd') {
        two(q, day);
      } else if (part == 'M') {
        two(q, month);
      } else if (part == 'y') {
        two(q, year % 100);
      } else {
        two(q, year / 100);
        two(q + 2, year % 100);
      }
    }
    return p + template_.size();
  }
  for (const Op& op : ops_) {
    switch (op.Kind) {
      case 'd':
        p = PutDecimal(day, op.Width, p);
        break;
      case 'M':
        p = PutDecimal(month, op.Width, p);
        break;
      case 'y':
        p = PutDecimal(op.Width == 2 ? year % 100 : year, op.Width, p);
        break;
      default:
        p = PutBytes(p, op.Text.data(), op.Text.size());
        break;
    }
  }
  return p;
}

void TShortDate::Append(int year, int month, int day, std::string& out) const {
  // Kept as an offset, since resize may move the buffer. The string grows to the largest size
  // first and is then cut to the end Put returns.
  const std::size_t start = out.size();
  out.resize(start + maxSize_);
  out.resize(static_cast<std::size_t>(Put(year, month, day, out.data() + start) - out.data()));
}

bool TShortDate::Parse(std::string_view s, int currentYear, int& y, int& m, int& d,
                       bool& twoDigitYear) const {
  if (wordLetters_) return false;
  bool hasY = false, hasM = false, hasD = false;
  std::size_t i = 0;
  for (std::size_t k = 0; k < ops_.size(); ++k) {
    const Op& op = ops_[k];
    if (op.Kind == 'd' || op.Kind == 'M') {
      if (op.Run > 2) return false;  // day and month names are not numbers
      if (!ReadDigits(s, i, 1, 2, op.Kind == 'd' ? d : m)) return false;
      (op.Kind == 'd' ? hasD : hasM) = true;
    } else if (op.Kind == 'y') {
      // In "yyMMdd" the year must stop at two digits, or "240131" would lose its month to it.
      const bool digitNext =
          k + 1 < ops_.size() && (ops_[k + 1].Kind == 'd' || ops_[k + 1].Kind == 'M');
      if (!ReadPatternYear(op.Run, digitNext, s, i, currentYear, y, twoDigitYear)) return false;
      hasY = true;
    } else {
      if (s.substr(i, op.Text.size()) != op.Text) return false;
      i += op.Text.size();
    }
  }
  // Text left over fails the whole read. The parts come back as read, with no calendar check, and
  // may be partly filled on false.
  return i == s.size() && hasY && hasM && hasD;
}

std::string TShortDate::WholeYears(std::string pattern) {
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\'') quoted = !quoted;
    if (quoted || pattern[i] != 'y') continue;
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == 'y') ++run;
    // "dd/MM/yy" becomes "dd/MM/yyyy"; the step of 3, with the loop's own ++i, passes the four y's
    // so they are not seen again.
    if (run == 2) pattern.insert(i, "yy");
    i += run == 2 ? 3 : run - 1;
  }
  return pattern;
}

bool ParseIsoDate(std::string_view s, int& y, int& m, int& d) {
  // The length is tested first, so that indexes 4 and 7 exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  std::size_t i = 0;
  if (!ReadDigits(s, i, 4, 4, y)) return false;
  i = 5;
  if (!ReadDigits(s, i, 2, 2, m)) return false;
  i = 8;
  return ReadDigits(s, i, 2, 2, d);
}

}  // namespace ravelin
