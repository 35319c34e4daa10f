/*
 * Compiles the rule texts of a layout's fields and runs them over a file line by line, checking
 * values or writing those left out. TLayoutRules::Compile works once: CompileField keeps the
 * compiled rules in shared lists, with indexes into them per record type, and Order fixes the
 * steps so that a value is computed before another rule reads it. A TRuleRun carries the counts
 * and sums from line to line, so it needs the lines in file order, one call of Check or Fill for
 * each. Faults in a rule text are thrown as Fault and gathered; findings on a line go to the sink.
 */
#include "rules/rules.h"

#include <algorithm>
#include <cstring>

#include "text/blanks.h"
#include "text/cp1252.h"

namespace ravelin {

// The key as it stands in the fault messages built by CompileField and LeaveOutCycle. A value
// outside the six cases gives an empty text.
const char* RuleKey(TRuleKind kind) {
  switch (kind) {
    case TRuleKind::Check:
      return "CHECK";
    case TRuleKind::Values:
      return "VALUES";
    case TRuleKind::Codes:
      return "CODES";
    case TRuleKind::Count:
      return "COUNT";
    case TRuleKind::Sum:
      return "SUM";
    case TRuleKind::Seq:
      return "SEQ";
  }
  return "";
}

namespace {

// Marks "no entry" where an index of a field is expected. Being the largest size_t, it must be
// tested for before it is used as an index.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Splits at runs of blanks, so no word is ever empty; a text that is empty or all blanks gives no
// words at all. The words are views into s and must not outlive it.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const std::size_t b = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Unlike Words, this keeps empty pieces: "a||b" gives "a", "" and "b", and an empty text gives one
// empty piece. The callers rely on that to refuse an empty name in of= and to take an empty
// allowed value. The pieces are views into s.
std::vector<std::string_view> Split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = s.find(by, b);
    out.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (e == std::string_view::npos) return out;
    b = e + 1;
  }
}

// Compares without regard to case, folding only word and only A-Z. The second argument must
// therefore be written in lower case, or nothing with a capital in that place would match.
bool Is(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// One or two digits, so 0 to 99 with no chance of overflow: "07" gives 7. out keeps its old value
// when the text is refused.
bool SmallInt(std::string_view s, int& out) {
  if (s.empty() || s.size() > 2 || !AllDigits(s)) return false;
  out = 0;
  for (char c : s) out = out * 10 + (c - '0');
  return true;
}

// The first data field of that name in the record type.
std::size_t EntryOf(const TDetailParams& rec, std::string_view name) {
  // Names are compared exactly, case included. Entries with IsField false are passed over even if
  // their name is the same, while the index returned still counts them.
  for (std::size_t k = 0; k < rec.Fields.size(); ++k)
    if (rec.Fields[k].IsField && rec.Fields[k].Name == name) return k;
  return kNone;
}

// A fault while compiling one rule, with its reason.
struct Fault {
  std::string Message;
};

// A text of 1 to 8 bytes as one number: its bytes and its length.
std::uint64_t ShortKey(std::string_view v) {
  // The text is copied into a zeroed word, so the bytes it does not fill stay zero. More than 8
  // bytes would be written past k: both callers make sure of the length first.
  std::uint64_t k = 0;
  std::memcpy(&k, v.data(), v.size());
  return k ^ (std::uint64_t{v.size()} << 59);
}

// The usual number field of a layout without a separator, digits only and
// as many as an int64 surely holds, read where it is used; false leaves
// the rest to ReadScaledNumber.
inline bool PlainDigits(std::string_view raw, std::int64_t& value) {
  // Eighteen nines stay below the int64 limit of about 9.22e18, so the loop needs no overflow
  // test. It may stand in for ReadScaledNumber only when the separator is empty: with one, plain
  // digits mean whole units and must still be scaled by the decimals.
  if (raw.empty() || raw.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : raw) {
    // A character below '0' gives a negative difference that turns into a huge unsigned number, so
    // one comparison refuses both sides of the digit range.
    const auto d = static_cast<unsigned>(c - '0');
    if (d > 9) return false;
    v = v * 10 + static_cast<std::int64_t>(d);
  }
  value = v;
  return true;
}

// A value as a message shows it: in quotes when it is empty or holds a
// blank, which would not be seen otherwise.
std::string Shown(std::string_view v) {
  const bool blank = v.empty() || std::any_of(v.begin(), v.end(), [](char c) { return IsBlank(c); });
  return blank ? "\"" + std::string(v) + "\"" : std::string(v);
}

// Built by repeated multiplication in integers, so the powers are exact; n of 0 or less gives 1.
// The largest power an int64 holds is 10 to the 18th.
std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

// The value comes back as an integer in units of the last decimal. With separator "," and 2
// decimals, "12,5" gives 1250 and "12" gives 1200; without a separator the digits already include
// the decimals, so "1250" is 1250. A text of blanks is refused, not read as 0, and value is set
// only when the result is true.
bool ReadScaledNumber(std::string_view raw, int decimals, std::string_view separator,
                      std::int64_t& value) {
  // The usual field: digits only, as many as an int64 surely holds.
  if (raw.size() <= 18) {
    std::int64_t v = 0;
    std::size_t i = 0;
    for (; i < raw.size(); ++i) {
      const auto d = static_cast<unsigned>(raw[i] - '0');
      if (d > 9) break;
      v = v * 10 + static_cast<std::int64_t>(d);
    }
    // The test of i keeps an empty text from being read as 0. It falls through to the general
    // reading, which refuses it.
    if (i == raw.size() && i > 0) {
      if (!separator.empty())
        for (int k = 0; k < decimals; ++k) v *= 10;  // "123" with a separator: whole units
      value = v;
      return true;
    }
  }
  // From here on come the texts the loop above could not finish: blanks around the number, a sign,
  // a separator, more than 18 digits, or no number at all. A blank between the sign and the digits
  // is not trimmed and is refused below.
  raw = TrimBlanks(raw);
  bool negative = false;
  if (!raw.empty() && (raw[0] == '-' || raw[0] == '+')) {
    negative = raw[0] == '-';
    raw.remove_prefix(1);
  }
  std::string_view whole = raw, frac;
  if (!separator.empty()) {
    const std::size_t at = raw.find(separator);
    if (at != std::string_view::npos) {
      whole = raw.substr(0, at);
      frac = raw.substr(at + separator.size());
      // Decimals the field cannot hold are refused, not cut: "1,234" with 2 decimals is no valid
      // number here. Fewer are filled up with zeros further down.
      if (static_cast<int>(frac.size()) > decimals) return false;
    }
  }
  // One side of the separator may be empty, so ",5" and "5," both pass, but a sign or a separator
  // alone does not. A second separator is left in frac, where AllDigits refuses it.
  if ((whole.empty() && frac.empty()) || !AllDigits(whole) || !AllDigits(frac)) return false;
  std::int64_t v = 0;
  // Appends one digit and tells whether the result still fits. The zeros that stand for missing
  // decimals go through it as well, since scaling can overflow a number whose digits fitted.
  auto add = [&v](char c) {
    return !__builtin_mul_overflow(v, 10, &v) && !__builtin_add_overflow(v, c - '0', &v);
  };
  for (char c : whole)
    if (!add(c)) return false;
  if (!separator.empty()) {
    for (char c : frac)
      if (!add(c)) return false;
    for (int k = static_cast<int>(frac.size()); k < decimals; ++k)
      if (!add('0')) return false;
  }
  // v was built without its sign and is never negative here, so turning it round cannot overflow.
  value = negative ? -v : v;
  return true;
}

// The counterpart of ReadScaledNumber. The value 5 with 2 decimals, "," and width 8 becomes "005",
// then "0,05", then "00000,05"; -5 becomes "-0000,05", the sign taking one of the zeros' places.
// The width is a minimum: a longer number is returned whole, and the caller has to compare the
// size.
std::string WriteScaledNumber(std::int64_t value, int decimals, std::string_view separator,
                              std::size_t width) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is taken off the text, not the number: the smallest int64 has no positive counterpart
  // to negate it to.
  if (negative) digits.erase(0, 1);
  if (!separator.empty() && decimals > 0) {
    // At least one digit must stand before the separator, so the text is first filled to decimals
    // + 1 digits. Without this the insertion point below would fall before the start for a short
    // number.
    if (digits.size() < static_cast<std::size_t>(decimals) + 1)
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), separator);
  }
  const std::size_t sign = negative ? 1 : 0;
  if (digits.size() + sign < width) digits.insert(0, width - digits.size() - sign, '0');
  if (negative) digits.insert(0, 1, '-');
  return digits;
}

