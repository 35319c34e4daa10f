#include "check/lint.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "formats/filelay.h"
#include "formats/dateformat.h"
#include "layout/procfile.h"
#include "rules/rules.h"
#include "text/cp1252.h"

namespace ravelin {
namespace {

// One record type as both loaders see it, matched by the layout line each
// came from: the editor makes no record type of a line without fields.
struct Rec {
  int Index;  // in the window's list (see LintLayout); -1 for a line without LINEID
  int Line;   // of the layout file
  std::string Label;
  const TDetailParams* Def;
  const TRegs* Editor;  // nullptr when Index is -1
  // The editor's fields are the line's last ones (a second LINEID on the line
  // starts its record type over): this many of the decoder's come before them.
  std::size_t FieldOffset = 0;
  std::vector<std::int64_t> Starts;  // of each entry, from 0
};

class Linter {
 public:
  Linter(const std::string& file, std::vector<Problem>& out) : file_(file), out_(out) {}

  Problem& Add(Severity level, const Rec* r, std::string message) {
    Problem p;
    p.File = file_;
    p.Level = level;
    p.Message = std::move(message);
    if (r) {
      p.Line = r->Line;
      p.RecordIndex = r->Index;
      p.Record = r->Label;
    } else {
      p.Line = 1;
    }
    out_.push_back(std::move(p));
    return out_.back();
  }
  Problem& AddField(Severity level, const Rec& r, int entry, std::string message) {
    Problem& p = Add(level, &r, std::move(message));
    const TField& f = r.Def->Fields[static_cast<std::size_t>(entry)];
    // The editor's field, when it has the entry: what a double click selects.
    const auto e = static_cast<std::size_t>(entry);
    if (r.Editor && e >= r.FieldOffset) p.FieldIndex = static_cast<int>(e - r.FieldOffset);
    if (f.IsField) p.Field = f.Name;
    const std::int64_t start = r.Starts[e];
    p.Column = static_cast<int>(std::min<std::int64_t>(start + 1, INT32_MAX));
    p.ColumnEnd = static_cast<int>(std::min<std::int64_t>(start + f.Size, INT32_MAX));
    return p;
  }

