#include "encode/encoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "decode/filereader.h"
#include "formats/shortdate.h"
#include "text/blanks.h"
#include "text/cp1252.h"
#include "text/intconv.h"
#include "text/linereader.h"
#include "text/problem.h"

namespace ravelin {

namespace {

[[noreturn]] void Refuse(const std::string& cp1252Text) {
  throw std::runtime_error(cp1252Text);
}

std::string Chars(std::int64_t n) {
  return std::to_string(n) + (n == 1 ? " caractere" : " caracteres");
}

// A text as messages show it: quoted, control bytes as \xNN, and a long one
// cut, or the message would be as long as the value.
std::string Quote(std::string_view s) {
  constexpr std::size_t kShown = 60;
  if (s.size() <= kShown) return "\"" + EscapeControlBytes(s) + "\"";
  return "\"" + EscapeControlBytes(s.substr(0, kShown)) + "\"... (" +
         Chars(static_cast<std::int64_t>(s.size())) + ")";
}

std::size_t Width(std::int32_t size) {
  return static_cast<std::size_t>(std::max(size, 0));
}

void EncodeText(const TField& f, std::string_view value, std::string& out) {
  const std::size_t width = Width(f.Size);
  if (value.size() > width)
    Refuse(W1252("o valor tem ") + Chars(static_cast<std::int64_t>(value.size())) +
           W1252(" e o campo comporta ") + std::to_string(width));
  // A line break would end the line inside the field, and check counts any
  // control byte as a fault of the file: none is written.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", b);
      Refuse(W1252("o valor tem um caractere de controle (") + hex + W1252(", na posição ") +
             std::to_string(i + 1) + W1252("), que um arquivo de linhas de texto não leva"));
    }
  }
  out.append(value);
  out.append(width - value.size(), ' ');
}

void EncodeNumber(const TParams& params, const TField& f, std::string_view value,
                  const TLocaleSettings& locale, std::string& out) {
  const std::size_t width = Width(f.Size);
  std::string_view v = TrimBlanks(value);
  if (v.empty()) {
    // Blanks are what the decoder reads back as no number.
    out.append(width, ' ');
    return;
  }
  bool negative = false;
  std::size_t i = 0;
  if (v[0] == '-') {
    negative = true;
    ++i;
  }
  std::string_view intPart, fracPart;
  const std::size_t intStart = i;
  while (i < v.size() && IsDigit(v[i])) ++i;
  intPart = v.substr(intStart, i - intStart);
  if (i < v.size() && (v[i] == locale.DecimalSeparator || v[i] == '.')) {
    const std::size_t fracStart = ++i;
    while (i < v.size() && IsDigit(v[i])) ++i;
    fracPart = v.substr(fracStart, i - fracStart);
  }
  if (i != v.size() || (intPart.empty() && fracPart.empty())) {
    std::string seps = locale.DecimalSeparator == '.'
                           ? std::string("\".\"")
                           : "\"" + std::string(1, locale.DecimalSeparator) + W1252("\" ou \".\"");
    Refuse(W1252("não é um número: só dígitos, um separador decimal (") + seps +
           W1252(") e um \"-\" no início são aceitos"));
  }
  const std::size_t decimals = static_cast<std::size_t>(std::max(f.Decimals, 0));
  if (fracPart.size() > decimals)
    Refuse(W1252("o valor tem ") + std::to_string(fracPart.size()) +
           W1252(" casas decimais e o campo ") +
           (decimals == 0 ? W1252("não tem casas decimais") : "tem " + std::to_string(decimals)));
  // Leading zeros only pad: the number keeps its value without them.
  while (intPart.size() > 1 && intPart[0] == '0') intPart.remove_prefix(1);
  if (intPart == "0" && decimals > 0) intPart = {};

  std::string body(intPart);
  if (decimals > 0) {
    if (!params.DecimalSeparator.empty()) {
      const std::string& sep = params.DecimalSeparator;
      // The decoder replaces the first character of the separator's first
      // occurrence; only a single character that is neither a digit, a sign
      // nor trimmed away reads back as the same number.
      if (sep.size() != 1 || IsDigit(sep[0]) || sep[0] == '-' ||
          static_cast<unsigned char>(sep[0]) <= 32)
        Refuse(W1252("o separador decimal do layout (") + Quote(sep) +
               W1252(") não seria lido de volta como separador"));
      body += sep;
    }
    body.append(fracPart);
    body.append(decimals - fracPart.size(), '0');
  }
  if (body.empty()) body = "0";
  const std::size_t need = body.size() + (negative ? 1 : 0);
  if (need > width) {
    if (negative && body.size() <= width)
      Refuse(W1252("o sinal \"-\" não cabe no campo de ") +
             Chars(static_cast<std::int64_t>(width)));
    Refuse(W1252("o número ocupa ") + Chars(static_cast<std::int64_t>(need)) +
           W1252(" e o campo comporta ") + std::to_string(width));
  }
  if (negative) out.push_back('-');
  out.append(width - need, '0');
  out.append(body);
}