namespace {

bool HasId(const TLoadedLayout& layout, std::string_view id) {
  return std::any_of(layout.Records.begin(), layout.Records.end(),
                     [&](const TDetailParams& d) { return d.LineId == id; });
}
// A mistyped identifier would otherwise compile into a rule that never counts or never resets, so
// it is refused while the rule is compiled.
void NeedId(const TLoadedLayout& layout, std::string_view id) {
  if (!HasId(layout, id))
    throw Fault{W1252("nenhum tipo de registro tem o identificador \"") + std::string(id) + "\""};
}
// An option of a check digit given once (any case).
void NeedOnce(std::vector<std::string>& seen, std::string_view key) {
  std::string lower(key);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (std::find(seen.begin(), seen.end(), lower) != seen.end())
    throw Fault{W1252("a opção ") + std::string(key) + W1252("= aparece mais de uma vez")};
  seen.push_back(lower);
}
void NeedDigit(const char* key, char digit) {
  if (digit < '0' || digit > '9')
    throw Fault{W1252("o dígito especial ") + key + "=" + std::string(1, digit) +
                W1252(" não cabe num campo numérico (FORMAT=N)")};
}
// EntryOf for names a rule cannot do without. A check digit is worked out from a single line, so a
// field of another record type is of no use to it.
std::size_t SameLine(const TDetailParams& rec, std::string_view name) {
  const std::size_t e = EntryOf(rec, name);
  if (e == kNone) throw Fault{W1252("o campo ") + std::string(name) + W1252(" não existe nesta linha")};
  return e;
}

}  // namespace

