#include "encode/jsonencode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "text/blanks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encode/jsonrow.h"
#include "text/cp1252.h"
#include "text/shortcopy.h"

namespace ravelin {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Bytes a JSON string carries over as they are: printable ASCII but the
// quote and the backslash.
bool Plain(unsigned char b) {
  return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

std::uint64_t Word8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Short names are compared without a call: overlapping words cover eight to
// thirty-two bytes.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16)
    return ((Word8(a) ^ Word8(b)) | (Word8(a + n - 8) ^ Word8(b + n - 8))) == 0;
  if (n > 16 && n <= 32)
    return ((Word8(a) ^ Word8(b)) | (Word8(a + 8) ^ Word8(b + 8)) |
            (Word8(a + n - 16) ^ Word8(b + n - 16)) | (Word8(a + n - 8) ^ Word8(b + n - 8))) == 0;
  if (n < 8) {
    // The separators between tokens: two to seven bytes, in two words.
    auto word4 = [](const char* p) {
      std::uint32_t x;
      std::memcpy(&x, p, 4);
      return x;
    };
    auto word2 = [](const char* p) {
      std::uint16_t x;
      std::memcpy(&x, p, 2);
      return x;
    };
    if (n >= 4) return ((word4(a) ^ word4(b)) | (word4(a + n - 4) ^ word4(b + n - 4))) == 0;
    if (n >= 2) return ((word2(a) ^ word2(b)) | (word2(a + n - 2) ^ word2(b + n - 2))) == 0;
    return n == 0 || a[0] == b[0];
  }
  return std::memcmp(a, b, n) == 0;
}

// How many bytes at p are plain: sixteen at a time, else eight, then one by
// one. The first quote, backslash, control or non-ASCII byte ends the run.
inline std::size_t PlainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"'), slashes = _mm_set1_epi8('\\'), ones = _mm_set1_epi8(1),
                spaces = _mm_set1_epi8(0x21);
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed, one up: control bytes stay below the space (one up), and DEL
    // joins the bytes from 0x80 on below zero.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quotes), _mm_cmpeq_epi8(x, slashes)),
                     _mm_cmplt_epi8(_mm_add_epi8(x, ones), spaces));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      const std::uint64_t quote = x ^ (kOnes * '"');
      const std::uint64_t slash = x ^ (kOnes * '\\');
      // A byte above 0x7E has its high bit set, or gets it one up (DEL); a
      // carry or borrow only reaches bytes after the first stop.
      const std::uint64_t stop = (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) |
                                  ((x - kOnes * 0x20) & ~x) | (x + kOnes) | x) &
                                 kHighs;
      if (stop) return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
    }
  }
  while (i < n && Plain(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

}  // namespace

// A cursor over one line that gives up (returns false) rather than explain:
// explaining is the reference parser's part.
class TJsonEncoder::Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  void Blanks() {
    for (; i_ < s_.size(); ++i_) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      // Every byte above the space ends the blanks: one test for the usual case.
      if (b > ' ' || (b != ' ' && b != '\t' && b != '\r' && b != '\n')) return;
    }
  }
  bool AtEnd() const { return i_ >= s_.size(); }
  char Next() {
    Blanks();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool Take(char c) {
    if (Next() != c) return false;
    ++i_;
    return true;
  }

  // A string whose bytes are all plain, as it stands in the line; the usual
  // key and the usual value. Otherwise its Windows-1252 text in buf, for the
  // escapes and Latin-1 letters; false for anything rarer (\u, other UTF-8).
  bool String(std::string_view& out, std::string& buf) {
    if (Next() != '"') return false;
    return Quoted(out, buf);
  }

  // The key "name" and its colon when the line has them here as they stand
  // (name all plain bytes); keyColon is "\"name\":". Compared in place,
  // without reading the key as a string first.
  bool TakeKey(std::string_view keyColon) {
    Blanks();
    const std::size_t n = keyColon.size();
    if (i_ + n > s_.size() || !SameBytes(s_.data() + i_, keyColon.data(), n)) return false;
    i_ += n;
    return true;
  }

  // A value of "fields": text, number, true, false or null.
  bool Scalar(std::string_view& out, std::string& buf) {
    const char c = Next();
    if (c == '"') return Quoted(out, buf);
    if (Word("true")) {
      out = "true";
      return true;
    }
    if (Word("false")) {
      out = "false";
      return true;
    }
    if (Word("null")) {
      out = {};
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    return false;
  }

 private:
  // The string whose opening quote is at the cursor.
  bool Quoted(std::string_view& out, std::string& buf) {
    ++i_;
    return QuotedRest(out, buf);
  }

 public:
  // The bytes as they stand at the cursor, blanks not skipped: the layout
  // decode writes, one compare for several tokens.
  bool TakeExactly(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (i_ + n > s_.size() || !SameBytes(s_.data() + i_, bytes.data(), n)) return false;
    i_ += n;
    return true;
  }

  // The rest of a string whose opening quote was taken.
  bool QuotedRest(std::string_view& out, std::string& buf) {
    const std::size_t start = i_;
    i_ += PlainRun(s_.data() + i_, s_.size() - i_);
    if (i_ < s_.size() && s_[i_] == '"') {
      out = std::string_view(s_.data() + start, i_ - start);
      ++i_;
      return true;
    }
    return Unescaped(start, out, buf);
  }

 private:
  // The string from start on, its plain run read up to i_, into buf as
  // Windows-1252: kept out of line, as few strings need it.
  [[gnu::noinline]] bool Unescaped(std::size_t start, std::string_view& out, std::string& buf) {
    if (i_ >= s_.size()) return false;
    buf.assign(s_.data() + start, i_ - start);
    while (i_ < s_.size()) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        out = buf;
        return true;
      }
      if (Plain(b)) {
        const std::size_t end = i_ + PlainRun(s_.data() + i_, s_.size() - i_);
        buf.append(s_.data() + i_, end - i_);
        i_ = end;
      } else if (b == '\\') {
        if (i_ + 1 >= s_.size()) return false;
        const char e = s_[i_ + 1];
        char c;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            c = e;
            break;
          default:
            // \b \f \n \r \t (control characters, which text fields refuse)
            // and \u: the reference's.
            return false;
        }
        buf.push_back(c);
        i_ += 2;
      } else if ((b == 0xC2 || b == 0xC3) && i_ + 1 < s_.size()) {
        // U+00A0 to U+00FF: the same byte in Windows-1252.
        const auto c = static_cast<unsigned char>(s_[i_ + 1]);
        if ((c & 0xC0) != 0x80 || (b == 0xC2 && c < 0xA0)) return false;
        buf.push_back(static_cast<char>(b == 0xC2 ? c : c + 0x40));
        i_ += 2;
      } else {
        return false;
      }
    }
    return false;
  }

  // A number as JSON writes it, taken as written.
  bool Number(std::string_view& out) {
    const std::size_t start = i_;
    if (!ScanJsonNumber(s_, i_)) return false;
    out = s_.substr(start, i_ - start);
    return true;
  }

  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

