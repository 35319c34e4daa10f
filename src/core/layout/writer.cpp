/*
 * Turns a layout into the bytes of its file, after checking its texts and kept items.
 * LayoutToBytes runs CheckWritable over the whole layout, then writes the formatting line and one
 * line per record type. HeaderLine, RecordLine and FieldToText check nothing themselves, so a
 * caller that uses them directly must run the checks first. Each builds its own parts and leaves
 * it to Joined to fit the kept items between them. ReadsBackAsKept tests a kept item by parsing it
 * next to sample neighbours.
 */
#include "layout/writer.h"

#include <algorithm>
#include <span>

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/scanner.h"
#include "text/cp1252.h"

namespace ravelin {
namespace {

// Groups a kept group may not be named after: the loader would read it as one
// of these.
constexpr std::string_view kKnownGroups[] = {
    "DATEFORMAT", "DECIMALSEPARATOR", "BOOLFORMAT", "LINETERMINATOR",
    "LINEID",     "LINENAME",         "POSITION",   "CLASS",
    "GROUP",      "LINESIZE",         "FIELD",      "TEXT"};

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Whether the text reads back as one bare value: an identifier or a number.
bool IsBareToken(const std::string& text) {
  TScanner scanner;
  ConfigureLayoutScanner(scanner);
  try {
    scanner.Scan(text);
  } catch (const std::exception&) {
    return false;
  }
  if (scanner.TokenCount() != 1) return false;
  const TToken& t = *scanner.Token(0);
  // The one token must span the whole text, so a word with a blank before or after it is refused
  // even when the scanner skips the blank.
  if (t.Start != 0 || t.Len != text.size()) return false;
  return t.Kind == tkIdentifier || t.Kind == tkInteger || t.Kind == tkFloat ||
         t.Kind == tkHexNumber;
}

// Control bytes shown by number, so the message can be read (and is not cut at a 0).
std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: an accented Windows-1252 letter would be negative
    // there and be shown as a number. A CR comes out as <13>.
    if (static_cast<unsigned char>(c) < 32)
      out += "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
    else
      out += c;
  }
  return out;
}

// Does not return: callers count on the throw to end the check at the first problem.
void Fail(const std::string& where, const std::string& what) {
  throw EWriteCheck(where + ": " + what);
}

// A quoted value ends at its quote; CR ends the line, byte 26 the file and
// byte 0 the scan when read back.
void CheckQuoted(const std::string& where, const std::string& label, const std::string& text) {
  const char* what = nullptr;
  for (char c : text) {
    if (c == '"')
      what = "aspas (\")";
    else if (c == '\r')
      what = "uma quebra de linha (CR)";
    else if (c == '\x1a')
      what = "o caractere de fim de arquivo (byte 26)";
    else if (c == '\0')
      what = "o byte 0";
    if (what) break;
  }
  if (what)
    Fail(where, label + " \"" + Visible(text) + W1252("\" contém ") + what +
                    W1252(", que o arquivo de layout não comporta."));
}

std::string ExtraText(const TExtraItem& e) {
  return e.Key.empty() ? e.Value : e.Key + "=" + e.Value;
}

std::string Item(std::string_view key, const std::string& value) {
  return std::string(key) + "=" + value;
}

// The writer's own parts joined by sep, each kept item after as many of them
// as stood before it (past the last part when there are fewer now).
std::string Joined(const std::vector<std::string>& own, const std::vector<TExtraItem>& extra,
                   char sep) {
  std::vector<const TExtraItem*> order;
  order.reserve(extra.size());
  for (const TExtraItem& e : extra) order.push_back(&e);
  auto placeOf = [&](const TExtraItem* e) {
    // A negative place counts as 0, and one past the last part as own.size(), so a kept item is
    // still written after fields were removed.
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(e->Place, 0)), 0, own.size());
  };
  std::stable_sort(order.begin(), order.end(), [&](const TExtraItem* a, const TExtraItem* b) {
    return placeOf(a) < placeOf(b);
  });
  std::string out;
  bool first = true;
  auto add = [&](const std::string& piece) {
    if (!first) out += sep;
    out += piece;
    first = false;
  };
  std::size_t next = 0;
  // Runs one step past the last part to write the items that stand at the end. With parts A, B, C,
  // an item X of place 1 gives A, X, B, C, and one of place 9 gives A, B, C, X.
  for (std::size_t p = 0; p <= own.size(); ++p) {
    for (; next < order.size() && placeOf(order[next]) == p; ++next) add(ExtraText(*order[next]));
    if (p < own.size()) add(own[p]);
  }
  return out;
}

