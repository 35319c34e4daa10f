/*
 * Translates field types between their display names and the FORMAT codes of a layout file, and
 * turns a row of grid texts into a field. Both translations search kFieldTypes, and the Type...()
 * functions hand out strings built from the same table.
 */
#include "layout/regs.h"

#include <array>
#include <iterator>

#include "text/intconv.h"

namespace ravelin {

namespace {
// The table's names as strings, so the Type...() functions can return references.
const std::string& NameOf(TFieldKind kind) {
  // Built on the first call and kept until the program ends, so the references handed out stay
  // valid. The enum's value is the index, so TFieldKind and kFieldTypes must keep the same order.
  static const auto names = [] {
    std::array<std::string, std::size(kFieldTypes)> a;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kFieldTypes[i].Name;
    return a;
  }();
  return names[static_cast<std::size_t>(kind)];
}
}  // namespace

const std::string& TypeAlfabetico() {
  return NameOf(TFieldKind::Alfabetico);
}
const std::string& TypeNumerico() {
  return NameOf(TFieldKind::Numerico);
}
const std::string& TypeData() {
  return NameOf(TFieldKind::Data);
}
const std::string& TypeLogico() {
  return NameOf(TFieldKind::Logico);
}
const std::string& TypeFixo() {
  return NameOf(TFieldKind::Fixo);
}

std::string FieldTypeCode(const std::string& fieldType) {
  for (const TFieldTypeInfo& t : kFieldTypes)
    if (t.Name == fieldType && !t.FileCode.empty()) return std::string(t.FileCode);
  return fieldType.substr(0, 1);
}

std::string FieldTypeFromCode(const std::string& code) {
  // The empty code of "Fixo" is skipped, so an empty code comes back empty.
  for (const TFieldTypeInfo& t : kFieldTypes)
    if (!t.FileCode.empty() && t.FileCode == code) return std::string(t.Name);
  return code;
}

TRegFld TRegFld::CreateFromGrid(const std::vector<std::string>& cells) {
  auto cell = [&cells](std::size_t i) -> std::string {
    return i < cells.size() ? cells[i] : std::string();
  };
  TRegFld f;
  f.Name = cell(fcName);
  f.FieldType = cell(fcType);
  f.Size = StrToIntDef(cell(fcSize), 1);
  f.Observ = cell(fcRemarks);
  f.Decimals = f.FieldType == TypeNumerico() ? StrToIntDef(cell(fcDecimals), 0) : 0;
  return f;
}

}  // namespace ravelin
