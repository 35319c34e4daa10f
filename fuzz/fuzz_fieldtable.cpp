// A pasted table of fields. What it reads has sizes above zero and the
// editor's type names, and an error pastes nothing; read back from the grid's
// own copy of them, the fields are the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/fieldtable.h"

namespace {
bool KnownType(const std::string& t) {
  for (const ravelin::TFieldTypeInfo& info : ravelin::kFieldTypes)
    if (t == info.Name) return true;
  return false;
}

// What the grid's copy could not carry as a cell of its own.
bool Copyable(const std::string& s) {
  return s.find_first_of("\t\r\n\"") == std::string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ravelin;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TFieldTableResult r = ParseFieldTable(text);
  if (r.ErrorLine != 0) {
    if (r.ErrorLine < 0 || !r.Fields.empty() || r.Error.empty()) __builtin_trap();
    return 0;
  }
  if (!r.Error.empty()) __builtin_trap();
  bool copyable = !r.Fields.empty();
  for (const TRegFld& f : r.Fields) {
    if (f.Size <= 0 || !KnownType(f.FieldType)) __builtin_trap();
    if (f.Decimals != 0 && (f.FieldType != TypeNumerico() || f.Decimals > f.Size)) __builtin_trap();
    copyable = copyable && Copyable(f.Name) && Copyable(f.Observ);
  }
  if (!copyable) return 0;
  std::string copy;
  int start = 1;
  for (std::size_t i = 0; i < r.Fields.size(); ++i) {
    const TRegFld& f = r.Fields[i];
    copy += std::to_string(i + 1) + "\t" + f.Name + "\t" + f.FieldType + "\t" +
            std::to_string(f.Size) + "\t" + std::to_string(f.Decimals) + "\t" +
            std::to_string(start) + "\t" + std::to_string(start + f.Size - 1) + "\t" + f.Observ +
            "\r\n";
    start += f.Size;
  }
  const TFieldTableResult back = ParseFieldTable(copy);
  if (back.ErrorLine != 0 || back.Fields.size() != r.Fields.size()) __builtin_trap();
  for (std::size_t i = 0; i < r.Fields.size(); ++i) {
    const TRegFld& a = r.Fields[i];
    const TRegFld& b = back.Fields[i];
    if (a.Name != b.Name || a.FieldType != b.FieldType || a.Observ != b.Observ ||
        a.Size != b.Size || a.Decimals != b.Decimals)
      __builtin_trap();
  }
  return 0;
}