// The value's digits, zeros in front up to width (values here are never
// negative).
std::string Digits(int value, std::size_t width) {
  std::string s(std::max(width, kMaxDecimalDigits), '0');
  s.resize(
      static_cast<std::size_t>(PutDecimal(value, static_cast<int>(width), s.data()) - s.data()));
  return s;
}

// Refuses a date format the decoder cannot read or that does not fit the
// field.
void CheckDateFormat(const TDateFormat& fmt, std::size_t width) {
  // Same message as the decoder: this layout cannot be read either.
  if (!fmt.Readable()) Refuse(W1252("Formato de data desconhecido (") + fmt.Text() + ")");
  if (fmt.LastLetter() > width)
    Refuse(W1252("o formato de data do layout (") + fmt.Text() + W1252(") não cabe nos ") +
           Chars(static_cast<std::int64_t>(width)) + " do campo");
}

// The year as the format's year letters hold it: whole with four or more,
// else counted from the current millennium, as the decoder completes it.
int YearPart(int y, int now, const TDateFormat& fmt) {
  int part = 0;
  if (fmt.YearPart(y, now, part)) return part;
  const auto [first, last] = fmt.YearsHeld(now);
  Refuse(W1252("o ano ") + std::to_string(y) + W1252(" não cabe no formato de data do layout (") +
         fmt.Text() + W1252("), que só comporta os anos de ") + std::to_string(first) + " a " +
         std::to_string(last));
}

// Day, month and year digits of a non-empty value, each as wide as the
// format has letters for it.
void DateParts(const TDateFormat& fmt, std::string_view v, const TLocaleSettings& locale,
               std::array<std::string, 3>& parts) {
  if (fmt.Text().empty())
    Refuse(
        W1252("o layout não tem formato de data (DATEFORMAT): só a data vazia pode ser gravada"));
  if (!fmt.HasAllParts())
    Refuse(W1252("o formato de data do layout (") + fmt.Text() +
           W1252(") não tem dia, mês e ano: só a data vazia pode ser gravada"));
  int y = 0, m = 0, d = 0;
  bool twoDigitYear = false;
  const int now = locale.CurrentYear ? locale.CurrentYear : SystemCurrentYear();
  if (!ParseIsoDate(v, y, m, d) &&
      !TShortDate::Cached(locale.ShortDateFormat).Parse(v, now, y, m, d, twoDigitYear))
    Refuse(
        W1252("não é uma data: use ") +
        (locale.ShortDateFormat == "yyyy-MM-dd" ? std::string() : locale.ShortDateFormat + " ou ") +
        "aaaa-mm-dd");
  if (!IsValidDate(y, m, d)) Refuse(W1252("a data não existe"));
  // Two digits of year say nothing of the century the layout writes.
  const std::size_t yearLetters = fmt.Letters(TDatePart::Year);
  if (twoDigitYear && yearLetters > 2)
    Refuse(W1252("o ano tem 2 dígitos e o formato de data do layout (") + fmt.Text() +
           W1252(") grava ") + std::to_string(yearLetters) +
           W1252(": informe o ano inteiro ou use aaaa-mm-dd (--iso)"));
  const int yearPart = YearPart(y, now, fmt);
  const int values[3] = {d, m, yearPart};
  static const char* const kNames[3] = {"o dia ", "o mês ", "o ano "};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t letters = fmt.Letters(static_cast<TDatePart>(k));
    parts[k] = Digits(values[k], letters);
    if (parts[k].size() > letters)
      Refuse(W1252(kNames[k]) + std::to_string(values[k]) +
             W1252(" não cabe no formato de data do layout (") + fmt.Text() + ")");
  }
  if (TDateFormat::IsNoDate(d, m, yearPart))
    Refuse(W1252("no formato de data do layout (") + fmt.Text() +
           W1252(") esta data seria lida de volta como data vazia"));
}

