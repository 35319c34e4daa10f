/*
 * Turns a Problem into Portuguese text: the file path converted to Windows-1252, the known parts
 * joined by commas, then the message. A failure inside a field with a known place takes a two-line
 * form instead.
 */
#include "text/problem.h"

#include "text/cp1252.h"

namespace ravelin {

const char* SeverityName(Severity s) {
  switch (s) {
    case Severity::Aviso:
      return "aviso";
    case Severity::Info:
      return "info";
    default:
      return "erro";
  }
}

std::string Problem::Format() const {
  std::string out = W1252(File);
  if (InField && Line > 0 && Column > 0) {
    // The decoder's words stay first: scripts look for them.
    return (out.empty() ? "" : out + ": ") + "Erro na linha " + std::to_string(Line) +
           ", coluna " + std::to_string(Column) + ":\r\n" +
           (Field.empty() ? "" : "campo " + Field + ": ") + Message;
  }
  auto part = [&out](const std::string& text) { out += (out.empty() ? "" : ", ") + text; };
  if (Line > 0) part("linha " + std::to_string(Line));
  if (!Record.empty()) part("registro \"" + Record + "\"");
  if (Column > 0 && ColumnEnd > Column)
    part("colunas " + std::to_string(Column) + "-" + std::to_string(ColumnEnd));
  else if (Column > 0)
    part("coluna " + std::to_string(Column));
  if (FieldIndex >= 0)
    part("campo " + std::to_string(FieldIndex + 1) + (Field.empty() ? "" : " " + Field));
  else if (!Field.empty())
    part("campo " + Field);
  if (!out.empty()) out += ": ";
  return out + Message;
}

}  // namespace ravelin
