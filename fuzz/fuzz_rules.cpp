// The bank rules: their parser and compiler, check and encode.
//
// The first byte chooses what the rest is:
//  0: a layout (its size in the next two bytes, little-endian) and lines of
//     data, both as given: compiling and applying the rules never crashes,
//     and each fault names a field that holds a rule;
//  1: a layout made here whose rule texts are words of the input (the rule
//     words and anything else): the same, and check over generated lines;
//  2: a layout made here with rules that can be used and rows made here that
//     leave out the fields the rules compute: what encode writes of them
//     passes check without a rule problem (or encode refuses a row).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/datacheck.h"
#include "decode/datastream.h"
#include "encode/encoder.h"
#include "encode/jsonencode.h"
#include "formats/filelay.h"
#include "rules/checkdigit.h"
#include "rules/rules.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

// Takes the input from the front, so that a seed reads as it is written.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  unsigned Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // 0 .. n - 1.
  unsigned Below(unsigned n) { return n == 0 ? 0 : Byte() % n; }
  bool Coin() { return (Byte() & 1) != 0; }
  std::string_view Rest() {
    const std::size_t from = at_ < size_ ? at_ : size_;
    at_ = size_;
    return {reinterpret_cast<const char*>(data_ + from), size_ - from};
  }
  std::string_view Take(std::size_t n) {
    const std::size_t from = at_ < size_ ? at_ : size_;
    if (n > size_ - from) n = size_ - from;
    at_ = from + n;
    return {reinterpret_cast<const char*>(data_ + from), n};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The layout written where check can read it, one file per process, gone
// when the process ends.
const std::string& LayoutPath() {
  static const struct Path {
    std::string Name = "/tmp/fuzz_rules-" + std::to_string(::getpid()) + ".rvl";
    Path() = default;
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    ~Path() { ::unlink(Name.c_str()); }
  } path;
  return path.Name;
}

void CheckWith(std::string_view layout, std::string_view data,
               const std::function<void(const TCheckReport&)>& look = {}) {
  {
    std::ofstream out(LayoutPath(), std::ios::binary | std::ios::trunc);
    out.write(layout.data(), static_cast<std::streamsize>(layout.size()));
  }
  TMemoryStream in(data);
  TCheckOptions options;
  options.MaxListedPerKind = 5;
  const TCheckReport report = CheckDataStream(LayoutPath(), in, "data", options);
  if (look) look(report);
}

// Compiles the rules and runs them over the lines (split at LF, a CR before
// it dropped), each as the record type its first byte chooses, both checked
// and filled.
void CompileAndRun(const TLoadedLayout& layout, std::string_view data) {
  std::vector<TRuleFault> faults;
  const TLayoutRules rules = TLayoutRules::Compile(layout, &faults);
  for (const TRuleFault& f : faults) {
    if (f.Record >= layout.Records.size() || f.Entry >= layout.Records[f.Record].Fields.size())
      __builtin_trap();
    const TField& field = layout.Records[f.Record].Fields[f.Entry];
    if (!field.IsField || !field.Rules.Any() || f.Message.empty()) __builtin_trap();
  }
  if (layout.Records.empty()) return;
  for (std::size_t r = 0; r < layout.Records.size(); ++r) {
    const auto spans = rules.Reads(r);
    for (std::size_t k = 1; k < spans.size(); ++k)
      if (spans[k].first <= spans[k - 1].second) __builtin_trap();  // in order and apart
  }
  TRuleRun checking(rules), filling(rules);
  const auto ignore = [](const TRuleViolation& v) {
    if (v.Message.empty()) __builtin_trap();
  };
  std::vector<char> leftOut;
  std::string copy;
  unsigned mix = 0;
  while (!data.empty()) {
    const std::size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t record =
        line.empty() ? 0 : static_cast<unsigned char>(line[0]) % layout.Records.size();
    checking.Check(record, line, ignore);
    const std::size_t entries = layout.Records[record].Fields.size();
    leftOut.assign(entries, 0);
    for (std::size_t e = 0; e < entries; ++e)
      leftOut[e] = static_cast<char>((++mix * 7 + e) % 3 == 0);
    copy.assign(line);
    filling.Fill(record, copy.data(), copy.size(), leftOut, ignore);
    if (copy.size() != line.size()) __builtin_trap();
    for (std::size_t e = 0; e < entries; ++e) (void)rules.Meaning(record, e, line);
  }
}

void AsGiven(Bytes& in) {
  const std::size_t layoutSize = in.Byte() | (in.Byte() << 8);
  const std::string_view layoutBytes = in.Take(layoutSize);
  const std::string_view data = in.Rest();
  TLoadedLayout layout;
  try {
    layout = LoadFileLayout(layoutBytes);
  } catch (const ELineError&) {
    return;
  }
  CompileAndRun(layout, data);
}

// ---- Layouts made here ----

const char* const kNames[] = {"A", "B", "C", "D", "E", "F"};
constexpr unsigned kNameCount = 6;
const char kIds[] = {'0', '1', '3', '5', '9'};
constexpr unsigned kIdCount = 5;

struct GenField {
  std::string Name;
  int Size = 1, Decimals = 0;
  bool Number = true;
  TFieldRuleTexts Rules;
  std::vector<std::string> Allowed;  // VALUES, for the rows
  bool Computed = false;             // CHECK, COUNT, SUM or SEQ
  std::vector<std::string> Of;       // the fields a modulo 11 or 10 digit covers
  // A check digit of the field's own digits: rows give the whole number,
  // with its digit (m modulo 11, t modulo 10, c CPF, j CNPJ, x by Kind).
  char Algo = 0;
  bool Self = false;
  TWeights Weights;
  char Ten = '0', Eleven = '0';
  std::string Kind;
};
struct GenRecord {
  char Id = '0';
  std::vector<GenField> Fields;
  int Size() const {
    int n = 1;
    for (const GenField& f : Fields) n += f.Size;
    return n;
  }
};

// A rule text quoted in the layout holds no quote and no line break.
std::string Quotable(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"' && c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

std::string LayoutText(const std::vector<GenRecord>& records) {
  std::string s =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR="
      "\"CRLF\"\r\n";
  for (const GenRecord& r : records) {
    s += "LINEID=\"";
    s += r.Id;
    s += "\",LINENAME=\"R\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=" + std::to_string(r.Size()) +
         ",TEXT=\"";
    s += r.Id;
    s += "\";SIZE=1;OBSERV=\"\"";
    for (const GenField& f : r.Fields) {
      s += ",FIELD=" + f.Name + ";SIZE=" + std::to_string(f.Size) + "." +
           std::to_string(f.Decimals) + ";FORMAT=" + (f.Number ? "N" : "A");
      const std::pair<const char*, const std::string*> items[] = {
          {"CHECK", &f.Rules.Check}, {"VALUES", &f.Rules.Values}, {"CODES", &f.Rules.Codes},
          {"COUNT", &f.Rules.Count}, {"SUM", &f.Rules.Sum},       {"SEQ", &f.Rules.Seq}};
      for (const auto& [key, text] : items)
        if (!text->empty()) s += std::string(";") + key + "=\"" + Quotable(*text) + "\"";
      s += ";OBSERV=\"\"";
    }
    s += "\r\n";
  }
  return s;
}

// Record types with distinct identifiers and fields of the shared names (so
// that a SUM finds its field on several of them).
std::vector<GenRecord> Records(Bytes& in) {
  std::vector<GenRecord> records(1 + in.Below(3));
  const unsigned first = in.Below(kIdCount);  // identifiers in turn: all differ
  for (std::size_t i = 0; i < records.size(); ++i) {
    GenRecord& r = records[i];
    r.Id = kIds[(first + i) % kIdCount];
    const unsigned fields = 1 + in.Below(5);
    unsigned used = 0;
    for (unsigned k = 0; k < fields; ++k) {
      unsigned n = in.Below(kNameCount);
      while (used & (1u << n)) n = (n + 1) % kNameCount;
      used |= 1u << n;
      GenField f;
      f.Name = kNames[n];
      f.Number = in.Below(4) != 0;
      f.Size = 1 + static_cast<int>(in.Below(16));
      f.Decimals = f.Number && f.Size > 2 ? static_cast<int>(in.Below(3)) : 0;
      r.Fields.push_back(f);
    }
  }
  return records;
}

const char* const kWords[] = {
    "mod11", "mod10", "cpf",       "cnpj",  "cpfcnpj", "kind=A", "w=2-9",  "w=2-1",  "w=9-2",
    "w=",    "w=0-0", "10=P",      "11=0",  "10=",     "11=XY",  "of=A",   "of=A+B", "of=",
    "of=+",  "lines", "since",     "1",     "3",       "9",      "A",      "B",      "|",
    "=",     "01|02", "01=x|02=y", "MOD11", "LINES",   "  ",     "kind=Z", "of=A+Z"};
constexpr unsigned kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// A rule text of the rule words, blanks and the input's own bytes.
std::string Words(Bytes& in) {
  std::string s;
  const unsigned n = in.Below(6);
  for (unsigned i = 0; i < n; ++i) {
    const unsigned pick = in.Byte();
    if (i > 0 && pick % 5 != 0) s += ' ';
    if (pick < 200)
      s += kWords[pick % kWordCount];
    else
      s += in.Take(in.Below(6));
  }
  return s;
}

void FuzzedTexts(Bytes& in) {
  std::vector<GenRecord> records = Records(in);
  for (GenRecord& r : records)
    for (GenField& f : r.Fields) {
      const unsigned which = in.Byte();
      std::string* texts[] = {&f.Rules.Check, &f.Rules.Values, &f.Rules.Codes,
                              &f.Rules.Count, &f.Rules.Sum,    &f.Rules.Seq};
      for (unsigned k = 0; k < 6; ++k)
        if (which & (1u << k)) *texts[k] = Words(in);
    }
  const std::string layoutText = LayoutText(records);
  TLoadedLayout layout;
  try {
    layout = LoadFileLayout(layoutText);
  } catch (const ELineError&) {
    return;  // a text the loader refuses (blanks alone, say)
  }
  // Lines of the record types, of digits, blanks and the input's bytes.
  std::string data;
  const unsigned lines = in.Below(12);
  for (unsigned i = 0; i < lines && !records.empty(); ++i) {
    const GenRecord& r = records[in.Below(static_cast<unsigned>(records.size()))];
    std::string line(1, r.Id);
    const int size = r.Size() - (in.Below(8) == 0 ? static_cast<int>(in.Below(3)) : 0);
    while (static_cast<int>(line.size()) < size) {
      const unsigned b = in.Byte();
      line += b < 160 ? static_cast<char>('0' + b % 10) : b < 200 ? ' ' : static_cast<char>(b);
    }
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    data += line + "\r\n";
  }
  CompileAndRun(layout, data);
  CheckWith(layoutText, data);
}

// ---- Rules that can be used, and the rows of their file ----

std::string DigitsOf(Bytes& in, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + in.Below(10));
  return s;
}

// Names of the record's fields other than `self`, among them those `pick` marks.
std::vector<std::string> Others(const GenRecord& r, std::size_t self, unsigned pick) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < r.Fields.size(); ++k)
    if (k != self && (pick & (1u << k))) out.push_back(r.Fields[k].Name);
  return out;
}

