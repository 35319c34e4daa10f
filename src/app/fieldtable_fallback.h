// Field rows pasted as text, read in the field grid's own columns (Id,
// Nome, Tipo, Tam, Dec, Ini, Fim, Observações, tab-separated): what the
// editor's own copy gives and a spreadsheet gives back. A stand-in, of the
// same signature, for the core's reader of bank manuals' tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/regs.h"
#include "text/intconv.h"

namespace ravelin {

struct TFieldTableResult {
  std::vector<TRegFld> Fields;
  int ErrorLine = 0;  // 1-based; 0 when every line was read
  std::string Error;
};

inline TFieldTableResult ParseFieldTable(std::string_view cp1252Text) {
  TFieldTableResult result;
  int lineNo = 0;
  std::size_t at = 0;
  while (at < cp1252Text.size()) {
    std::size_t end = cp1252Text.find('\n', at);
    if (end == std::string_view::npos) end = cp1252Text.size();
    std::string_view line = cp1252Text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      cells.emplace_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    cells.resize(kFieldColumnCount);
    std::string type = cells[fcType];
    if (type.size() == 1) {
      for (const TFieldTypeInfo& t : kFieldTypes)
        if (type[0] == t.Letter || type[0] == t.Letter + ('a' - 'A')) type = std::string(t.Name);
    }
    bool known = false;
    for (const TFieldTypeInfo& t : kFieldTypes) known = known || type == t.Name;
    const std::optional<std::int32_t> size = TryStrToInt(cells[fcSize]);
    if (!known) {
      result.Error = "tipo \"" + cells[fcType] + "\" desconhecido";
    } else if (!size || *size < 0) {
      result.Error = "tamanho \"" + cells[fcSize] + "\" inv\xE1lido";
    }
    if (!result.Error.empty()) {
      result.ErrorLine = lineNo;
      result.Fields.clear();
      return result;
    }
    cells[fcType] = type;
    result.Fields.push_back(TRegFld::CreateFromGrid(cells));
  }
  return result;
}

}  // namespace ravelin