void EncodeDate(const TParams& params, const TField& f, std::string_view value,
                const TLocaleSettings& locale, std::string& out) {
  const TDateFormat& fmt = TDateFormat::Cached(params.DateFormat);
  const std::size_t width = Width(f.Size);
  CheckDateFormat(fmt, width);
  std::string_view v = TrimBlanks(value);
  std::array<std::string, 3> parts;
  if (v.empty()) {
    // Zeros are the decoder's "no date"; separators stay as the format has them.
    for (std::size_t k = 0; k < 3; ++k)
      parts[k].assign(fmt.Letters(static_cast<TDatePart>(k)), '0');
  } else {
    DateParts(fmt, v, locale, parts);
  }
  fmt.Write(parts, width, out);
}

void EncodeBool(const TParams& params, const TField& f, std::string_view value, std::string& out) {
  const std::size_t width = Width(f.Size);
  const std::string& falseText = params.BoolText[0];
  const std::string& trueText = params.BoolText[1];
  const std::optional<bool> truth = ReadLogicalValue(value, params);
  if (!truth && value.empty())
    Refuse(W1252("campo lógico sem valor: informe 1 ou 0 (o leitor não tem valor lógico vazio)"));
  if (!truth)
    Refuse(W1252("não é um valor lógico: use 1, 0, true, false, ") + Quote(trueText) +
           W1252(" ou ") + Quote(falseText));
  if (!*truth) {
    // The decoder compares the whole field with the false text.
    if (falseText.size() != width)
      Refuse(W1252("o texto de falso do layout (") + Quote(falseText) + ") tem " +
             Chars(static_cast<std::int64_t>(falseText.size())) + " e o campo " +
             std::to_string(width) + W1252(": falso não seria lido de volta"));
    out.append(falseText);
    return;
  }
  if (trueText.size() > width)
    Refuse(W1252("o texto de verdadeiro do layout (") + Quote(trueText) + ") tem " +
           Chars(static_cast<std::int64_t>(trueText.size())) + " e o campo comporta " +
           std::to_string(width));
  std::string padded = trueText;
  padded.append(width - trueText.size(), ' ');
  if (padded == falseText)
    Refuse(W1252("o texto de verdadeiro do layout (") + Quote(trueText) +
           W1252(") seria lido de volta como falso"));
  out.append(padded);
}

}  // namespace

// In this order: 1 or 0, true or false in any case, then the layout's own
// texts (a layout may write false as "1", and "1" still means true).
std::optional<bool> ReadLogicalValue(std::string_view value, const TParams& params) {
  return ReadLogical(value, params.BoolText[1], params.BoolText[0]);
}

void EncodeValue(const TParams& params, const TDetailParams& current, int fieldIndex,
                 std::string_view value, const TLocaleSettings& locale, std::string& out) {
  const TField& f = current.Fields[static_cast<std::size_t>(fieldIndex)];
  if (!f.IsField) {
    // The layout's own text, as much of it as the entry holds.
    const std::size_t width = Width(f.Size);
    if (f.Repeated) {
      out.append(width, f.Fill);
      return;
    }
    std::string_view text(f.Name);
    if (text.size() > width)
      Refuse(W1252("o texto fixo do layout (") + Quote(text) + ") tem " +
             Chars(static_cast<std::int64_t>(text.size())) + W1252(" e o seu SIZE comporta ") +
             std::to_string(width) + W1252(": seria gravado cortado"));
    out.append(text);
    out.append(width - text.size(), ' ');
    return;
  }
  switch (f.Format.Kind()) {
    case TValueKind::Number:
      EncodeNumber(params, f, value, locale, out);
      return;
    case TValueKind::Date:
      EncodeDate(params, f, value, locale, out);
      return;
    case TValueKind::Logical:
      EncodeBool(params, f, value, out);
      return;
    case TValueKind::Text:
    case TValueKind::Unconverted:
      EncodeText(f, value, out);
      return;
  }
}

namespace {

std::string PlaceText(const std::string& record, const std::string& field,
                      const std::string& value) {
  std::string out = "registro " + Quote(record);
  if (field.empty()) return out;
  // A name that came with a row may be anything: shown as a value is.
  std::string name = Quote(field);
  if (name.size() == field.size() + 2) name = field;  // as it is when it needs nothing
  return out + ", campo " + name + ", valor " + Quote(value);
}

}  // namespace