namespace {

// How many of the bytes at p are digits, eight at a time where they can be.
inline std::size_t DigitRun(const char* p, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::memcpy(&x, p + i, 8);
      // High bit per byte: at least '0', and at least ':'; bytes past a
      // non-ASCII one may be wrong, but only the first non-digit counts.
      const std::uint64_t atLeast0 = x + kOnes * (0x80 - '0');
      const std::uint64_t pastNine = x + kOnes * (0x80 - ':');
      const std::uint64_t other = ~(atLeast0 & ~pastNine & ~x) & kHighs;
      if (other) return i + static_cast<std::size_t>(std::countr_zero(other)) / 8;
    }
  }
  while (i < n && IsDigit(p[i])) ++i;
  return i;
}

// Whether the n bytes at p are all digits: a word at a time, the last word
// overlapping the one before. Per byte the high bit is set below '0' (the
// borrow it may pass on only follows such a byte), above '9' (a carry only
// from bytes with the high bit already set) and from 0x80 on.
inline bool AllDigits(const char* p, std::size_t n) {
  if (n >= 8) {
    auto digits = [](std::uint64_t x) {
      return ((x - kOnes * '0') | (x + kOnes * (0x7F - '9')) | x) & kHighs;
    };
    for (std::size_t k = 0; k + 8 < n; k += 8)
      if (digits(Word8(p + k))) return false;
    return !digits(Word8(p + n - 8));
  }
  if (n >= 4) {
    auto digits = [](std::uint32_t x) {
      constexpr std::uint32_t ones = 0x01010101U, highs = 0x80808080U;
      return ((x - ones * '0') | (x + ones * (0x7F - '9')) | x) & highs;
    };
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return !digits(a) && !digits(b);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!IsDigit(p[i])) return false;
  return true;
}