// The first word is the algorithm and the others are KEY=value options in any order, as in "mod11
// w=2-9 10=0 of=A+B". The rule is only returned, and CompileField stores it, so a Fault thrown
// halfway leaves nothing behind.
TLayoutRules::FieldRule TLayoutRules::CompileCheck(const TDetailParams& rec, std::size_t entry,
                                                   const std::string& text) const {
  const auto words = Words(text);
  if (words.empty()) throw Fault{W1252("regra vazia")};
  FieldRule fr;
  fr.Entry = entry;
  fr.Kind = TRuleKind::Check;
  const std::string_view a = words[0];
  if (Is(a, "mod11")) {
    fr.Algorithm = Algo::Mod11;
    fr.Weights = {2, 9};
  } else if (Is(a, "mod10")) {
    fr.Algorithm = Algo::Mod10;
    fr.Weights = {2, 1};
  } else if (Is(a, "cpf")) {
    fr.Algorithm = Algo::Cpf;
  } else if (Is(a, "cnpj")) {
    fr.Algorithm = Algo::Cnpj;
  } else if (Is(a, "cpfcnpj")) {
    fr.Algorithm = Algo::CpfCnpj;
  } else {
    throw Fault{W1252("o algoritmo \"") + std::string(a) +
                W1252("\" não é mod11, mod10, cpf, cnpj nem cpfcnpj")};
  }
  // Only the modulo algorithms take w= and of=. The document numbers have fixed weights and find
  // their digits in the field itself.
  const bool mod = fr.Algorithm == Algo::Mod11 || fr.Algorithm == Algo::Mod10;
  std::vector<std::string> seen;  // the options given, lower case: each once
  for (std::size_t w = 1; w < words.size(); ++w) {
    const std::string_view word = words[w];
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos)
      throw Fault{W1252("a palavra \"") + std::string(word) + W1252("\" não é KEY=valor")};
    const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
    NeedOnce(seen, key);
    if (mod && Is(key, "w")) {
      // Either order is valid, since the weights step down when the second is smaller: 9-2 starts
      // with 9 at the rightmost digit. Only the first dash separates, so "2-9-1" fails in
      // SmallInt.
      const std::size_t dash = value.find('-');
      int from = 0, to = 0;
      if (dash == std::string_view::npos || !SmallInt(value.substr(0, dash), from) ||
          !SmallInt(value.substr(dash + 1), to) || from < 1 || to < 1)
        throw Fault{W1252("os pesos \"") + std::string(value) +
                    W1252("\" não são dois números de 1 a 99 com \"-\" entre eles")};
      fr.Weights = {from, to};
    } else if (fr.Algorithm == Algo::Mod11 && (key == "10" || key == "11")) {
      if (value.size() != 1)
        throw Fault{W1252("o dígito especial ") + std::string(key) +
                    W1252("= deve ser um caractere")};
      (key == "10" ? fr.Ten : fr.Eleven) = value[0];
    } else if (mod && Is(key, "of")) {
      // The order of the names matters: CheckDigit joins the fields' texts in this order, and the
      // weights are counted from the right end of the joined text.
      for (std::string_view name : Split(value, '+')) {
        if (name.empty()) throw Fault{W1252("of= tem um nome de campo vazio")};
        fr.Of.push_back(SameLine(rec, name));
        if (fr.Of.back() == entry)
          throw Fault{W1252("of= cobre o próprio campo do dígito verificador")};
      }
    } else if (fr.Algorithm == Algo::CpfCnpj && Is(key, "kind")) {
      fr.KindEntry = SameLine(rec, value);
    } else {
      throw Fault{W1252("a opção \"") + std::string(word) + W1252("\" não vale para ") +
                  std::string(a)};
    }
  }
  // A number field holds digits only: a special digit that is no digit
  // could not be written in it.
  if (fr.Algorithm == Algo::Mod11 && rec.Fields[entry].Format.Kind() == TValueKind::Number) {
    NeedDigit("10", fr.Ten);
    NeedDigit("11", fr.Eleven);
  }
  if (fr.Algorithm == Algo::CpfCnpj && fr.KindEntry == kNone)
    throw Fault{W1252("cpfcnpj precisa de kind=CAMPO (1 CPF, 2 CNPJ)")};
  // The least size CheckDigit can work with. A modulo rule without of= needs one digit to sum and
  // one to check, while with of= the field holds just the check digit. For cpfcnpj the longer
  // number decides, whatever the kind on a given line. CheckDigit subtracts these lengths from the
  // field's size and would wrap below zero without this test.
  int need = fr.Of.empty() ? 2 : 1;
  if (fr.Algorithm == Algo::Cpf) need = 11;
  if (fr.Algorithm == Algo::Cnpj || fr.Algorithm == Algo::CpfCnpj) need = 14;
  if (rec.Fields[entry].Size < need)
    throw Fault{W1252("o campo tem ") + std::to_string(rec.Fields[entry].Size) +
                W1252(" caracteres; a regra precisa de ") + std::to_string(need)};
  return fr;
}

// The allowed values lose the blanks around them, as the field's value does in CheckValues, so "A
// | B" allows "A" and "B". An empty piece, as in "A|", allows a blank field. AllowedText keeps the
// text as written for the messages.
TLayoutRules::FieldRule TLayoutRules::CompileValues(std::size_t entry, const std::string& text) {
  FieldRule fr;
  fr.Entry = entry;
  fr.Kind = TRuleKind::Values;
  for (std::string_view v : Split(text, '|')) fr.Allowed.emplace_back(TrimBlanks(v));
  fr.AllowedText = text;
  // When each value has 1 to 8 bytes the search goes over integers instead of strings. An empty
  // value has to turn this off, because the short search in CheckValues passes over blank fields
  // and would report them.
  fr.AllShort = std::all_of(fr.Allowed.begin(), fr.Allowed.end(),
                            [](const std::string& v) { return !v.empty() && v.size() <= 8; });
  if (fr.AllShort)
    for (const std::string& v : fr.Allowed) fr.Short.push_back(ShortKey(v));
  return fr;
}

// Only the first "=" separates, so "1=a=b" gives the value "1" the meaning "a=b". For a value
// listed twice emplace keeps the first meaning. One item without "=" refuses the whole table.
std::unordered_map<std::string, std::string> TLayoutRules::CompileCodes(const std::string& text) {
  std::unordered_map<std::string, std::string> table;
  for (std::string_view item : Split(text, '|')) {
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos)
      throw Fault{W1252("o item \"") + std::string(item) + W1252("\" não é valor=significado")};
    table.emplace(std::string(TrimBlanks(item.substr(0, eq))),
                  std::string(TrimBlanks(item.substr(eq + 1))));
  }
  return table;
}