EEncodeError::EEncodeError(std::int64_t row, std::string record, std::string field,
                           std::string value, std::string detail)
    : std::runtime_error(
          (row > 0 ? "linha " + std::to_string(row) + " da entrada, " : std::string()) +
          (record.empty() && field.empty() ? detail
                                           : PlaceText(record, field, value) + ": " + detail)),
      Row(row),
      Record(std::move(record)),
      Field(std::move(field)),
      Value(std::move(value)),
      Detail(std::move(detail)) {}

std::string EEncodeError::Place() const {
  return Record.empty() && Field.empty() ? std::string() : PlaceText(Record, Field, Value);
}

void TEncoder::Load(std::string_view layoutBytes) {
  TLoadedLayout layout = LoadFileLayout(layoutBytes);
  std::vector<TRuleFault> faults;
  rules_ = TLayoutRules::Compile(layout, &faults);
  if (!faults.empty()) {
    const TRuleFault& f = faults.front();
    const TDetailParams& rec = layout.Records[f.Record];
    throw ELineError(layout.RecordLines[f.Record],
                     "registro " + Quote(rec.LineId) + ", campo " + rec.Fields[f.Entry].Name + ": " +
                         f.Message);
  }
  params_ = std::move(layout.Params);
  records_ = std::move(layout.Records);
  // The decoder drops LINENAME; rows need it to tell apart record types that
  // share an identifier. Every line after the first is one record type.
  names_.assign(records_.size(), {});
  TcmdListParser parser;
  LineReader reader(layoutBytes);
  if (!reader.Eof()) reader.ReadLine();
  for (std::size_t i = 0; i < records_.size() && !reader.Eof(); ++i) {
    parser.Parse(reader.ReadLine());
    for (int g = 0; g < parser.Count(); ++g)
      if (parser.Groups(g).IsNamed("LINENAME"))
        names_[i] = parser.Groups(g).ValueDef("LINENAME", "");
  }
  byId_.clear();
  for (std::size_t r = 0; r < records_.size(); ++r) byId_[records_[r].LineId].push_back(r);
  dataFields_.assign(records_.size(), {});
  byName_.assign(records_.size(), {});
  for (std::size_t r = 0; r < records_.size(); ++r) {
    for (std::size_t k = 0; k < records_[r].Fields.size(); ++k) {
      const TField& f = records_[r].Fields[k];
      if (!f.IsField) continue;
      auto [it, fresh] = byName_[r].try_emplace(f.Name, Named{dataFields_[r].size(), 0});
      ++it->second.Count;
      dataFields_[r].push_back(static_cast<int>(k));
    }
  }
}

std::size_t TEncoder::DataFieldOf(std::size_t record, std::string_view name) const {
  const auto& names = byName_[record];
  const auto it = names.find(name);
  return it == names.end() ? kNoField : it->second.First;
}

std::size_t TEncoder::Select(const TEncodeRow& row) const {
  auto it = byId_.find(row.Record);
  if (it == byId_.end())
    throw EEncodeError(row.Row, row.Record, {}, {},
                       W1252("o layout não tem tipo de registro com este identificador (LINEID)"));
  const std::vector<std::size_t>& byId = it->second;
  if (byId.size() == 1 && !row.HasName) return byId[0];
  std::vector<std::size_t> named;
  if (row.HasName) {
    for (std::size_t i : byId)
      if (names_[i] == row.Name) named.push_back(i);
    if (named.empty())
      throw EEncodeError(
          row.Row, row.Record, {}, {},
          W1252("nenhum tipo de registro com este identificador tem o nome (LINENAME) ") +
              Quote(row.Name));
  } else {
    named = byId;
  }
  if (named.size() == 1) return named[0];
  // Several record types answer to the row: the fields it names may tell
  // them apart; a record type without one of them cannot be meant.
  auto hasField = [&](std::size_t r, const std::string& name) {
    return DataFieldOf(r, name) != kNoField;
  };
  std::vector<std::size_t> fit;
  for (std::size_t r : named) {
    bool all = true;
    for (const auto& [name, value] : row.Fields)
      if (!hasField(r, name)) {
        all = false;
        break;
      }
    if (all) fit.push_back(r);
  }
  if (fit.size() == 1) return fit[0];
  std::string list;
  for (std::size_t r : (fit.empty() ? named : fit))
    list += (list.empty() ? "" : ", ") + Quote(names_[r]);
  if (fit.empty()) {
    // Named, the field none of them has is the one to look at.
    std::string detail = W1252("nenhum dos tipos de registro com este identificador (") + list +
                         W1252(") tem todos os campos da linha");
    for (const auto& field : row.Fields) {
      const std::string& name = field.first;
      if (std::none_of(named.begin(), named.end(),
                       [&](std::size_t r) { return hasField(r, name); })) {
        detail += W1252(": nenhum deles tem o campo ") + name;
        break;
      }
    }
    throw EEncodeError(row.Row, row.Record, {}, {}, detail);
  }
  throw EEncodeError(row.Row, row.Record, {}, {},
                     W1252("a linha serve a mais de um tipo de registro (") + list +
                         W1252("): diga qual em \"name\""));
}