 private:
  const std::string& file_;
  std::vector<Problem>& out_;
};

// A text of the layout, quoted, in UTF-8 like the words it goes between: the
// whole message becomes Windows-1252 at once.
std::string Q(const std::string& cp1252) {
  return "\"" + Cp1252ToUtf8(cp1252) + "\"";
}

// The byte a record type's own lines always hold at offset `at`, when a fixed
// text stands there; -1 under a data field or past the entries.
int FixedByteAt(const TDetailParams& d, std::int64_t at) {
  std::int64_t start = 0;
  for (const TField& f : d.Fields) {
    if (at < start + f.Size) {
      if (f.IsField) return -1;
      if (f.Repeated) return static_cast<unsigned char>(f.Fill);
      const auto i = static_cast<std::size_t>(at - start);
      return i < f.Name.size() ? static_cast<unsigned char>(f.Name[i]) : ' ';
    }
    start += f.Size;
  }
  return -1;
}

void CheckSizes(Linter& l, const Rec& r) {
  const TDetailParams& d = *r.Def;
  const std::int64_t sum = d.EntriesSize();
  if (d.Fields.empty()) return;
  if (d.LineSize <= 1) {
    l.Add(Severity::Aviso, &r,
          W1252("LINESIZE ficou em " + std::to_string(d.LineSize) +
                " (o padrão); as entradas somam " + std::to_string(sum) + " bytes."));
  } else if (sum != d.LineSize) {
    l.Add(sum > d.LineSize ? Severity::Erro : Severity::Aviso, &r,
          W1252("as entradas somam " + std::to_string(sum) + " bytes; LINESIZE declara " +
                std::to_string(d.LineSize) + "."));
  }
}

void CheckIdentifier(Linter& l, const Rec& r) {
  const TDetailParams& d = *r.Def;
  if (d.IdSize <= 0) return;
  if (d.Position < 0) {
    // The reader looks at the line's start; check finds no type for it.
    l.Add(Severity::Erro, &r,
          W1252("POSITION " + std::to_string(d.Position) +
                " é negativa: o identificador é procurado no início da linha."));
    return;
  }
  const std::int64_t from = d.Position, to = std::int64_t{d.Position} + d.IdSize;  // [from, to)
  Problem* p = nullptr;
  if (static_cast<std::int64_t>(d.LineId.size()) != d.IdSize) {
    p = &l.Add(Severity::Erro, &r,
               W1252("o identificador " + Q(d.LineId) + " tem " + std::to_string(d.LineId.size()) +
                     " caracteres, mas o teste lê " + std::to_string(d.IdSize) +
                     ": nenhuma linha é reconhecida por ele."));
  } else if (to > d.EntriesSize()) {
    p = &l.Add(Severity::Erro, &r,
               W1252("o identificador fica além do fim das entradas (" +
                     std::to_string(d.EntriesSize()) + " bytes)."));
  } else {
    std::string written;
    bool fixed = true;
    for (std::int64_t at = from; at < to; ++at) {
      const int b = FixedByteAt(d, at);
      if (b < 0) {
        fixed = false;
        break;
      }
      written.push_back(static_cast<char>(b));
    }
    if (fixed && written != d.LineId)
      p = &l.Add(Severity::Erro, &r,
                 W1252("as linhas deste tipo trazem " + Q(written) + " onde o identificador " +
                       Q(d.LineId) + " é procurado."));
  }
  if (p) {
    p->Column = static_cast<int>(std::min<std::int64_t>(from + 1, INT32_MAX));
    p->ColumnEnd = static_cast<int>(std::min<std::int64_t>(to, INT32_MAX));
  }
  std::int64_t start = 0;
  for (std::size_t i = 0; i < d.Fields.size(); ++i) {
    const TField& f = d.Fields[i];
    if (f.IsField && start < to && start + f.Size > from)
      l.AddField(Severity::Aviso, r, static_cast<int>(i),
                 W1252("o campo cobre as colunas do identificador (" + std::to_string(from + 1) +
                       "-" + std::to_string(to) + "): um valor diferente de " + Q(d.LineId) +
                       " faz a linha ser lida como outro tipo."));
    start += f.Size;
  }
}

// For each record type, the first one before it whose test takes its lines:
// one with the same identifier at the same place, or one whose identifier its
// fixed texts always hold. The earlier tests are kept by the place they read
// (records mostly share one or two), so each record type is looked up, not
// compared with every one before it.
void CheckTellApart(Linter& l, const std::vector<Rec>& recs) {
  struct Reads {
    std::int32_t Position, IdSize;
    std::unordered_map<std::string, std::size_t> First;  // identifier -> first record
  };
  std::vector<Reads> places;
  std::size_t firstEmpty = recs.size();  // a test without identifier takes every line
  auto readsAt = [&](std::int32_t pos, std::int32_t size) -> Reads& {
    for (Reads& p : places)
      if (p.Position == pos && p.IdSize == size) return p;
    return places.emplace_back(Reads{pos, size, {}});
  };
  for (std::size_t k = 0; k < recs.size(); ++k) {
    const TDetailParams& later = *recs[k].Def;
    std::size_t found = recs.size();
    bool same = false;
    if (later.IdSize > 0) {
      found = firstEmpty;
      for (const Reads& p : places) {
        const bool samePlace = p.Position == later.Position && p.IdSize == later.IdSize;
        std::string written;
        bool fixed = true;
        for (std::int32_t i = 0; fixed && i < p.IdSize; ++i) {
          const int b = FixedByteAt(later, std::int64_t{p.Position} + i);
          if (b < 0) fixed = false;
          written.push_back(static_cast<char>(b));
        }
        if (samePlace)
          if (auto it = p.First.find(later.LineId); it != p.First.end() && it->second <= found) {
            found = it->second;
            same = true;
          }
        if (fixed)
          if (auto it = p.First.find(written); it != p.First.end() && it->second < found) {
            found = it->second;
            same = false;
          }
      }
    }
    if (found < recs.size()) {
      const Rec& earlier = recs[found];
      if (same)
        l.Add(Severity::Erro, &recs[k],
              W1252("tem o mesmo identificador " + Q(later.LineId) +
                    " na mesma posição que o "
                    "registro " +
                    Q(earlier.Label) + " (linha " + std::to_string(earlier.Line) +
                    "): a busca toma as linhas deste tipo como aquele."));
      else
        l.Add(Severity::Erro, &recs[k],
              W1252("toda linha deste tipo passa no teste do registro " + Q(earlier.Label) +
                    " (linha " + std::to_string(earlier.Line) +
                    "), que vem antes: a busca a toma como aquele."));
    }
    // This record type's own test, for the ones after it.
    if (later.IdSize <= 0) {
      if (later.LineId.empty()) firstEmpty = std::min(firstEmpty, k);
    } else {
      readsAt(later.Position, later.IdSize).First.emplace(later.LineId, k);
    }
  }
}

bool UsableKey(const std::string& name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"' || c == ',' || c == '\\') return false;
  }
  return true;
}

void CheckNames(Linter& l, const Rec& r) {
  const TDetailParams& d = *r.Def;
  std::map<std::string, int> exact, folded;
  for (std::size_t i = 0; i < d.Fields.size(); ++i) {
    const TField& f = d.Fields[i];
    const int entry = static_cast<int>(i);
    if (f.Size < 0)
      l.AddField(Severity::Erro, r, entry,
                 W1252("SIZE " + std::to_string(f.Size) +
                       " é negativo: o leitor lê 0 bytes e check conta outro tamanho de linha."));
    if (!f.IsField) {
      if (!f.Repeated && static_cast<std::int64_t>(f.Name.size()) > std::max(f.Size, 0))
        l.AddField(Severity::Aviso, r, entry,
                   W1252("o texto fixo " + Q(f.Name) + " tem " + std::to_string(f.Name.size()) +
                         " caracteres e SIZE " + std::to_string(f.Size) +
                         ": encode recusa gravá-lo cortado."));
      continue;
    }
    if (!UsableKey(f.Name))
      l.AddField(Severity::Aviso, r, entry,
                 W1252("o nome " + Q(f.Name) +
                       " não serve de chave no JSON ou de título no CSV sem aspas."));
    auto [it, fresh] = exact.emplace(f.Name, entry);
    if (!fresh) {
      l.AddField(Severity::Aviso, r, entry,
                 W1252("o nome já é usado pelo campo " + std::to_string(it->second + 1) +
                       ": o decodificador e o CSV ficam só com o último valor."));
      continue;
    }
    auto [fit, ffresh] = folded.emplace(UpperCaseCp1252(f.Name), entry);
    if (!ffresh)
      l.AddField(Severity::Aviso, r, entry,
                 W1252("o nome difere do campo " + std::to_string(fit->second + 1) + " " +
                       Q(d.Fields[static_cast<std::size_t>(fit->second)].Name) +
                       " só em maiúsculas e minúsculas."));
  }
}

// Items kept as written, shown cut when long, in UTF-8 as Q gives texts.
std::string KeptText(const TExtraItem& e) {
  std::string text = e.Key.empty() ? e.Value : e.Key + "=" + e.Value;
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return Cp1252ToUtf8(EscapeControlBytes(text));
}

std::string KeptMessage(const char* what, const TExtraItem& e) {
  return W1252(std::string(what) + " " + KeptText(e) +
               " não é conhecido do editor nem do decodificador, que o ignoram; é gravado de "
               "volta como está.");
}

// The items of a field's group that hold its bank rules: check, encode and
// the viewer use them, so they are known items, not kept ones. One that
// cannot be used is told by CheckRules.
bool IsRuleItem(const TExtraItem& e) {
  const std::string key = UpperCaseCp1252(e.Key);
  return key == "CHECK" || key == "COUNT" || key == "SUM" || key == "SEQ" || key == "VALUES" ||
         key == "CODES";
}

void CheckKept(Linter& l, const Rec& r) {
  if (!r.Editor) return;
  for (const TExtraItem& e : r.Editor->Extra) l.Add(Severity::Info, &r, KeptMessage("o grupo", e));
  for (std::size_t k = 0; k < r.Editor->Fields.size(); ++k)
    for (const TExtraItem& e : r.Editor->Fields[k].Extra)
      if (!IsRuleItem(e))
        l.AddField(Severity::Info, r, static_cast<int>(k + r.FieldOffset), KeptMessage("o item", e));
}

// Each bank rule that check and encode cannot use, at its field.
void CheckRules(Linter& l, const std::vector<Rec>& recs, const TLoadedLayout& reader) {
  std::vector<TRuleFault> faults;
  TLayoutRules::Compile(reader, &faults);
  for (const TRuleFault& f : faults)
    l.AddField(Severity::Erro, recs[f.Record], static_cast<int>(f.Entry), f.Message);
  // A rule item written empty says nothing: check and encode see no rule
  // there, which is not what its writer meant.
  for (const Rec& r : recs) {
    if (!r.Editor) continue;
    for (std::size_t k = 0; k < r.Editor->Fields.size(); ++k)
      for (const TExtraItem& e : r.Editor->Fields[k].Extra)
        if (IsRuleItem(e) && (e.Value.empty() || e.Value == "\"\""))
          l.AddField(Severity::Erro, r, static_cast<int>(k + r.FieldOffset),
                     UpperCaseCp1252(e.Key) + W1252("=\"\": regra vazia"));
  }
}

void CheckFields(Linter& l, const Rec& r, const TParams& params, bool dateFormatOk) {
  const TDetailParams& d = *r.Def;
  for (std::size_t i = 0; i < d.Fields.size(); ++i) {
    const TField& f = d.Fields[i];
    if (!f.IsField) continue;
    const int entry = static_cast<int>(i);
    switch (f.Format.Kind()) {
      case TValueKind::Number:
        if (f.Decimals > f.Size)
          l.AddField(Severity::Erro, r, entry,
                     W1252("tem " + std::to_string(f.Decimals) + " decimais em " +
                           std::to_string(f.Size) + " dígitos."));
        else if (f.Decimals > 0 && f.Decimals == f.Size)
          l.AddField(Severity::Aviso, r, entry,
                     W1252("todos os " + std::to_string(f.Size) +
                           " dígitos são decimais: o valor não tem parte inteira."));
        break;
      case TValueKind::Date: {
        const auto want = static_cast<std::int64_t>(params.DateFormat.size());
        if (dateFormatOk && f.Size != want)
          l.AddField(
              f.Size < want ? Severity::Erro : Severity::Aviso, r, entry,
              W1252("o campo de data tem " + std::to_string(f.Size) + " caracteres; DATEFORMAT " +
                    Q(params.DateFormat) + " tem " + std::to_string(want) + "."));
        break;
      }
      case TValueKind::Logical: {
        // The decoder reads false only when the whole field equals the false text.
        const auto falseSize = static_cast<std::int64_t>(params.BoolText[0].size());
        const auto trueSize = static_cast<std::int64_t>(params.BoolText[1].size());
        if (f.Size != falseSize || f.Size < trueSize)
          l.AddField(Severity::Erro, r, entry,
                     W1252("o campo lógico tem " + std::to_string(f.Size) +
                           " caracteres; os textos de BOOLFORMAT " + Q(params.BoolText[1]) + "|" +
                           Q(params.BoolText[0]) + " têm " + std::to_string(trueSize) + " e " +
                           std::to_string(falseSize) + ": o valor falso nunca seria reconhecido."));
        break;
      }
      case TValueKind::Text:
        break;
      case TValueKind::Unconverted:
        l.AddField(Severity::Info, r, entry,
                   W1252("o formato " + Q(std::string(1, f.Format)) +
                         " não é convertido: o valor sai como está no arquivo."));
    }
  }
}

// A line without LINEID and without fields (a blank line, a comment, other
// keys only): the reader still counts it as a record type, with no entries
// and the identifier test and class of the line before it; the editor reads
// no record type there. It names no identifier of its own, so none is
// checked.
bool IsNoRecordType(const TDetailParams& d, bool hasLineId) {
  return !hasLineId && d.Fields.empty();
}

// Such a line after a trailer is a trailer without entries to the reader:
// its terminator is counted in the trailer region, which then starts that
// many bytes before the first trailer line.
void CheckNoRecordType(Linter& l, const TDetailParams& d, const TParams& params) {
  if (d.LineClass != 2 || params.LineTerminator.empty()) return;
  Problem& p = l.Add(
      Severity::Aviso, nullptr,
      W1252("a linha sem tipo de registro vem depois de um trailer e o decodificador a conta "
            "como outro trailer, sem campos: a região de trailer cresce ") +
          std::to_string(d.LineSize + static_cast<std::int64_t>(params.LineTerminator.size())) +
          W1252(" bytes e deixa de começar no início de uma linha (apague a linha)."));
  p.Line = d.SourceLine;
}

}  // namespace