void UsableRules(Bytes& in, std::vector<GenRecord>& records) {
  for (GenRecord& r : records)
    for (std::size_t k = 0; k < r.Fields.size(); ++k) {
      GenField& f = r.Fields[k];
      const char* since = nullptr;
      if (in.Coin()) since = &records[in.Below(static_cast<unsigned>(records.size()))].Id;
      const std::string sinceText = since ? std::string(" since ") + *since : std::string();
      switch (in.Below(9)) {
        case 0: {  // modulo 11 or 10, of the field itself or of other fields
          const bool mod11 = in.Coin();
          std::string t = mod11 ? "mod11" : "mod10";
          f.Algo = mod11 ? 'm' : 't';
          f.Weights = mod11 ? TWeights{2, 9} : TWeights{2, 1};
          if (in.Coin()) {
            f.Weights = {1 + static_cast<int>(in.Below(9)), 1 + static_cast<int>(in.Below(9))};
            t += " w=" + std::to_string(f.Weights.First) + "-" + std::to_string(f.Weights.Last);
          }
          if (mod11 && in.Coin()) {
            f.Ten = "PX0"[in.Below(3)];
            t += std::string(" 10=") + f.Ten;
          }
          if (mod11 && in.Coin()) {
            f.Eleven = "01"[in.Below(2)];
            t += std::string(" 11=") + f.Eleven;
          }
          if (in.Coin()) f.Of = Others(r, k, in.Byte());  // written below
          f.Rules.Check = t;
          f.Computed = true;
          break;
        }
        case 1:
          f.Size = std::max(f.Size, 11);
          f.Rules.Check = in.Coin() ? "cpf" : "cnpj";
          f.Algo = f.Rules.Check == "cpf" ? 'c' : 'j';
          if (f.Algo == 'j') f.Size = std::max(f.Size, 14);
          f.Number = true;
          f.Computed = true;
          break;
        case 2: {
          const auto kinds = Others(r, k, 0xff);
          if (kinds.empty()) break;
          f.Size = std::max(f.Size, 14);
          f.Kind = kinds[in.Below(static_cast<unsigned>(kinds.size()))];
          f.Rules.Check = "cpfcnpj kind=" + f.Kind;
          f.Algo = 'x';
          f.Computed = true;
          break;
        }
        case 3: {
          f.Decimals = 0;
          const unsigned n = 1 + in.Below(4);
          for (unsigned i = 0; i < n; ++i) {
            // As the field holds it: a number with its zeros, a text shorter.
            const std::string v = DigitsOf(
                in,
                f.Number ? f.Size : 1 + static_cast<int>(in.Below(static_cast<unsigned>(f.Size))));
            f.Allowed.push_back(v);
            f.Rules.Values += (i ? "|" : "") + v;
            if (in.Coin()) f.Rules.Codes += (f.Rules.Codes.empty() ? "" : "|") + v + "=x";
          }
          break;
        }
        case 4:
          f.Number = true;
          f.Rules.Count = "lines" + sinceText;
          f.Computed = true;
          break;
        case 5:
          f.Number = true;
          f.Rules.Count =
              std::string(1, records[in.Below(static_cast<unsigned>(records.size()))].Id) +
              sinceText;
          f.Computed = true;
          break;
        case 6:
          f.Number = true;
          f.Rules.Seq = "lines" + sinceText;
          f.Computed = true;
          break;
        case 7:
          f.Number = true;
          f.Rules.Sum = sinceText;  // its field is named below
          f.Computed = true;
          break;
        default:
          break;
      }
      if (f.Computed && f.Number && f.Size < 4) f.Size = 4;
    }
  // A check digit may cover fields other rules of its line compute, and
  // tell CPF from CNPJ by one: encode writes them first (or the layout is
  // refused when a value depends on itself).
  for (GenRecord& r : records)
    for (GenField& f : r.Fields) {
      const std::vector<std::string>& of = f.Of;
      for (std::size_t i = 0; i < of.size(); ++i) f.Rules.Check += (i ? "+" : " of=") + of[i];
      if (f.Rules.Check.empty()) continue;
      f.Decimals = 0;
      // Of its own digits: the row gives the number and its digit.
      f.Self = of.empty();
      f.Computed = !f.Self;
      if (f.Self) f.Size = std::max(f.Size, 2);
    }
  // A sum adds a number field of any record type, one a rule computes too.
  std::vector<std::string> names;
  for (const GenRecord& q : records)
    for (const GenField& g : q.Fields)
      if (g.Number) names.push_back(g.Name);
  for (GenRecord& r : records)
    for (GenField& f : r.Fields) {
      if (!f.Computed || !f.Rules.Check.empty() || !f.Rules.Count.empty() || !f.Rules.Seq.empty())
        continue;
      if (names.empty()) {
        f.Computed = false;
        f.Rules.Sum.clear();
      } else {
        f.Rules.Sum = names[in.Below(static_cast<unsigned>(names.size()))] + f.Rules.Sum;
      }
    }
}