std::size_t TEncoder::Encode(const TEncodeRow& row, std::string& out) {
  const std::size_t r = Select(row);
  const TDetailParams& rec = records_[r];
  const std::vector<int>& data = dataFields_[r];
  values_.assign(data.size(), nullptr);
  for (const auto& [name, value] : row.Fields) {
    const auto it = byName_[r].find(name);
    if (it == byName_[r].end())
      throw EEncodeError(row.Row, rec.LineId, name, value,
                         W1252("o tipo de registro não tem este campo"));
    const auto [d, same] = it->second;
    if (same > 1)
      // The decoder reports one value for a name the record type uses
      // twice: which field it was written to cannot be told, so neither is
      // guessed.
      throw EEncodeError(row.Row, rec.LineId, name, value,
                         W1252("o tipo de registro tem ") + std::to_string(same) +
                             W1252(" campos com este nome, e o valor não diz em qual "
                                   "gravar (dê nomes distintos a eles no layout)"));
    if (values_[d])
      throw EEncodeError(row.Row, rec.LineId, name, value, W1252("campo repetido na linha"));
    values_[d] = &value;
  }
  EncodeLine(row.Row, r, values_, out);
  return r;
}

void TEncoder::EncodeLine(std::int64_t row, std::size_t record,
                          const std::vector<const std::string*>& values, std::string& out) const {
  static const std::string kEmpty;
  const TDetailParams& rec = records_[record];
  const std::size_t start = out.size();
  std::size_t ordinal = 0;
  try {
    for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
      const TField& f = rec.Fields[k];
      const std::string* v = nullptr;
      if (f.IsField) {
        v = ordinal < values.size() ? values[ordinal] : nullptr;
        ++ordinal;
      }
      try {
        EncodeValue(params_, rec, static_cast<int>(k), v ? *v : kEmpty, Locale, out);
      } catch (const std::runtime_error& e) {
        // A fixed text is the layout's, not a field of the row.
        if (!f.IsField) throw EEncodeError(row, rec.LineId, {}, {}, e.what());
        throw EEncodeError(row, rec.LineId, f.Name, v ? *v : kEmpty, e.what());
      }
    }
    if (rec.IdSize > 0) {
      // The decoder recognises the line by these bytes; a line without them
      // would be read as another record type or not at all.
      const std::size_t at = Width(rec.Position);
      const std::size_t len = static_cast<std::size_t>(rec.IdSize);
      std::string_view line(out.data() + start, out.size() - start);
      if (at + len > line.size() || line.substr(at, len) != rec.LineId)
        throw EEncodeError(row, rec.LineId, {}, {},
                           W1252("a linha não traz o identificador ") + Quote(rec.LineId) +
                               W1252(" na coluna ") + std::to_string(at + 1) +
                               W1252(": o leitor não a reconheceria"));
    }
  } catch (...) {
    out.resize(start);
    throw;
  }
  out.append(params_.LineTerminator);
}