// value as count digits, zeros in front; false when it needs more.
bool PutDigits(int value, int count, char* dst) {
  for (int k = count - 1; k >= 0; --k) {
    dst[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value == 0;
}

}  // namespace

// The keys of a row's object before and around "fields".
struct TJsonEncoder::RowKeys {
  std::string_view Id, Name;
  bool HasRecord = false, HasName = false, HasLine = false, HasFields = false;
  const Plan* Chosen = nullptr;
  std::string KeyBuf, IdBuf, NameBuf;
};

TJsonEncoder::TJsonEncoder(TEncoder& encoder) : enc_(encoder) {
  const TParams& params = enc_.Params();
  const TLocaleSettings& locale = enc_.Locale;
  now_ = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
  ReadNumberSeparator(params.DecimalSeparator);
  ReadDateFormat(params.DateFormat);
  shortDate_ = TShortDate::Compile(locale.ShortDateFormat).Shape();
  const auto& records = enc_.Records();
  plans_.resize(records.size());
  for (std::size_t r = 0; r < records.size(); ++r) PlanRecord(records[r], plans_[r]);
}

// What EncodeNumber will accept as the layout's separator.
void TJsonEncoder::ReadNumberSeparator(const std::string& sep) {
  if (sep.empty()) return;
  numSepOk_ = sep.size() == 1 && !IsDigit(sep[0]) && sep[0] != '-' &&
              static_cast<unsigned char>(sep[0]) > 32;
  numSep_ = numSepOk_ ? sep[0] : '\0';
}

// The date format as EncodeDate reads it, and how many digits each part has.
void TJsonEncoder::ReadDateFormat(const std::string& fmt) {
  dateFormat_ = TDateFormat::Compile(fmt);
  for (std::size_t k = 0; k < 3; ++k)
    dateCounts_[k] = static_cast<int>(dateFormat_.Letters(static_cast<TDatePart>(k)));
}

void TJsonEncoder::PlanRecord(const TDetailParams& rec, Plan& plan) const {
  const TParams& params = enc_.Params();
  plan.Quick = true;
  // A record type longer than this is left to TEncoder: its line is made
  // only for a row that names it, not here for every record type of the
  // layout (sizes a layout declares may be far beyond any real line).
  constexpr std::uint64_t kQuickMost = 1 << 20;
  std::uint64_t size = 0;
  for (const TField& f : rec.Fields) size += static_cast<std::uint64_t>(std::max(f.Size, 0));
  if (size > kQuickMost) {
    plan.Quick = false;
    return;
  }
  try {
    for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
      const TField& f = rec.Fields[k];
      if (f.Size < 0) plan.Quick = false;
      if (!f.IsField) {
        EncodeValue(params, rec, static_cast<int>(k), {}, enc_.Locale, plan.Template);
        continue;
      }
      if (!plan.SlotOf.emplace(f.Name, plan.Slots.size()).second) plan.Quick = false;
      plan.Slots.push_back(PlanSlot(f, k, plan.Template.size()));
      plan.Template.append(plan.Slots.back().Width, ' ');
    }
  } catch (const std::exception&) {
    plan.Quick = false;
  }
  if (rec.IdSize > 0) {
    plan.IdAt = static_cast<std::size_t>(std::max(rec.Position, 0));
    plan.IdLen = static_cast<std::size_t>(rec.IdSize);
  }
}

