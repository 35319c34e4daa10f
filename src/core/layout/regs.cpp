#include "layout/regs.h"

#include "text/cp1252.h"
#include "text/intconv.h"

namespace ravelin {

const std::string& TypeAlfabetico() {
  static const std::string s = W1252("Alfabético");
  return s;
}
const std::string& TypeNumerico() {
  static const std::string s = W1252("Numérico");
  return s;
}
const std::string& TypeData() {
  static const std::string s = "Data";
  return s;
}
const std::string& TypeLogico() {
  static const std::string s = W1252("Lógico");
  return s;
}
const std::string& TypeFixo() {
  static const std::string s = "Fixo";
  return s;
}

std::string FieldTypeCode(const std::string& fieldType) {
  if (fieldType == TypeLogico()) return "B";
  return fieldType.substr(0, 1);
}

TRegFld TRegFld::CreateFromGrid(const std::vector<std::string>& cells) {
  auto cell = [&cells](std::size_t i) -> std::string {
    return i < cells.size() ? cells[i] : std::string();
  };
  TRegFld f;
  f.Name = cell(1);
  f.FieldType = cell(2);
  f.Size = StrToIntDef(cell(3), 1);
  f.Observ = cell(7);
  f.Decimals = f.FieldType == TypeNumerico() ? StrToIntDef(cell(4), 0) : 0;
  return f;
}

}  // namespace ravelin