// The whole number of a field whose last digits check the others.
std::string SelfChecked(Bytes& in, const GenField& f, const std::string& kindValue) {
  char algo = f.Algo;
  if (algo == 'x') {
    std::string digits;
    for (char c : kindValue)
      if (c != '.') digits += c;
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    algo = digits == "1" ? 'c' : digits == "2" ? 'j' : 0;
    if (algo == 0) return DigitsOf(in, f.Size);  // neither: not checked
  }
  if (algo == 'c' || algo == 'j') {
    const int len = algo == 'c' ? 11 : 14;
    const std::string number = DigitsOf(in, len - 2);
    return DigitsOf(in, f.Size - len) + number +
           (algo == 'c' ? CpfCheckDigits(number) : CnpjCheckDigits(number));
  }
  const std::string digits = DigitsOf(in, f.Size - 1);
  return digits + (algo == 'm' ? Mod11Digit(digits, f.Weights, f.Ten, f.Eleven)
                               : Mod10Digit(digits, f.Weights));
}

std::string RowOf(Bytes& in, const GenRecord& r) {
  std::vector<std::string> values(r.Fields.size());
  for (std::size_t k = 0; k < r.Fields.size(); ++k) {
    const GenField& f = r.Fields[k];
    if (f.Computed || f.Self) continue;
    std::string& v = values[k];
    if (!f.Allowed.empty() && in.Below(8) != 0) {
      v = f.Allowed[in.Below(static_cast<unsigned>(f.Allowed.size()))];
    } else if (f.Number) {
      v = DigitsOf(in, f.Size - f.Decimals);
      if (f.Decimals > 0) v += "." + DigitsOf(in, f.Decimals);
    } else {
      for (int i = 0; i < f.Size; ++i) v += "0123456789ABC "[in.Below(14)];
      while (!v.empty() && v.back() == ' ') v.pop_back();
    }
  }
  for (std::size_t k = 0; k < r.Fields.size(); ++k) {
    const GenField& f = r.Fields[k];
    if (!f.Self) continue;
    std::string kindValue;
    for (std::size_t q = 0; q < r.Fields.size(); ++q)
      if (r.Fields[q].Name == f.Kind) kindValue = values[q];
    values[k] = SelfChecked(in, f, kindValue);
  }
  std::string row = std::string("{\"record\": \"") + r.Id + "\", \"fields\": {";
  bool first = true;
  for (std::size_t k = 0; k < r.Fields.size(); ++k) {
    if (r.Fields[k].Computed) continue;  // left out: the rules write them
    row += std::string(first ? "" : ", ") + "\"" + r.Fields[k].Name + "\": \"" + values[k] + "\"";
    first = false;
  }
  return row + "}}";
}