TJsonEncoder::Slot TJsonEncoder::PlanSlot(const TField& f, std::size_t entry,
                                          std::size_t offset) const {
  const TParams& params = enc_.Params();
  const std::size_t width = static_cast<std::size_t>(std::max(f.Size, 0));
  Slot s;
  s.Entry = static_cast<std::uint32_t>(entry);
  s.Offset = static_cast<std::uint32_t>(offset);
  s.Width = static_cast<std::uint32_t>(width);
  s.Kind = f.Format.Kind();
  s.Decimals = static_cast<std::uint32_t>(std::max(f.Decimals, 0));
  s.Name = f.Name;
  s.PlainName = std::all_of(f.Name.begin(), f.Name.end(),
                            [](char ch) { return Plain(static_cast<unsigned char>(ch)); });
  s.KeyColon = "\"" + f.Name + "\":";
  s.KeyQuote = s.KeyColon + " \"";
  if (s.Kind == TValueKind::Logical) {
    const std::string& falseText = params.BoolText[0];
    const std::string& trueText = params.BoolText[1];
    s.FalseOk = falseText.size() == width;
    s.FalseBytes = falseText;
    if (trueText.size() <= width) {
      s.TrueBytes = trueText;
      s.TrueBytes.append(width - trueText.size(), ' ');
      s.TrueOk = s.TrueBytes != falseText;
    }
  }
  if (s.Kind == TValueKind::Date) {
    s.DateOk = dateFormat_.Readable() && dateFormat_.LastLetter() <= width;
    if (s.DateOk) {
      const std::string& fmt = params.DateFormat;
      for (std::size_t i = 0; i < fmt.size() && i < width; ++i)
        s.EmptyDate.push_back(dateFormat_.PartAt(i) < 0 ? fmt[i] : '0');
      s.EmptyDate.append(width - s.EmptyDate.size(), ' ');
    }
  }
  return s;
}

bool TJsonEncoder::EncodeReference(std::int64_t row, std::string_view line, std::string& out,
                                   std::size_t& record) {
  lastQuick_ = false;
  try {
    if (!ParseJsonRow(line, row_)) return false;
  } catch (const EEncodeError&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw EEncodeError(row, {}, {}, {}, e.what());
  }
  row_.Row = row;
  record = enc_.Encode(row_, out);
  return true;
}

bool TJsonEncoder::Encode(std::int64_t row, std::string_view line, std::string& out,
                          std::size_t& record) {
  if (Quick(row, line, out, record) == Outcome::Done) {
    ++QuickRows;
    lastQuick_ = true;
    return true;
  }
  return EncodeReference(row, line, out, record);
}

void TJsonEncoder::LeftOut(std::size_t record, std::vector<char>& out) const {
  const TDetailParams& rec = enc_.Records()[record];
  out.assign(rec.Fields.size(), 0);
  if (lastQuick_) {
    const Plan& plan = plans_[record];
    for (std::size_t d = 0; d < plan.Slots.size(); ++d)
      out[plan.Slots[d].Entry] = values_.size() <= d || values_[d].Stamp != rowStamp_ ? 1 : 0;
    return;
  }
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    if (!rec.Fields[k].IsField) continue;
    out[k] = 1;
    for (const auto& given : row_.Fields)
      if (given.first == rec.Fields[k].Name) {
        out[k] = 0;
        break;
      }
  }
}