// Accepts "FIELD" for a sum, "lines" or "ID" for a count and "lines" for a sequence, each with an
// optional "since ID". What the names refer to is worked out here into tables with one place per
// record type, so that running over a file needs only indexes and no comparison of names.
TLayoutRules::Running TLayoutRules::CompileRunning(const TLoadedLayout& layout, std::size_t record,
                                                   std::size_t entry, TRuleKind kind,
                                                   const std::string& text) const {
  const auto words = Words(text);
  const std::size_t n = layout.Records.size();
  Running run;
  run.Record = record;
  run.Entry = entry;
  run.Kind = kind;
  // The first word names what is counted or summed and is used up by the branches below; what may
  // follow starts at 1. An empty text throws in each branch, so words[w - 1] exists further down.
  std::size_t w = 1;
  // The sum is tested before the word "lines", so a field of that name can still be summed.
  if (kind == TRuleKind::Sum) {
    if (words.empty()) throw Fault{W1252("falta o campo a somar")};
    run.SumField = std::string(words[0]);
    run.Lines = false;
  } else if (!words.empty() && Is(words[0], "lines")) {
    run.Lines = true;
  } else if (kind == TRuleKind::Count && !words.empty() && !Is(words[0], "since")) {
    run.Lines = false;
    run.CountId = std::string(words[0]);
    NeedId(layout, run.CountId);
  } else {
    throw Fault{kind == TRuleKind::Seq ? W1252("a forma é \"lines\" ou \"lines since ID\"")
                                       : W1252("a forma é \"lines\", \"lines since ID\", "
                                               "\"ID\" ou \"ID since ID2\"")};
  }
  if (w < words.size()) {
    // Exactly two words must be left, "since" and the identifier. A missing identifier and surplus
    // words end in the same fault.
    if (!Is(words[w], "since") || w + 2 != words.size())
      throw Fault{W1252("depois de \"") + std::string(words[w - 1]) +
                  W1252("\" só cabe \"since ID\"")};
    run.HasSince = true;
    run.SinceId = std::string(words[w + 1]);
    NeedId(layout, run.SinceId);
  }
  // -1 in SumEntry means that the record type has no field to add. The other two tables hold 0 or
  // 1.
  run.Resets.assign(n, 0);
  run.Counted.assign(n, 0);
  run.SumEntry.assign(n, -1);
  // Each record type with the identifier is marked, not just the first, so types that share one
  // count or reset alike.
  for (std::size_t q = 0; q < n; ++q) {
    const TDetailParams& d = layout.Records[q];
    run.Resets[q] = static_cast<char>(run.HasSince && d.LineId == run.SinceId);
    run.Counted[q] =
        static_cast<char>(!run.Lines && kind == TRuleKind::Count && d.LineId == run.CountId);
  }
  const std::string since = run.HasSince ? W1252(" desde o registro ") + run.SinceId : std::string();
  if (kind == TRuleKind::Sum) {
    bool any = false;
    for (std::size_t q = 0; q < n; ++q) {
      const std::size_t e = EntryOf(layout.Records[q], run.SumField);
      if (e == kNone) continue;
      const TField& src = layout.Records[q].Fields[e];
      // One source that is not a number refuses the whole sum, even if other record types have a
      // proper field of that name.
      if (src.Format.Kind() != TValueKind::Number)
        throw Fault{W1252("o campo ") + run.SumField + W1252(" do registro \"") +
                    layout.Records[q].LineId + W1252("\" não é numérico")};
      run.SumEntry[q] = static_cast<int>(e);
      // Sums are kept with the most decimals of any source, so none is rounded: with sources of 2
      // and 3 decimals, 1.50 is added as 1500. It also keeps the exponent in Add, Scale less the
      // source's decimals, from going below zero.
      run.Scale = std::max(run.Scale, src.Decimals);
      any = true;
    }
    if (!any) throw Fault{W1252("nenhum tipo de registro tem o campo ") + run.SumField};
    run.Describe = W1252("soma de ") + run.SumField + since;
  } else if (kind == TRuleKind::Seq) {
    run.Describe =
        run.HasSince ? W1252("número da linha") + since : W1252("número da linha no arquivo");
  } else if (run.Lines) {
    run.Describe = run.HasSince ? W1252("linhas") + since : W1252("linhas do arquivo");
  } else {
    run.Describe = W1252("linhas do registro ") + run.CountId + since;
  }
  const TField& self = layout.Records[record].Fields[entry];
  if (self.Format.Kind() != TValueKind::Number)
    throw Fault{W1252("o campo não é numérico (FORMAT=N)")};
  // A total with fewer decimals than what it adds would drop them.
  if (kind == TRuleKind::Sum && self.Decimals < run.Scale)
    throw Fault{W1252("o campo tem ") + std::to_string(self.Decimals) +
                W1252(" decimais e a soma de ") + run.SumField + W1252(" tem ") +
                std::to_string(run.Scale) + W1252(": os decimais se perderiam")};
  return run;
}

// Each text is compiled by itself: a faulty one is reported and left out while the field's other
// rules still take effect. faults may be null, and the rule is then left out without a report.
void TLayoutRules::CompileField(const TLoadedLayout& layout, std::size_t record, std::size_t entry,
                                std::vector<TRuleFault>* faults) {
  const TDetailParams& rec = layout.Records[record];
  const TFieldRuleTexts& texts = rec.Fields[entry].Rules;
  // Skips an empty text and turns a Fault into an entry of faults headed by the rule as it was
  // written. A body that can throw must do so before it changes the lists, which is why the bodies
  // below compile first and store afterwards.
  auto compile = [&](TRuleKind kind, const std::string& text, auto&& body) {
    if (text.empty()) return;
    try {
      body(text);
    } catch (const Fault& e) {
      if (faults)
        faults->push_back(
            {record, entry, kind, std::string(RuleKey(kind)) + "=\"" + text + "\": " + e.Message});
    }
  };
  // The reference stays valid while rules are added, because Compile gives perRecord_ its full
  // size beforehand. fieldRules_ and running_ do grow, so they are referred to by index.
  Record& pr = perRecord_[record];
  // One rule writes a field: a second would write it over.
  const char* computedBy = nullptr;
  compile(TRuleKind::Check, texts.Check, [&](const std::string& text) {
    FieldRule fr = CompileCheck(rec, entry, text);
    pr.Fields.push_back(fieldRules_.size());
    fieldRules_.push_back(std::move(fr));
    computedBy = "CHECK";
  });
  compile(TRuleKind::Values, texts.Values, [&](const std::string& text) {
    pr.Fields.push_back(fieldRules_.size());
    fieldRules_.push_back(CompileValues(entry, text));
  });
  compile(TRuleKind::Codes, texts.Codes,
          [&](const std::string& text) { codes_[record][entry] = CompileCodes(text); });
  // The order decides which rule keeps a field that has several: CHECK first, then COUNT, SUM and
  // SEQ. computedBy is set only after a rule has compiled, so a faulty CHECK does not stand in the
  // way of a good COUNT.
  for (const auto& [kind, text] : {std::pair{TRuleKind::Count, &texts.Count},
                                   std::pair{TRuleKind::Sum, &texts.Sum},
                                   std::pair{TRuleKind::Seq, &texts.Seq}})
    compile(kind, *text, [&, kind = kind](const std::string& t) {
      if (computedBy)
        throw Fault{W1252("o campo já é calculado pela regra ") + computedBy +
                    W1252("; uma só regra calcula um campo")};
      Running run = CompileRunning(layout, record, entry, kind, t);
      computedBy = RuleKey(kind);
      pr.Running.push_back(running_.size());
      running_.push_back(std::move(run));
    });
}

