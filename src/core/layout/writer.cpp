/*
 * Turns a layout into the text of a layout file: a header line with the formatting options, then
 * one line per record type with its fields strung behind it. LayoutToBytes has CheckWritable go
 * over the whole layout before it builds any text, and the first value that fails ends the save
 * with EWriteCheck. The functions that build the lines neither check nor escape, so code that
 * calls them directly has to run the check first. CheckField and FieldToText split the fields by
 * the same conditions and must be changed together.
 */
#include "layout/writer.h"

#include "cmdparse/cmdlistparser.h"
#include "cmdparse/scanner.h"
#include "text/cp1252.h"

namespace ravelin {
namespace {

// Nothing is escaped: a quote inside s would end the value early, which is why CheckQuoted refuses
// it beforehand.
std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Whether the text reads back as one bare value: an identifier or a number.
bool IsBareToken(const std::string& text) {
  TScanner scanner;
  ConfigureLayoutScanner(scanner);
  try {
    // A text the scanner rejects with an exception counts as not bare; the caller then reports it
    // in its own words.
    scanner.Scan(text);
  } catch (const std::exception&) {
    return false;
  }
  if (scanner.TokenCount() != 1) return false;
  const TToken& t = *scanner.Token(0);
  // One token is not enough: it must also start at 0 and span the whole text, so characters that
  // yield no token of their own are refused too.
  if (t.Start != 0 || t.Len != text.size()) return false;
  return t.Kind == tkIdentifier || t.Kind == tkInteger || t.Kind == tkFloat ||
         t.Kind == tkHexNumber;
}

// Control bytes shown by number, so the message can be read (and is not cut at a 0).
std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: an accented letter such as 0xE9 would be negative and
    // pass for a control byte. "A", CR, "B" comes out as A<13>B.
    if (static_cast<unsigned char>(c) < 32)
      out += "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
    else
      out += c;
  }
  return out;
}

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
    // Stops at the first forbidden byte, so the message names one cause even when the text holds
    // several.
    if (what) break;
  }
  if (what)
    Fail(where, label + " \"" + Visible(text) + W1252("\" contém ") + what +
                    W1252(", que o arquivo de layout não comporta."));
}

void CheckField(const std::string& where, const TRegFld& f) {
  if (f.FieldType == TypeFixo()) {
    // A fixed text starting with "#" is written without quotes, so it has to scan as one token.
    // The search from position 1 also refuses a second "#", as in #32#33.
    if (!f.Name.empty() && f.Name[0] == '#') {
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
    // The code is tested, not the display name, because only the code is written: "Numérico" has
    // an accent but goes out as N. A type outside the table is judged by its first character.
    if (!IsBareToken(FieldTypeCode(f.FieldType)))
      Fail(where,
           "o tipo \"" + f.FieldType + W1252("\" não pode ser gravado no arquivo de layout."));
  }
  // Remarks are written in quotes for both kinds of field, hence the check outside the branches.
  CheckQuoted(where, W1252("a observação"), f.Observ);
}

}  // namespace

std::string FieldToText(const TRegFld& f) {
  if (f.FieldType == TypeFixo()) {
    // An empty fixed text takes the quoted form and is written as TEXT="".
    std::string text = !f.Name.empty() && f.Name[0] == '#' ? f.Name : Quoted(f.Name);
    return "TEXT=" + text + ";SIZE=" + std::to_string(f.Size) + ";OBSERV=" + Quoted(f.Observ);
  }
  std::string size = std::to_string(f.Size);
  // Only numeric fields carry decimals: size 10 with 2 decimals gives SIZE=10.2, and with none
  // SIZE=10.0. For other types the value of Decimals is not saved.
  if (f.FieldType == TypeNumerico()) size += "." + std::to_string(f.Decimals);
  return "FIELD=" + f.Name + ";SIZE=" + size + ";FORMAT=" + FieldTypeCode(f.FieldType) +
         ";OBSERV=" + Quoted(f.Observ);
}

std::string HeaderLine(const TFormatting& fmt) {
  return "DATEFORMAT=" + Quoted(fmt.DateFormat) +
         ",DECIMALSEPARATOR=" + Quoted(fmt.DecimalSeparator) +
         ",BOOLFORMAT=" + Quoted(fmt.TrueText + "|" + fmt.FalseText) +
         ",LINETERMINATOR=" + Quoted(fmt.LineTerminator);
}

std::string RecordLine(const TRegs& r) {
  std::string line = "LINEID=" + Quoted(r.LineId) + ",LINENAME=" + Quoted(r.LineName) +
                     ",POSITION=" + std::to_string(r.Position) +
                     ",CLASS=" + std::to_string(r.LineClass) + ",GROUP=" + Quoted(r.Group) +
                     ",LINESIZE=" + std::to_string(r.LineSize) + ",";
  // The text before the fields already ends in a comma, so only later fields put one in front. A
  // record type without fields leaves its line ending in that comma.
  for (std::size_t i = 0; i < r.Fields.size(); ++i) {
    if (i > 0) line += ",";
    line += FieldToText(r.Fields[i]);
  }
  return line;
}

void CheckWritable(const TLayout& layout) {
  const std::string fmtWhere = W1252("Formatação");
  const TFormatting& fmt = layout.Format;
  CheckQuoted(fmtWhere, "o formato de data", fmt.DateFormat);
  CheckQuoted(fmtWhere, "o separador decimal", fmt.DecimalSeparator);
  CheckQuoted(fmtWhere, "o texto para verdadeiro", fmt.TrueText);
  CheckQuoted(fmtWhere, "o texto para falso", fmt.FalseText);
  CheckQuoted(fmtWhere, "o terminador de linha", fmt.LineTerminator);
  // Only the true text is tested. It comes first in the joined value, so the first "|" is then the
  // separator even if the false text holds another, as in T|F|X.
  if (fmt.TrueText.find('|') != std::string::npos)
    Fail(fmtWhere, W1252("o texto para verdadeiro \"") + fmt.TrueText +
                       W1252("\" não pode conter \"|\", que separa os dois textos no arquivo."));
  for (const TRecordEntry& entry : layout.Records) {
    // Each entry must own a record type here; a null Regs would be dereferenced.
    const TRegs& r = *entry.Regs;
    const std::string where = "Registro \"" + r.DisplayText() + "\"";
    CheckQuoted(where, "o identificador", r.LineId);
    CheckQuoted(where, "o nome", r.LineName);
    CheckQuoted(where, "o grupo", r.Group);
    for (std::size_t i = 0; i < r.Fields.size(); ++i)
      CheckField(where + ", campo " + std::to_string(i + 1), r.Fields[i]);
  }
}

std::string LayoutToBytes(const TLayout& layout) {
  CheckWritable(layout);
  // Lines of the layout file end in CR LF whatever LineTerminator says; that option is only stored
  // as a text.
  std::string out = HeaderLine(layout.Format) + "\r\n";
  for (const TRecordEntry& entry : layout.Records) out += RecordLine(*entry.Regs) + "\r\n";
  return out;
}

}  // namespace ravelin