void TRuleFiller::Line(std::int64_t row, std::size_t record, char* line, std::size_t size,
                       const std::vector<char>& leftOut) {
  run_.Fill(record, line, size, leftOut, [&](const TRuleViolation& v) {
    const TDetailParams& rec = encoder_.Records()[record];
    // The value is the field as the row gave it, whole (the rule names only
    // the digits that differ); nothing for a field the row left out.
    std::string value;
    if (v.Entry >= leftOut.size() || !leftOut[v.Entry]) {
      std::size_t at = 0;
      for (std::size_t k = 0; k < v.Entry; ++k) at += static_cast<std::size_t>(rec.Fields[k].Size);
      const auto width = static_cast<std::size_t>(rec.Fields[v.Entry].Size);
      if (at + width <= size) value.assign(line + at, width);
    }
    std::string detail = v.Message;
    // "found, esperado X (...)": the value is named by the place already.
    for (const std::string& shown : {v.Found, "\"" + v.Found + "\""})
      if (!shown.empty() && detail.compare(0, shown.size() + 2, shown + ", ") == 0) {
        detail.erase(0, shown.size() + 2);
        break;
      }
    throw EEncodeError(row, rec.LineId, rec.Fields[v.Entry].Name, value, detail);
  });
}

void TReadBackCheck::Run(std::string_view layoutBytes, TDataStream& data,
                         const std::function<bool(Line&)>& next,
                         const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                         const std::function<void()>& finish) const {
  const auto& records = encoder_.Records();
  TFileReader reader;
  reader.Options.Locale = encoder_.Locale;
  reader.Sink.OnProgress = progress;
  std::int64_t lines = 0;
  Line expected{};
  auto recordOf = [&](std::uint32_t r) {
    return r < records.size() ? records[r].LineId : std::string();
  };
  auto describe = [&](const TDetailParams& r) {
    const std::size_t i = static_cast<std::size_t>(&r - records.data());
    std::string s = Quote(r.LineId);
    if (i < encoder_.LineNames().size() && !encoder_.LineNames()[i].empty())
      s += " (" + encoder_.LineNames()[i] + ")";
    return s;
  };
  // Lines come whole through the reader's own plan: which record type each
  // line is read as is the reader's answer, and every conversion that can
  // fail (dates, anything the plan leaves to ConvertValue) still runs, so a
  // value that would not read back ends the run as a full decode would.
  // Values that cannot fail are not built: nothing here looks at them.
  struct Check final : TLineConsumer {
    std::function<void(std::size_t)> OnLine;
    void Line(std::int64_t, std::size_t record, const TDetailParams&, const TLineValues&) override {
      OnLine(record);
    }
  } check;
  check.WantsValues = false;
  // A line read back as something else ends the reading, but is told only
  // after finish: what the data's producer still has to say comes first.
  struct Verdict {
    EEncodeError Error;
  };
  check.OnLine = [&](std::size_t record) {
    ++lines;
    if (!next(expected))
      throw Verdict{EEncodeError(
          0, {}, {}, {}, W1252("o arquivo gravado seria lido com mais linhas do que as escritas"))};
    const auto got = static_cast<std::uint32_t>(record);
    if (got != expected.Record)
      throw Verdict{EEncodeError(
          expected.Row, recordOf(expected.Record), {}, {},
          W1252("a linha gravada seria lida de volta como o registro ") + describe(records[got]) +
              W1252(": o leitor identifica as linhas pela ordem dos tipos de "
                    "registro no layout, pelos identificadores e pelos trailers "
                    "no fim do arquivo"))};
  };
  reader.Sink.LineConsumer = &check;
  std::optional<EEncodeError> mismatch;
  std::optional<std::string> unreadable;
  // A line read back as another record type mostly fails a conversion there
  // (a text where that type has a number): the line is still ended, so the
  // record type it is read as is told rather than that symptom.
  reader.Sink.OnConvertError = [&](const EDecodeError& e) {
    if (!unreadable) unreadable = e.Detail;
    reader.Cancel();
  };
  try {
    reader.DecodeWithLayout(layoutBytes, data);
  } catch (Verdict& v) {
    mismatch.emplace(std::move(v.Error));
  } catch (const EDecodeError& e) {
    unreadable = e.Detail;
  }
  if (finish) finish();
  if (mismatch) throw std::move(*mismatch);
  if (unreadable) {
    std::int64_t row = 0;
    std::string record;
    if (next(expected)) {
      row = expected.Row;
      record = recordOf(expected.Record);
    }
    throw EEncodeError(row, record, {}, {},
                       W1252("a linha gravada não seria lida de volta: ") + *unreadable);
  }
  if (next(expected))
    throw EEncodeError(
        expected.Row, recordOf(expected.Record), {}, {},
        W1252("a linha gravada não seria lida de volta: o leitor termina antes dela"));
  (void)lines;
}

}  // namespace ravelin