// Three passes in a fixed order: the columns of the entries, the rules of each field, then the
// steps. The result can be used even with faults, as the rules at fault are simply not in effect.
TLayoutRules TLayoutRules::Compile(const TLoadedLayout& layout, std::vector<TRuleFault>* faults) {
  TLayoutRules r;
  r.records_ = layout.Records;
  r.separator_ = layout.Params.DecimalSeparator;
  const std::size_t n = layout.Records.size();
  r.perRecord_.resize(n);
  r.codes_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t at = 0;
    // Entries that are no data fields get a span too, since they take up columns and the spans are
    // indexed by entry. Sizes 3, 5 and 2 start at 0, 3 and 8.
    for (const TField& f : layout.Records[i].Fields) {
      r.perRecord_[i].Spans.push_back(
          {static_cast<std::size_t>(at), static_cast<std::size_t>(std::max(f.Size, 0))});
      at += f.Size;
    }
    for (std::size_t k = 0; k < layout.Records[i].Fields.size(); ++k) {
      const TField& f = layout.Records[i].Fields[k];
      if (f.IsField && f.Rules.Any()) r.CompileField(layout, i, k, faults);
    }
  }
  // A sum's fields are known once every record type's rules are.
  for (std::size_t i = 0; i < n; ++i) r.Order(i, faults);
  return r;
}

// The rules that write a field of this record type; VALUES only looks at one and is not among
// them. Rules switched off are skipped, which lets Order try again with one node less after a
// cycle.
std::vector<TLayoutRules::OrderNode> TLayoutRules::ComputingNodes(std::size_t record) const {
  const Record& pr = perRecord_[record];
  std::vector<OrderNode> nodes;
  for (std::size_t i : pr.Running)
    if (!running_[i].Off) nodes.push_back({true, i, running_[i].Entry});
  for (std::size_t i : pr.Fields)
    if (!fieldRules_[i].Off && fieldRules_[i].Kind == TRuleKind::Check)
      nodes.push_back({false, i, fieldRules_[i].Entry});
  return nodes;
}

// The entries whose values must be final before this node runs. Counts and sequences depend on
// line numbers and record types and read none. A sum reads its source only if that field is on
// this record type; otherwise it was added on earlier lines.
std::vector<std::size_t> TLayoutRules::NodeReads(std::size_t record, const OrderNode& n) const {
  if (n.IsRunning) {
    const Running& run = running_[n.Index];
    if (run.Kind == TRuleKind::Sum && run.SumEntry[record] >= 0)
      return {static_cast<std::size_t>(run.SumEntry[record])};
    return {};
  }
  const FieldRule& fr = fieldRules_[n.Index];
  std::vector<std::size_t> entries = fr.Of;
  if (fr.KindEntry != kNone) entries.push_back(fr.KindEntry);
  return entries;
}

// A depth-first walk that appends a rule's steps after those of the rules it reads. State is 0 for
// not seen, 1 for on the current path and 2 for done; meeting a 1 again means a cycle. On false,
// Path and CycleAt are left as they are, because LeaveOutCycle reads them.
bool TLayoutRules::Visit(std::size_t record, const std::vector<OrderNode>& nodes, std::size_t k,
                         OrderWalk& walk) {
  using Step = Record::Step;
  if (walk.State[k] == 2) return true;
  if (walk.State[k] == 1) {
    walk.CycleAt = k;
    return false;
  }
  walk.State[k] = 1;
  walk.Path.push_back(k);
  // Looks for the rules that write an entry this one reads. An entry no rule writes comes with the
  // line and needs no order.
  for (std::size_t e : NodeReads(record, nodes[k]))
    for (std::size_t d = 0; d < nodes.size(); ++d)
      if (nodes[d].Entry == e && !Visit(record, nodes, d, walk)) return false;
  walk.Path.pop_back();
  walk.State[k] = 2;
  Record& pr = perRecord_[record];
  const OrderNode& n = nodes[k];
  if (!n.IsRunning) {
    pr.Steps.push_back({Step::Field, n.Index});
    return true;
  }
  // When the total stands on a record type that also has the summed field, this line's amount is
  // added before the total is judged: after 100, a line with 250 must show 350. Added is marked so
  // that Order does not add the same amount a second time.
  if (running_[n.Index].Kind == TRuleKind::Sum && running_[n.Index].SumEntry[record] >= 0) {
    pr.Steps.push_back({Step::Add, n.Index});
    walk.Added[n.Index] = 1;
  }
  pr.Steps.push_back({Step::Run, n.Index});
  return true;
}

void TLayoutRules::LeaveOutCycle(std::size_t record, const std::vector<OrderNode>& nodes,
                                 const OrderWalk& walk, std::vector<TRuleFault>* faults) {
  // The rule that closes the cycle is left out, told with the fields the
  // value went through.
  const TDetailParams& rec = records_[record];
  std::string through;
  // Path may begin with rules that only lead to the cycle; the message starts where the cycle
  // does. With Path X, A, B and CycleAt at A it shows "A -> B -> A", and B, the last on the path,
  // is the rule switched off.
  const auto from = std::find(walk.Path.begin(), walk.Path.end(), walk.CycleAt);
  for (auto it = from; it != walk.Path.end(); ++it) through += rec.Fields[nodes[*it].Entry].Name + " -> ";
  through += rec.Fields[nodes[walk.CycleAt].Entry].Name;
  const OrderNode& n = nodes[walk.Path.back()];
  const TFieldRuleTexts& texts = rec.Fields[n.Entry].Rules;
  TRuleKind kind = TRuleKind::Check;
  const std::string* text = &texts.Check;
  if (n.IsRunning) {
    running_[n.Index].Off = true;
    kind = running_[n.Index].Kind;
    // The text is taken from the field's rule that matches the kind, so the message quotes the
    // rule that was left out and not another of the same field.
    text = kind == TRuleKind::Sum ? &texts.Sum : kind == TRuleKind::Seq ? &texts.Seq : &texts.Count;
  } else {
    fieldRules_[n.Index].Off = true;
  }
  if (faults)
    faults->push_back({record, n.Entry, kind,
                       std::string(RuleKey(kind)) + "=\"" + *text + "\": " +
                           W1252("o valor depende de si mesmo (") + through + ")"});
}