bool TJsonEncoder::Select(std::string_view id, bool hasName, std::string_view name,
                          std::size_t& record) {
  // Rows without a name name the same few identifiers over and over.
  if (!hasName)
    for (const Chosen& c : chosen_)
      if (c.Id.size() == id.size() && SameBytes(id.data(), c.Id.data(), id.size())) {
        record = c.Record;
        return c.Found;
      }
  const bool found = SelectAll(id, hasName, name, record);
  constexpr std::size_t kKept = 16;
  if (!hasName && chosen_.size() < kKept) chosen_.push_back({std::string(id), record, found});
  return found;
}

bool TJsonEncoder::SelectAll(std::string_view id, bool hasName, std::string_view name,
                             std::size_t& record) const {
  const auto& records = enc_.Records();
  const auto& names = enc_.LineNames();
  std::size_t found = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].LineId != id) continue;
    if (hasName && names[r] != name) continue;
    record = r;
    ++found;
  }
  return found == 1;
}

inline bool TJsonEncoder::EncodeBoolSlot(const Slot& s, std::string_view v, char* dst) const {
  const std::optional<bool> truth = ReadLogicalValue(v, enc_.Params());
  if (!truth || (*truth ? !s.TrueOk : !s.FalseOk)) return false;
  const std::string& bytes = *truth ? s.TrueBytes : s.FalseBytes;
  std::copy_n(bytes.data(), bytes.size(), dst);
  return true;
}

// As decode writes it: digits as wide as the field, and with implied
// decimals a separator before the last ones; the field is those digits.
inline bool TJsonEncoder::EncodeDecodedNumber(const Slot& s, std::string_view v, char* dst) const {
  if (numSep_ != 0 && s.Decimals != 0) return false;
  const std::size_t w = s.Width, d = s.Decimals;
  if (d == 0 && v.size() == w && AllDigits(v.data(), w)) {
    PutBytes(dst, v.data(), w);
    return true;
  }
  if (d > 0 && d <= w && numSepOk_ && v.size() == w + 1 &&
      (v[w - d] == enc_.Locale.DecimalSeparator || v[w - d] == '.') && AllDigits(v.data(), w - d) &&
      AllDigits(v.data() + w - d + 1, d)) {
    PutBytes(PutBytes(dst, v.data(), w - d), v.data() + w - d + 1, d);
    return true;
  }
  return false;
}