std::vector<Problem> LintLayout(const std::string& file, std::string_view bytes) {
  std::vector<Problem> out;
  Linter l(file, out);
  // One parse of the file, both models built from it: what one model reads
  // of a line the other reads of the same line.
  TProcFile procFile = TProcFile::FromSource(TLayoutSource::Parse(std::string(bytes)));
  TLoadResult editor = LoadLayoutForEditor(procFile);
  if (!editor.Ok()) {
    Problem& p = l.Add(Severity::Erro, nullptr, editor.Error);
    p.Line = editor.ErrorLine;
    return out;
  }
  TLoadedLayout reader;
  try {
    reader = LoadFileLayout(procFile.Source());
  } catch (const ELineError& e) {
    Problem& p =
        l.Add(Severity::Erro, nullptr, W1252("o decodificador recusa o layout: ") + e.what());
    p.Line = e.Line;
    return out;
  }
  // The editor's record types by the line they came from, and the place of
  // each record line among them as the window lists them: it writes a line
  // for each of its record types, one without fields too (which the loader
  // does not read back as one).
  // Each record type carries its line in both models, and is matched by it:
  // blank lines, comments and lines of no record type, which the reader
  // counts as record types and the editor does not, shift neither.
  std::unordered_map<int, std::size_t> editorAt, listedAt;
  for (std::size_t i = 0; i < editor.Layout.Records.size(); ++i)
    editorAt[editor.Layout.Records[i].Regs->SourceLine] = i;
  for (std::size_t i = 0; i < editor.LineIdLines.size(); ++i) listedAt[editor.LineIdLines[i]] = i;
  std::vector<Rec> recs;
  std::vector<const TDetailParams*> noRecordType;
  recs.reserve(reader.Records.size());
  for (const TDetailParams& def : reader.Records) {
    if (IsNoRecordType(def, listedAt.contains(def.SourceLine))) {
      noRecordType.push_back(&def);
      continue;
    }
    Rec r{-1, def.SourceLine, def.LineId, &def, nullptr, 0, {}};
    if (auto it = listedAt.find(r.Line); it != listedAt.end())
      r.Index = static_cast<int>(it->second);
    if (auto it = editorAt.find(r.Line); it != editorAt.end()) {
      const TRecordEntry& entry = editor.Layout.Records[it->second];
      r.Label = entry.Text;
      r.Editor = entry.Regs.get();
      r.FieldOffset = def.Fields.size() - std::min(def.Fields.size(), r.Editor->Fields.size());
    }
    r.Starts.reserve(def.Fields.size());
    std::int64_t at = 0;
    for (const TField& f : def.Fields) {
      r.Starts.push_back(at);
      at += f.Size;
    }
    recs.push_back(std::move(r));
  }
  const std::string dateFault = TDateFormat::Compile(reader.Params.DateFormat).Fault();
  bool hasDates = false, classes[3] = {false, false, false};
  for (const Rec& r : recs) {
    classes[std::min<int>(r.Def->LineClass, 2)] = true;
    for (const TField& f : r.Def->Fields)
      hasDates = hasDates || (f.IsField && f.Format.Kind() == TValueKind::Date);
  }
  if (hasDates && !dateFault.empty())
    l.Add(Severity::Erro, nullptr,
          W1252("DATEFORMAT " + Q(reader.Params.DateFormat) + " " + dateFault +
                ": as datas não podem ser lidas."));
  if (classes[1]) {
    if (!classes[0])
      l.Add(Severity::Aviso, nullptr, W1252("o layout tem registros de detalhe e nenhum header."));
    if (!classes[2])
      l.Add(Severity::Aviso, nullptr, W1252("o layout tem registros de detalhe e nenhum trailer."));
  }
  for (const Rec& r : recs) {
    CheckSizes(l, r);
    CheckIdentifier(l, r);
  }
  CheckTellApart(l, recs);
  for (const TDetailParams* d : noRecordType) CheckNoRecordType(l, *d, reader.Params);
  for (const TExtraItem& e : editor.Layout.Format.Extra)
    l.Add(Severity::Info, nullptr, KeptMessage("o grupo", e));
  for (const Rec& r : recs) {
    CheckNames(l, r);
    CheckFields(l, r, reader.Params, dateFault.empty());
    CheckKept(l, r);
  }
  CheckRules(l, recs, reader);
  // Layout order: by line, and within a line as found.
  std::stable_sort(out.begin(), out.end(),
                   [](const Problem& a, const Problem& b) { return a.Line < b.Line; });
  return out;
}

}  // namespace ravelin