void TLayoutRules::Order(std::size_t record, std::vector<TRuleFault>* faults) {
  using Step = Record::Step;
  Record& pr = perRecord_[record];
  // The rules that compute a field of this record type, each after the
  // computed fields it reads; a cycle leaves a rule out and starts again.
  for (bool ordered = false; !ordered;) {
    // The nodes are collected anew on each pass. A failed pass has switched one of them off, so
    // the loop comes to an end.
    const std::vector<OrderNode> nodes = ComputingNodes(record);
    OrderWalk walk;
    // State is indexed by node, Added by the rule's place in running_; the two numberings differ.
    // The steps are cleared with them, since a pass that met a cycle may already have appended
    // some.
    walk.State.assign(nodes.size(), 0);
    walk.Added.assign(running_.size(), 0);
    pr.Steps.clear();
    ordered = true;
    for (std::size_t k = 0; k < nodes.size() && ordered; ++k) ordered = Visit(record, nodes, k, walk);
    if (!ordered) {
      LeaveOutCycle(record, nodes, walk, faults);
      continue;
    }
    // The sums of other record types' fields that this line adds to, once
    // what this line computes is written; the allowed values last, on the
    // values as written.
    for (std::size_t i = 0; i < running_.size(); ++i)
      if (!running_[i].Off && !walk.Added[i] && running_[i].SumEntry[record] >= 0)
        pr.Steps.push_back({Step::Add, i});
    for (std::size_t i : pr.Fields)
      if (!fieldRules_[i].Off && fieldRules_[i].Kind == TRuleKind::Values)
        pr.Steps.push_back({Step::Field, i});
  }
}

// Tells whether a rule works out this entry's value. VALUES does not count, nor does a rule left
// out for a cycle, and a record number out of range gives false.
bool TLayoutRules::Computes(std::size_t record, std::size_t entry) const {
  if (record >= perRecord_.size()) return false;
  const Record& pr = perRecord_[record];
  for (std::size_t i : pr.Running)
    if (!running_[i].Off && running_[i].Entry == entry) return true;
  for (std::size_t i : pr.Fields)
    if (!fieldRules_[i].Off && fieldRules_[i].Entry == entry &&
        fieldRules_[i].Kind == TRuleKind::Check)
      return true;
  return false;
}

// The columns the rules look at or write on a line of this record type, as sorted ranges with the
// end not included. record must be a valid index.
std::vector<std::pair<std::size_t, std::size_t>> TLayoutRules::Reads(std::size_t record) const {
  const Record& pr = perRecord_[record];
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  auto add = [&](std::size_t entry) {
    spans.emplace_back(pr.Spans[entry].Start, pr.Spans[entry].Start + pr.Spans[entry].Size);
  };
  for (std::size_t i : pr.Fields) {
    const FieldRule& fr = fieldRules_[i];
    if (fr.Off) continue;
    add(fr.Entry);
    for (std::size_t e : fr.Of) add(e);
    if (fr.KindEntry != kNone) add(fr.KindEntry);
  }
  for (std::size_t i : pr.Running)
    if (!running_[i].Off) add(running_[i].Entry);
  // This goes through the rules of all record types, not only pr.Running: a total in one record
  // type reads its source field on the lines of others.
  for (const Running& run : running_)
    if (!run.Off && run.SumEntry[record] >= 0) add(static_cast<std::size_t>(run.SumEntry[record]));
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  // Sorted by start, a range can only touch or overlap the last one kept. Ranges that meet are
  // joined too: 0-3, 3-8 and 10-12 become 0-8 and 10-12.
  for (const auto& sp : spans) {
    if (!merged.empty() && sp.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, sp.second);
    else
      merged.push_back(sp);
  }
  return merged;
}

// The value is trimmed as the table's keys were, then compared exactly. Null means that the record
// number is out of range, the field has no table or the value is not listed. The pointer leads
// into codes_ and must not outlive these rules.
const std::string* TLayoutRules::Meaning(std::size_t record, std::size_t entry,
                                         std::string_view value) const {
  if (record >= codes_.size()) return nullptr;
  const auto e = codes_[record].find(entry);
  if (e == codes_[record].end()) return nullptr;
  const auto m = e->second.find(std::string(TrimBlanks(value)));
  return m == e->second.end() ? nullptr : &m->second;
}

// Lists for each record type the rules its lines reset or count, so that Advance does not have to
// go through all of them on every line. Rules that count all lines appear only where they reset,
// since their value follows from the line number.
TRuleRun::TRuleRun(const TLayoutRules& rules)
    : rules_(rules), state_(rules.running_.size()), touches_(rules.records_.size()) {
  for (std::size_t i = 0; i < rules.running_.size(); ++i) {
    const TLayoutRules::Running& run = rules.running_[i];
    if (run.Off) continue;
    for (std::size_t r = 0; r < touches_.size(); ++r)
      if (run.Resets[r] || run.Counted[r]) touches_[r].push_back(i);
  }
}

// With no writable text and no list of entries left out, the same steps only compare and report.
void TRuleRun::Check(std::size_t record, std::string_view line, const Sink& sink) {
  Apply({record, nullptr, line, nullptr}, sink);
}

// The view and the writable pointer cover the same bytes, so a value written by one step is what
// the later steps read. This is what the order of the steps is for.
void TRuleRun::Fill(std::size_t record, char* line, std::size_t size,
                    const std::vector<char>& leftOut, const Sink& sink) {
  Apply({record, line, std::string_view(line, size), &leftOut}, sink);
}

// Copies straight into the line at the field's column. offset and length must stay within the
// field, or its neighbour is overwritten; it may be called only on a line that came through Fill.
void TRuleRun::Line::Write(const TLayoutRules& rules, std::size_t entry, std::size_t offset,
                           std::string_view bytes) const {
  std::memcpy(Writable + rules.perRecord_[Record].Spans[entry].Start + offset, bytes.data(),
              bytes.size());
}

void TRuleRun::Apply(const Line& line, const Sink& sink) {
  using Step = TLayoutRules::Record::Step;
  // Has to come before the steps: the line itself belongs to the counts, and a reset must take
  // effect before this line's amounts are added.
  Advance(line);
  for (const Step& step : rules_.perRecord_[line.Record].Steps) {
    if (step.Kind == Step::Add) {
      Add(line, step.Index);
    } else if (step.Kind == Step::Run) {
      CheckRunning(line, step.Index, sink);
    } else {
      const TLayoutRules::FieldRule& fr = rules_.fieldRules_[step.Index];
      if (fr.Kind == TRuleKind::Values)
        CheckValues(line, fr, sink);
      else
        CheckDigit(line, fr, sink);
    }
  }
}