bool TJsonEncoder::EncodeNumberSlot(const Slot& s, std::string_view v, char* dst) const {
  // Blanks around a number are rare: trimmed only when there are some.
  if (!v.empty() &&
      (static_cast<unsigned char>(v.front()) <= 32 || static_cast<unsigned char>(v.back()) <= 32))
    v = TrimBlanks(v);
  if (v.empty()) return true;  // blanks, already there
  const char* p = v.data();
  const std::size_t n = v.size();
  const bool negative = p[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t intStart = i;
  i += DigitRun(p + i, n - i);
  const std::size_t intEnd = i;
  std::size_t fracStart = i;
  if (i < n && (p[i] == enc_.Locale.DecimalSeparator || p[i] == '.')) {
    fracStart = ++i;
    while (i < n && IsDigit(p[i])) ++i;
  }
  const std::size_t fracLen = i - fracStart;
  if (i != n || (intEnd == intStart && fracLen == 0)) return false;
  const std::size_t decimals = s.Decimals;
  if (fracLen > decimals || (decimals > 0 && !numSepOk_)) return false;
  const bool sep = decimals > 0 && numSep_ != 0;
  const std::size_t fixed = (negative ? 1 : 0) + (decimals > 0 ? decimals + (sep ? 1 : 0) : 0);
  // Leading zeros only pad: the number keeps its value without them. Kept
  // when all the digits fit (the usual number, as wide as its field), as
  // padding writes them back.
  std::size_t intFrom = intStart;
  if (intEnd - intStart + fixed > s.Width)
    while (intFrom < intEnd && p[intFrom] == '0') ++intFrom;
  const std::size_t intLen = intEnd - intFrom;
  const std::size_t body = intLen + (decimals > 0 ? decimals + (sep ? 1 : 0) : 0);
  // Nothing left is written as "0": one more padding zero.
  const std::size_t need = (body == 0 ? 1 : body) + (negative ? 1 : 0);
  if (need > s.Width) return false;
  char* q = dst;
  if (negative) *q++ = '-';
  for (char* pad = q + (s.Width - body - (negative ? 1 : 0)); q < pad;) *q++ = '0';
  q = PutBytes(q, p + intFrom, intLen);
  if (decimals > 0) {
    if (sep) *q++ = numSep_;
    q = PutBytes(q, p + fracStart, fracLen);
    for (std::size_t k = fracLen; k < decimals; ++k) *q++ = '0';
  }
  return true;
}

// Where the day, month and year digits of v stand: yyyy-mm-dd first, as
// EncodeValue tries it first, then the user's short date when it has a fixed
// shape; false for any other form (EncodeValue's part) or a non-digit.
inline bool TJsonEncoder::DateDigits(std::string_view v, const char* (&at)[3]) const {
  if (v.size() == 10 && v[4] == '-' && v[7] == '-') {
    at[0] = v.data() + 8;
    at[1] = v.data() + 5;
    at[2] = v.data();
  } else if (!shortDate_.Text.empty() && v.size() == shortDate_.Text.size()) {
    const std::string& shape = shortDate_.Text;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (shape[i] != '0' && shape[i] != v[i]) return false;
    for (int k = 0; k < 3; ++k) at[k] = v.data() + shortDate_.At[k];
  } else {
    return false;
  }
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < (k == 2 ? 4 : 2); ++j)
      if (!IsDigit(at[k][j])) return false;
  return true;
}

inline bool TJsonEncoder::EncodeDateSlot(const Slot& s, std::string_view v, char* dst) const {
  if (!s.DateOk) return false;
  if (!v.empty() &&
      (static_cast<unsigned char>(v.front()) <= 32 || static_cast<unsigned char>(v.back()) <= 32))
    v = TrimBlanks(v);
  if (v.empty()) {
    std::copy_n(s.EmptyDate.data(), s.EmptyDate.size(), dst);
    return true;
  }
  const char* at[3];
  if (!dateCounts_[0] || !dateCounts_[1] || !dateCounts_[2] || !DateDigits(v, at)) return false;
  const int d = (at[0][0] - '0') * 10 + (at[0][1] - '0');
  const int m = (at[1][0] - '0') * 10 + (at[1][1] - '0');
  const int y =
      (at[2][0] - '0') * 1000 + (at[2][1] - '0') * 100 + (at[2][2] - '0') * 10 + (at[2][3] - '0');
  if (!IsValidDate(y, m, d)) return false;
  int yearPart = y;
  if (!dateFormat_.YearPart(y, now_, yearPart) || TDateFormat::IsNoDate(d, m, yearPart))
    return false;
  return PutDate(s, at, {d, m, yearPart}, dst);
}

// The date in the layout's format over the slot's Width bytes.
inline bool TJsonEncoder::PutDate(const Slot& s, const char* const (&at)[3],
                                  const std::array<int, 3>& values, char* dst) const {
  const std::string& fmt = enc_.Params().DateFormat;
  const std::size_t n = std::min<std::size_t>(fmt.size(), s.Width);
  if (dateCounts_[0] == 2 && dateCounts_[1] == 2 && dateCounts_[2] == 4) {
    // The usual format holds each part with the digits the value has.
    for (std::size_t i = 0; i < n; ++i) {
      const int k = dateFormat_.PartAt(i);
      dst[i] = k < 0 ? fmt[i] : at[k][dateFormat_.DigitAt(i)];
    }
  } else {
    char parts[3][16];
    for (int k = 0; k < 3; ++k) {
      // A part wider than any year holds only zeros in front: leave it.
      if (dateCounts_[k] > 16) return false;
      // A value needs at least one digit, as std::to_string writes it.
      if (!PutDigits(values[static_cast<std::size_t>(k)], dateCounts_[k], parts[k]) ||
          (dateCounts_[k] == 0))
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const int k = dateFormat_.PartAt(i);
      dst[i] = k < 0 ? fmt[i] : parts[k][dateFormat_.DigitAt(i)];
    }
  }
  for (std::size_t i = n; i < s.Width; ++i) dst[i] = ' ';
  return true;
}