void CheckExtra(const std::string& where, const TExtraItem& e, bool group,
                std::span<const std::string_view> ownKeys) {
  if (!ReadsBackAsKept(e, group, ownKeys))
    Fail(where, W1252("o item \"") + Visible(ExtraText(e)) +
                    W1252("\", mantido do arquivo, não seria lido de volta como está."));
}

void CheckField(const std::string& where, const TRegFld& f) {
  if (f.FieldType == TypeFixo()) {
    if (!f.Name.empty() && f.Name[0] == '#') {
      // FieldToText writes a name that starts with "#" without quotes, so it has to stand as a
      // single token; "#32#33" is refused for its second "#".
      if (!IsBareToken(f.Name) || f.Name.find('#', 1) != std::string::npos)
        Fail(where, "o texto fixo \"" + Visible(f.Name) +
                        W1252("\" começa com \"#\" e deve ser um código de caractere, como #32."));
    } else {
      CheckQuoted(where, "o texto fixo", f.Name);
    }
  } else {
    if (f.Name.empty()) Fail(where, W1252("o nome do campo está vazio."));
    if (!IsBareToken(f.Name))
      Fail(where, "o nome do campo \"" + Visible(f.Name) +
                      W1252("\" deve ser uma única palavra (letras sem acento, dígitos, \".\" e "
                            "\"_\") ou um número."));
    if (f.FieldType.empty()) Fail(where, W1252("o tipo do campo está vazio."));
    // The code is written without quotes. For a type outside the table it is the first character,
    // which may be one that cannot stand alone.
    if (!IsBareToken(FieldTypeCode(f.FieldType)))
      Fail(where,
           "o tipo \"" + f.FieldType + W1252("\" não pode ser gravado no arquivo de layout."));
  }
  CheckQuoted(where, W1252("a observação"), f.Observ);
  for (const TExtraItem& e : f.Extra) CheckExtra(where, e, false, OwnKeys(f));
}

}  // namespace

bool ReadsBackAsKept(const TExtraItem& e, bool group, std::span<const std::string_view> ownKeys) {
  const std::string text = ExtraText(e);
  // The length 3 keeps the zero byte in the set; without it the literal would end before that
  // byte.
  if (text.find_first_of(std::string("\r\x1a\0", 3)) != std::string::npos) return false;
  // A repeat of an own key is read only after the own one, which comes first.
  for (std::size_t k = 0; k < ownKeys.size(); ++k)
    if (SameTextCp1252(e.Key, ownKeys[k]) && (group || e.Place <= static_cast<int>(k)))
      return false;
  if (group)
    for (std::string_view key : kKnownGroups)
      if (SameTextCp1252(e.Key, key)) return false;
  // Where the writer puts it: at the end of the line, or before the next
  // item or group (a token cut short by the end of its line, such as a
  // quote left open, would run on into it).
  const std::string before = group ? "" : "X=1;";
  for (const char* after : {"", ";Z=1", ",Z=1"}) {
    // Groups are joined by "," alone, so this ending is tried just for items inside a field's
    // group.
    if (group && after[0] == ';') continue;
    const std::string line = before + text + after;
    TcmdListParser parser;
    try {
      parser.Parse(line);
    } catch (const std::exception&) {
      return false;
    }
    const bool nextGroup = after[0] == ',';
    // A value with a bare comma would open a group of its own and put this count off.
    if (parser.Count() != (nextGroup ? 2 : 1)) return false;
    const TcmdGroup& g = parser.Groups(0);
    // For a field's item, X and the item itself make 2, and the ending ";Z=1" makes 3.
    const std::size_t items = (group ? 1u : 2u) + (after[0] == ';' ? 1u : 0u);
    if (group) {
      // A group may hold several items, so their number is not compared; the written text after
      // the key is compared instead.
      if (!g.Items.front().Keyed || g.Name != e.Key) return false;
      if (std::string_view(line).substr(0, text.size()) != text || g.WrittenValues(line) != e.Value)
        return false;
    } else {
      if (g.Items.size() != items) return false;
      const TcmdItem& item = g.Items[1];
      // The first test is true when the two disagree: a key was read where none was kept, or none
      // where one was.
      if (item.Keyed == e.Key.empty() || (item.Keyed && item.Name != e.Key) ||
          line.substr(item.WrittenBegin, item.WrittenEnd - item.WrittenBegin) != e.Value)
        return false;
    }
    if (nextGroup && parser.Groups(1).Name != "Z") return false;
  }
  return true;
}