void TRuleRun::Advance(const Line& line) {
  ++line_;
  // Counts and sequences of lines follow from the line's number: only the
  // rules this record type resets or counts change.
  for (std::size_t i : touches_[line.Record]) {
    const TLayoutRules::Running& run = rules_.running_[i];
    State& s = state_[i];
    if (run.Resets[line.Record]) {
      s = State();
      // A sequence is numbered from the line after it; a count includes it.
      s.Start = run.Kind == TRuleKind::Seq ? line_ + 1 : line_;
    }
    // Comes after the reset, so a record type that both resets and is counted leaves the count at
    // 1.
    if (run.Counted[line.Record]) ++s.Value;
  }
}

void TRuleRun::Add(const Line& line, std::size_t rule) {
  const TLayoutRules::Running& run = rules_.running_[rule];
  State& s = state_[rule];
  // One amount that could not be read makes the total unknown until a reset, and UnknownLine keeps
  // naming the first such line.
  if (s.Unknown) return;
  const auto e = static_cast<std::size_t>(run.SumEntry[line.Record]);
  const TField& src = rules_.records_[line.Record].Fields[e];
  std::string_view raw;
  std::int64_t v = 0;
  const bool read = line.Field(rules_, e, raw);
  // A blank number is no amount: it adds nothing (it is told, if it must
  // not be blank, as a number).
  if (read && TrimBlanks(raw).empty()) return;
  const bool plain = read && rules_.separator_.empty() && PlainDigits(raw, v);
  // The order of the conditions matters: v is read, then brought to the sum's scale, then added.
  // With a scale of 3, a field of 2 decimals turns 150 into 1500. An overflow in either step is
  // treated like an unreadable amount, so the wrapped total is never used.
  if (!read || (!plain && !ReadScaledNumber(raw, src.Decimals, rules_.separator_, v)) ||
      __builtin_mul_overflow(v, Pow10(run.Scale - src.Decimals), &v) ||
      __builtin_add_overflow(s.Value, v, &s.Value)) {
    s.Unknown = true;  // said by the number's own check; the total is not judged
    s.UnknownLine = line_;
  }
}

// Works out the value the field should hold at this line, then writes it if the field was left out
// or compares it if not. The state is only read here, so the line's own amounts must have been
// added by an earlier step.
void TRuleRun::CheckRunning(const Line& line, std::size_t rule, const Sink& sink) const {
  const TLayoutRules::Running& run = rules_.running_[rule];
  const State& s = state_[rule];
  const TField& f = rules_.records_[line.Record].Fields[run.Entry];
  std::string_view raw;
  if (!line.Field(rules_, run.Entry, raw)) return;
  if (s.Unknown) {
    // A total to write that cannot be known is refused, not left blank.
    if (line.IsLeftOut(run.Entry))
      sink({run.Entry, run.Kind, std::string(raw), {},
            W1252("não pode ser calculado (") + run.Describe + W1252("): o valor da linha ") +
                std::to_string(s.UnknownLine) + W1252(" do arquivo não é número")});
    return;
  }
  std::int64_t want = run.Lines ? line_ - s.Start + 1 : s.Value;
  if (run.Kind == TRuleKind::Sum) {
    // Brings the total from its own scale to the field's decimals: 1250 at scale 2 becomes 12500
    // in a field with 3.
    if (f.Decimals >= run.Scale) {
      if (__builtin_mul_overflow(want, Pow10(f.Decimals - run.Scale), &want)) return;
    } else {
      want /= Pow10(run.Scale - f.Decimals);
    }
  }
  const bool fill = line.IsLeftOut(run.Entry);
  // The usual line holds what is expected: told without making its text.
  std::int64_t got = 0;
  // Numbers are compared, not texts, so leading zeros or missing decimals are no finding: with ","
  // and 2 decimals, "12,5" equals "0012,50". A field to be filled skips this, as what stands in it
  // is not a given value.
  if (!fill && rules_.separator_.empty() && PlainDigits(raw, got)) {
    if (got == want) return;
  } else if (!fill && ReadScaledNumber(raw, f.Decimals, rules_.separator_, got) && got == want) {
    return;
  }
  const std::string expected =
      WriteScaledNumber(want, f.Decimals, rules_.separator_, static_cast<std::size_t>(f.Size));
  // WriteScaledNumber fills up to the width but never cuts, so a different size means too many
  // digits: 12345 for a field of 4 characters is reported and the line is left unchanged.
  if (fill && expected.size() == raw.size()) {
    line.Write(rules_, run.Entry, 0, expected);
    return;
  }
  if (fill) {
    sink({run.Entry, run.Kind, {}, expected,
          W1252("o valor calculado ") + expected + W1252(" não cabe nos ") +
              std::to_string(raw.size()) + W1252(" caracteres do campo (") + run.Describe + ")"});
    return;
  }
  sink({run.Entry, run.Kind, std::string(raw), expected,
        Shown(raw) + ", esperado " + expected + " (" + run.Describe + ")"});
}

// Blanks around the value do not count, but case does. Nothing is ever written here, even in a
// line being filled, since a list of values does not say which one is meant.
void TRuleRun::CheckValues(const Line& line, const TLayoutRules::FieldRule& fr,
                           const Sink& sink) const {
  std::string_view raw;
  if (!line.Field(rules_, fr.Entry, raw)) return;
  const std::string_view v = TrimBlanks(raw);
  if (fr.AllShort) {
    // The length is tested before ShortKey is called, since that copies the whole value into 8
    // bytes.
    if (!v.empty() && v.size() <= 8 &&
        std::find(fr.Short.begin(), fr.Short.end(), ShortKey(v)) != fr.Short.end())
      return;
  } else if (std::find(fr.Allowed.begin(), fr.Allowed.end(), v) != fr.Allowed.end()) {
    return;
  }
  sink({fr.Entry, fr.Kind, std::string(v), {},
        (v.empty() ? Shown(raw) : Shown(v)) + ", esperado um de " + fr.AllowedText});
}