// Writes v into the slot's Width bytes at dst as TEncoder would; false when
// only EncodeValue can tell (a refusal, or a form not covered here).
inline bool TJsonEncoder::EncodeSlot(const Slot& s, std::string_view v, char* dst) const {
  switch (s.Kind) {
    case TValueKind::Text:
    case TValueKind::Unconverted:
      // No control byte reaches here (EncodeValue refuses them): the cursor
      // leaves any string holding one to the reference.
      if (v.size() > s.Width) return false;
      PutBytes(dst, v.data(), v.size());  // the template holds the blanks
      return true;
    case TValueKind::Logical:
      return EncodeBoolSlot(s, v, dst);
    case TValueKind::Number:
      return EncodeDecodedNumber(s, v, dst) || EncodeNumberSlot(s, v, dst);
    case TValueKind::Date:
      return EncodeDateSlot(s, v, dst);
  }
  return false;
}

// The record type named so far, once; values_ then made ready for its fields.
inline bool TJsonEncoder::Choose(RowKeys& keys, std::size_t& record) {
  if (!Select(keys.Id, keys.HasName, keys.Name, record)) return false;
  keys.Chosen = &plans_[record];
  if (!keys.Chosen->Quick) return false;
  // A value counts only when stamped with this row: nothing to clear.
  ++rowStamp_;
  if (values_.size() < keys.Chosen->Slots.size()) values_.resize(keys.Chosen->Slots.size());
  if (decoded_.size() < keys.Chosen->Slots.size()) decoded_.resize(keys.Chosen->Slots.size());
  return true;
}

// One "key": value of the row's object.
inline bool TJsonEncoder::ReadMember(Cursor& c, RowKeys& keys, std::size_t& record) {
  // The keys as decode writes them are compared where they stand.
  std::string_view key;
  if (c.TakeKey("\"record\":"))
    key = "record";
  else if (c.TakeKey("\"fields\":"))
    key = "fields";
  else if (c.TakeKey("\"line\":"))
    key = "line";
  else if (!c.String(key, keys.KeyBuf) || !c.Take(':'))
    return false;
  if (key == "record") {
    if (keys.HasRecord || keys.HasFields || c.Next() != '"' || !c.String(keys.Id, keys.IdBuf))
      return false;
    keys.HasRecord = true;
  } else if (key == "name") {
    if (keys.HasName || keys.HasFields || c.Next() != '"' || !c.String(keys.Name, keys.NameBuf))
      return false;
    keys.HasName = true;
  } else if (key == "line") {
    std::string_view ignored;
    if (keys.HasLine || c.Next() == '"' || !c.Scalar(ignored, keys.KeyBuf)) return false;
    keys.HasLine = true;
  } else if (key == "fields") {
    if (keys.HasFields || !keys.HasRecord || !Choose(keys, record)) return false;
    keys.HasFields = true;
    return ReadFields(c, *keys.Chosen, keys.KeyBuf);
  } else {
    return false;
  }
  return true;
}