std::string FieldToText(const TRegFld& f) {
  if (f.FieldType == TypeFixo()) {
    std::string text = !f.Name.empty() && f.Name[0] == '#' ? f.Name : Quoted(f.Name);
    return Joined({Item(kTextKeys[0], text), Item(kTextKeys[1], std::to_string(f.Size)),
                   Item(kTextKeys[2], Quoted(f.Observ))},
                  f.Extra, ';');
  }
  std::string size = std::to_string(f.Size);
  // Size 15 with 2 decimals is written as 15.2, and with none as 15.0.
  if (f.FieldType == TypeNumerico()) size += "." + std::to_string(f.Decimals);
  return Joined(
      {Item(kFieldKeys[0], f.Name), Item(kFieldKeys[1], size),
       Item(kFieldKeys[2], FieldTypeCode(f.FieldType)), Item(kFieldKeys[3], Quoted(f.Observ))},
      f.Extra, ';');
}

std::string HeaderLine(const TFormatting& fmt) {
  // The two logical texts share one value: "T" and "F" are written as BOOLFORMAT="T|F".
  return Joined({Item(kFormatKeys[0], Quoted(fmt.DateFormat)),
                 Item(kFormatKeys[1], Quoted(fmt.DecimalSeparator)),
                 Item(kFormatKeys[2], Quoted(fmt.TrueText + "|" + fmt.FalseText)),
                 Item(kFormatKeys[3], Quoted(fmt.LineTerminator))},
                fmt.Extra, ',');
}

std::string RecordLine(const TRegs& r) {
  std::vector<std::string> own = {Item(kRecordKeys[0], Quoted(r.LineId)),
                                  Item(kRecordKeys[1], Quoted(r.LineName)),
                                  Item(kRecordKeys[2], std::to_string(r.Position)),
                                  Item(kRecordKeys[3], std::to_string(r.LineClass)),
                                  Item(kRecordKeys[4], Quoted(r.Group)),
                                  Item(kRecordKeys[5], std::to_string(r.LineSize))};
  // The fields join the same list as the six keys, so the place of a kept group counts them too:
  // place 7 stands just after the first field.
  own.reserve(own.size() + r.Fields.size());
  for (const TRegFld& f : r.Fields) own.push_back(FieldToText(f));
  // A record without fields ends in the "," after LINESIZE.
  return Joined(own, r.Extra, ',') + (r.Fields.empty() ? "," : "");
}

void CheckWritable(const TLayout& layout) {
  const std::string fmtWhere = W1252("Formatação");
  const TFormatting& fmt = layout.Format;
  CheckQuoted(fmtWhere, "o formato de data", fmt.DateFormat);
  CheckQuoted(fmtWhere, "o separador decimal", fmt.DecimalSeparator);
  CheckQuoted(fmtWhere, "o texto para verdadeiro", fmt.TrueText);
  CheckQuoted(fmtWhere, "o texto para falso", fmt.FalseText);
  CheckQuoted(fmtWhere, "o terminador de linha", fmt.LineTerminator);
  // No own keys are passed, since a group's key is compared with kKnownGroups, which already holds
  // those of both kinds of line.
  for (const TExtraItem& e : fmt.Extra) CheckExtra(fmtWhere, e, true, {});
  // "S|N" and "F" would be written as "S|N|F", which no longer shows where the first text ends.
  if (fmt.TrueText.find('|') != std::string::npos)
    Fail(fmtWhere, W1252("o texto para verdadeiro \"") + fmt.TrueText +
                       W1252("\" não pode conter \"|\", que separa os dois textos no arquivo."));
  for (const TRecordEntry& entry : layout.Records) {
    // Each entry must own a record type here; RecordLine relies on the same.
    const TRegs& r = *entry.Regs;
    const std::string where = "Registro \"" + r.DisplayText() + "\"";
    CheckQuoted(where, "o identificador", r.LineId);
    CheckQuoted(where, "o nome", r.LineName);
    CheckQuoted(where, "o grupo", r.Group);
    for (const TExtraItem& e : r.Extra) CheckExtra(where, e, true, {});
    for (std::size_t i = 0; i < r.Fields.size(); ++i)
      CheckField(where + ", campo " + std::to_string(i + 1), r.Fields[i]);
  }
}

std::string LayoutToBytes(const TLayout& layout) {
  // Comes before any text is built: a layout that fails raises EWriteCheck and gives no partial
  // bytes.
  CheckWritable(layout);
  std::string out = HeaderLine(layout.Format) + "\r\n";
  for (const TRecordEntry& entry : layout.Records) out += RecordLine(*entry.Regs) + "\r\n";
  return out;
}

}  // namespace ravelin