void EncodedFilePasses(Bytes& in) {
  std::vector<GenRecord> records = Records(in);
  if (records.empty()) return;
  UsableRules(in, records);
  const std::string layoutText = LayoutText(records);
  TEncoder enc;
  enc.Locale = TLocaleSettings::Iso();
  try {
    enc.Load(layoutText);
  } catch (const ELineError&) {
    return;
  }
  std::vector<TRuleFault> faults;
  (void)TLayoutRules::Compile(LoadFileLayout(layoutText), &faults);
  if (!faults.empty()) return;  // lint and encode tell these; nothing is promised of them
  TJsonEncoder json(enc);
  TRuleFiller filler(enc);
  std::string out;
  std::vector<char> leftOut;
  const unsigned rows = 1 + in.Below(16);
  for (unsigned i = 0; i < rows; ++i) {
    const std::string row = RowOf(in, records[in.Below(static_cast<unsigned>(records.size()))]);
    const std::size_t at = out.size();
    std::size_t record = 0;
    try {
      if (!json.Encode(i + 1, row, out, record)) continue;
      json.LeftOut(record, leftOut);
      filler.Line(i + 1, record, out.data() + at, out.size() - at - 2, leftOut);
    } catch (const EEncodeError&) {
      return;  // encode stops at a row it refuses, writing nothing
    }
  }
  CheckWith(layoutText, out, [&](const TCheckReport& report) {
    for (const auto& kind : report.Kinds)
      if (kind.Kind == CheckKind::Rule) {
        // RAVELIN_FUZZ_SHOW=1 prints the case, for reading a crash's input.
        if (std::getenv("RAVELIN_FUZZ_SHOW"))
          std::fprintf(stderr, "%s\n%s\n%s\n", layoutText.c_str(), out.c_str(),
                       FormatRuleProblem(kind.Listed[0]).c_str());
        __builtin_trap();
      }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  switch (in.Below(3)) {
    case 0:
      AsGiven(in);
      break;
    case 1:
      FuzzedTexts(in);
      break;
    default:
      EncodedFilePasses(in);
      break;
  }
  return 0;
}