// The "fields" object, each value into values_.
inline bool TJsonEncoder::ReadFields(Cursor& c, const Plan& plan, std::string& keyBuf) {
  if (!c.Take('{')) return false;
  if (c.Take('}')) return true;
  const std::size_t n = plan.Slots.size();
  std::size_t guess = 0;  // rows usually name the fields in order
  for (;;) {
    std::size_t d = guess;
    if (guess < n && plan.Slots[guess].PlainName && c.TakeExactly(plan.Slots[guess].KeyQuote)) {
      // "NAME": " as decode writes it: straight to the text.
      if (values_[d].Stamp == rowStamp_ || !c.QuotedRest(values_[d].Text, decoded_[d]))
        return false;
    } else {
      d = FieldIndex(c, plan, guess, keyBuf);
      if (d == n || values_[d].Stamp == rowStamp_) return false;
      if (!c.Scalar(values_[d].Text, decoded_[d])) return false;
    }
    values_[d].Stamp = rowStamp_;
    guess = d + 1 < n ? d + 1 : 0;
    if (c.TakeExactly(", ") || c.Take(',')) continue;
    return c.Take('}');
  }
}

// The key and its colon: the slot it names, or the number of slots when it
// names none or is not read.
inline std::size_t TJsonEncoder::FieldIndex(Cursor& c, const Plan& plan, std::size_t guess,
                                            std::string& keyBuf) const {
  const std::size_t n = plan.Slots.size();
  if (guess < n && plan.Slots[guess].PlainName && c.TakeKey(plan.Slots[guess].KeyColon))
    return guess;
  std::string_view fieldKey;
  if (!c.String(fieldKey, keyBuf) || !c.Take(':')) return n;
  const auto it = plan.SlotOf.find(fieldKey);
  return it == plan.SlotOf.end() ? n : it->second;
}

// The template with each value in its place; the rarer forms and every
// refusal through EncodeValue, with TEncoder's message.
inline TJsonEncoder::Outcome TJsonEncoder::WriteLine(std::int64_t row, const Plan& plan,
                                                     std::size_t record, std::string& out) {
  const TDetailParams& rec = enc_.Records()[record];
  const std::size_t start = out.size();
  out.append(plan.Template);
  for (std::size_t d = 0; d < plan.Slots.size(); ++d) {
    const Slot& s = plan.Slots[d];
    const std::string_view v = values_[d].Stamp == rowStamp_ ? values_[d].Text : std::string_view();
    if (EncodeSlot(s, v, out.data() + start + s.Offset)) continue;
    scratch_.clear();
    try {
      EncodeValue(enc_.Params(), rec, static_cast<int>(s.Entry), v, enc_.Locale, scratch_);
    } catch (const std::runtime_error& e) {
      out.resize(start);
      throw EEncodeError(row, rec.LineId, rec.Fields[s.Entry].Name, std::string(v), e.what());
    }
    if (scratch_.size() != s.Width) {
      out.resize(start);
      return Outcome::Slow;
    }
    std::memcpy(out.data() + start + s.Offset, scratch_.data(), s.Width);
  }
  if (plan.IdLen > 0 &&
      (plan.IdAt + plan.IdLen > plan.Template.size() ||
       std::string_view(out).substr(start + plan.IdAt, plan.IdLen) != rec.LineId)) {
    out.resize(start);
    return Outcome::Slow;  // TEncoder says why
  }
  out.append(enc_.Params().LineTerminator);
  return Outcome::Done;
}

TJsonEncoder::Outcome TJsonEncoder::Quick(std::int64_t row, std::string_view line, std::string& out,
                                          std::size_t& record) {
  Cursor c(line);
  if (c.Next() != '{') return Outcome::Slow;  // blank lines, a BOM, not an object
  c.Take('{');
  if (c.Next() == '}') return Outcome::Slow;
  RowKeys keys;
  for (;;) {
    if (!ReadMember(c, keys, record)) return Outcome::Slow;
    if (c.Take(',')) continue;
    if (!c.Take('}')) return Outcome::Slow;
    break;
  }
  c.Blanks();
  if (!c.AtEnd() || !keys.HasRecord) return Outcome::Slow;
  if (!keys.Chosen && !Choose(keys, record)) return Outcome::Slow;
  return WriteLine(row, *keys.Chosen, record, out);
}

}  // namespace ravelin