// First works out the expected digits and where they start in the field, then compares, and only
// on a difference writes or reports. The buffers digits_ and expected_ are shared by all calls, so
// nothing in them survives to the next rule.
void TRuleRun::CheckDigit(const Line& line, const TLayoutRules::FieldRule& fr, const Sink& sink) {
  using Algo = TLayoutRules::Algo;
  std::string_view raw;
  if (!line.Field(rules_, fr.Entry, raw)) return;
  Algo algo = fr.Algorithm;
  if (algo == Algo::CpfCnpj) {
    std::string_view kindRaw;
    std::int64_t kind = 0;
    // A kind that is no number ends the check without a finding here. It is read without a
    // separator or decimals, so "01" counts as 1.
    if (!line.Field(rules_, fr.KindEntry, kindRaw) || !ReadScaledNumber(kindRaw, 0, {}, kind))
      return;
    if (kind != 1 && kind != 2) return;  // neither: no number to check
    algo = kind == 1 ? Algo::Cpf : Algo::Cnpj;
  }
  const bool document = algo == Algo::Cpf || algo == Algo::Cnpj;
  // Windows-1252 names, made only for a message.
  const char* what = algo == Algo::Cpf    ? "CPF"
                     : algo == Algo::Cnpj ? "CNPJ"
                     : algo == Algo::Mod11 ? "m\xF3" "dulo 11"
                                           : "m\xF3" "dulo 10";
  std::size_t offset = 0;  // where the check digits start in the field
  // The digits and the check digits, in buffers kept from line to line.
  digits_.clear();
  expected_.clear();
  bool readable = true;
  // The first covered field that is no digits, named in the message.
  std::size_t badEntry = kNone;
  std::string_view bad;
  if (document) {
    // The number stands at the right end of the field. For a CPF in a field of 14 characters, its
    // nine digits start at position 3 and the check digits at 12.
    const std::size_t len = algo == Algo::Cpf ? 11 : 14;
    offset = raw.size() - 2;
    const std::string_view number = raw.substr(raw.size() - len, len - 2);
    readable = AllDigits(number);
    if (readable)
      expected_ = algo == Algo::Cpf ? CpfCheckDigits(number) : CnpjCheckDigits(number);
    // One digit over and over has right check digits and is no number.
    const std::string_view whole = raw.substr(raw.size() - len);
    if (readable && whole.find_first_not_of(whole[0]) == std::string_view::npos) {
      sink({fr.Entry, fr.Kind, std::string(whole), {},
            "\"" + std::string(whole) + W1252("\" não é um ") + what +
                W1252(" válido (todos os algarismos iguais)")});
      return;
    }
  } else {
    // The covered texts as they stand: a blank is no digit.
    if (fr.Of.empty()) {
      // Without of= the field holds its own digits: the last character is the check digit and all
      // those before it are summed.
      digits_.assign(raw.substr(0, raw.size() - 1));
      offset = raw.size() - 1;
    }
    for (std::size_t e : fr.Of) {
      std::string_view part;
      if (!line.Field(rules_, e, part)) {
        readable = false;
        break;
      }
      // Only the first field at fault is remembered, as the message has room for one name. A
      // single bad field is enough to leave the digit uncalculated.
      if (!AllDigits(part) && badEntry == kNone) {
        badEntry = e;
        bad = part;
      }
      digits_.append(part);
    }
    // Covered fields were told digits one by one; the field's own digits here.
    readable = readable && !digits_.empty() && badEntry == kNone &&
               (!fr.Of.empty() || AllDigits(digits_));
    // With of= the offset stays 0 and expected_ covers the whole field: the digit 7 in a field of
    // 3 characters is expected as "007".
    if (readable) {
      const char d = algo == Algo::Mod11 ? Mod11Digit(digits_, fr.Weights, fr.Ten, fr.Eleven)
                                         : Mod10Digit(digits_, fr.Weights);
      // The whole field is the digit: zeros before it in a wider one.
      if (!fr.Of.empty()) expected_.assign(raw.size() - 1, '0');
      expected_ += d;
    }
  }
  // The message quotes the covered field that is at fault if there is one, otherwise the rule's
  // own field, so that the user is led to the text that needs changing.
  if (!readable) {
    const std::string where =
        badEntry == kNone ? "\"" + std::string(raw) + "\""
                          : rules_.records_[line.Record].Fields[badEntry].Name + " \"" +
                                std::string(bad) + "\"";
    sink({fr.Entry, fr.Kind, std::string(badEntry == kNone ? raw : bad), {},
          where + W1252(" não tem só algarismos onde o dígito verificador é calculado (") + what +
              ")"});
    return;
  }
  // Both sides have the same length in each case: 2 for a document number, 1 for a field with its
  // own digits and the field's whole size with of=. The write and the loop below depend on it.
  const std::string_view found = raw.substr(offset);
  if (found == expected_) return;
  if (line.IsLeftOut(fr.Entry)) {
    line.Write(rules_, fr.Entry, offset, expected_);
    return;
  }
  // The digits from the first one that differs: one wrong digit is named alone.
  std::size_t same = 0;
  while (same + 1 < found.size() && found[same] == expected_[same]) ++same;
  sink({fr.Entry, fr.Kind, std::string(found.substr(same)), expected_.substr(same),
        W1252("dígito verificador ") + Shown(found.substr(same)) + ", esperado " +
            expected_.substr(same) + " (" + what + ")"});
}

// Tries rule texts for one field without storing them in the layout. All other rules are removed
// from a copy, so the faults returned belong to these texts alone. A sum of the field itself is
// still found as a cycle, but one that runs through another field's rule is not, as that rule is
// absent here.
std::vector<TRuleFault> FieldRuleFaults(const TLoadedLayout& layout, std::size_t record,
                                        std::size_t entry, const TFieldRuleTexts& rules) {
  TLoadedLayout alone = layout;
  for (TDetailParams& rec : alone.Records)
    for (TField& f : rec.Fields) f.Rules = {};
  std::vector<TRuleFault> faults;
  // An entry that does not exist or is no data field cannot have rules, so the list comes back
  // empty.
  if (record >= alone.Records.size() || entry >= alone.Records[record].Fields.size() ||
      !alone.Records[record].Fields[entry].IsField)
    return faults;
  alone.Records[record].Fields[entry].Rules = rules;
  TLayoutRules::Compile(alone, &faults);
  return faults;
}

}  // namespace ravelin
