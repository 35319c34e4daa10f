#include "fieldgrid.h"

#include <QFontMetrics>
#include <algorithm>
#include <any>
#include <utility>

#include "layout/ruleitems.h"
#include "localesettings.h"
#include "text/intconv.h"

namespace ravelin {

QString FieldTypeName(TFieldKind kind) {
  return FromCp1252(FieldTypeInfo(kind).Name);
}

void ConfigureFieldGrid(TPalGrid& g) {
  g.SetColCount(kFieldColumnCount);
  g.SetRowCount(2);
  g.SetFixedCols(0);
  g.SetFixedRows(1);
  g.SetFixedColor(clHighlight);
  g.SetOptions(dgeColSizing | dgeEditing | dgeAutoAppendRows | dgeArrowKeyActive);
  g.SetScrollBars(ssVertical);
  g.RowsEffect().SetActive(true);
  const int widths[kFieldColumnCount] = {35, 147, 64, 64, 49, 47, 51, 110, 190};
  for (int c = 0; c < kFieldColumnCount; ++c) g.SetColWidths(c, widths[c]);
  // The grid has no horizontal scroll bar: the remarks and the rules take
  // the room the other columns leave, so all of them show with their titles.
  g.OnResize = [](TStringGridBase& grid) { FitFieldColumns(grid); };

  g.OnGetEditStyle = [](TPalGrid&, int col, int, TEditStyle& s, bool&) {
    if (col == fcType)
      s = esList;
    else if (col == fcRules)
      s = esButton;  // the button opens the dialog that builds the rules
  };
  g.OnGetListItems = [](TPalGrid& grid, TStrings& items) {
    items.Clear();
    if (grid.Col() == fcType)
      for (const TFieldTypeInfo& t : kFieldTypes) items.Add(FromCp1252(t.Name));
  };
  g.OnGetDrawStyle = [](TPalGrid&, int col, int, TDrawStyle& s) {
    if (col == fcId || (col >= fcSize && col <= fcEnd))
      s = dsRight;
    else if (col == fcName || col == fcType)
      s = dsLeft;
  };
  // Nine digits always make a whole number a size can be: a longer one
  // would reach the file as the default size, 1. A longer size the file
  // already had is not cut when its cell is edited.
  g.OnGetEditLimit = [](TPalGrid& grid, int& limit) {
    if (grid.Col() == fcSize || grid.Col() == fcDecimals)
      limit = std::max(9, static_cast<int>(grid.Cells(grid.Col(), grid.Row()).size()));
  };
  g.OnCanEditCell = [](TPalGrid& grid, int col, int row, bool& can) {
    if (col == fcId || col == fcStart || col == fcEnd)
      can = false;
    else if (col == fcDecimals)
      can = grid.Cells(fcType, row) == FieldTypeName(TFieldKind::Numerico);
    else
      can = true;
  };
  // Down from the last filled row appends one with the size preset.
  g.OnKeyDown = [](TStringGridBase& grid, int& key, TShiftState) {
    const int last = grid.RowCount() - 1;
    if (key == vk::Down && grid.Row() == last - 1 && grid.Cells(fcName, last).isEmpty())
      grid.SetCells(fcSize, last, QStringLiteral("1"));
  };
}

void FitFieldColumns(TStringGridBase& g) {
  // A title is centred in its cell, inside the cell's frame lines.
  constexpr int kTitleMargin = 12;
  const QFontMetrics fm(g.font());
  const int last = g.ColCount() - 1;
  int used = 0;
  for (int c = 0; c < last; ++c) {
    const int need = fm.horizontalAdvance(g.Cells(c, 0)) + kTitleMargin;
    if (g.ColWidths(c) < need) g.SetColWidths(c, need);
    // The remarks and the rules share the room the fixed columns leave: two
    // parts of five for the remarks, the rest for the longer rules.
    if (c == fcRemarks && last == fcRules) {
      const int room = g.viewport()->width() - used - 2 * g.GridLineWidth();
      g.SetColWidths(c, std::max(need, room * 2 / 5));
    }
    used += g.ColWidths(c) + g.GridLineWidth();
  }
  // The last column's own grid line counts too: one pixel more and a click
  // in it scrolls the grid sideways, with no scroll bar to come back.
  const int need = fm.horizontalAdvance(g.Cells(last, 0)) + kTitleMargin;
  g.SetColWidths(last, std::max(need, g.viewport()->width() - used - g.GridLineWidth()));
}

void SetFieldGridTitles(TPalGrid& grid) {
  const char* titles[kFieldColumnCount] = {"Id",  "Nome", "Tipo",        "Tam",   "Dec",
                                           "Ini", "Fim",  "Observações", "Regras"};
  for (int c = 0; c < kFieldColumnCount; ++c) grid.SetCells(c, 0, QString::fromUtf8(titles[c]));
  FitFieldColumns(grid);
}

void FilterFieldKey(int col, char16_t& key) {
  if (col == fcSize || col == fcDecimals) {
    if (!((key >= '0' && key <= '9') || key == 8)) key = 0;
  } else if (col == fcType) {
    // Matched in upper case, so a lower-case letter passes too, and key keeps the case typed.
    const QChar up = QChar(key).toUpper();
    bool typed = key == 8;
    for (const TFieldTypeInfo& t : kFieldTypes) typed = typed || up == QLatin1Char(t.Letter);
    if (!typed) key = 0;
  }
}

QString FieldTypeForTypedText(const QString& value) {
  if (value.isEmpty()) return QString();
  const QChar first = value.at(0).toUpper();
  for (const TFieldTypeInfo& t : kFieldTypes)
    if (first == QLatin1Char(t.Letter)) return FromCp1252(t.Name);
  return QString();
}

std::vector<TExtraItem> FieldRowExtra(const TPalGrid& grid, int row) {
  if (const auto* extra = std::any_cast<std::vector<TExtraItem>>(&grid.RowObject(row)))
    return *extra;
  return {};
}

void ShowFieldRows(TPalGrid& g, const std::vector<TRegFld>& fields) {
  g.BeginUpdate();
  for (int r = 1; r < g.RowCount(); ++r) {
    for (int c = 0; c < kFieldColumnCount; ++c) g.SetCells(c, r, QString());
    g.SetRowObject(r, {});
  }
  g.SetRowCount(fields.empty() ? 2 : static_cast<int>(fields.size()) + 1);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TRegFld& f = fields[i];
    const int r = static_cast<int>(i) + 1;
    g.SetCells(fcName, r, FromCp1252(f.Name));
    g.SetCells(fcType, r, FromCp1252(f.FieldType));
    g.SetCells(fcSize, r, QString::number(f.Size));
    g.SetCells(fcDecimals, r,
               f.FieldType == TypeNumerico() ? QString::number(f.Decimals) : QString());
    g.SetCells(fcRemarks, r, FromCp1252(f.Observ));
    g.SetCells(fcRules, r, FromCp1252(RulesText(f.Extra)));
    if (!f.Extra.empty()) g.SetRowObject(r, f.Extra);
  }
  g.EndUpdate();
  // What the cells held before is another record's, or the same one's before
  // it was written back: Escape must not bring it back.
  g.RestartTracking();
  g.SetRowAnchor(g.Row());  // rows picked in another record are not these
}

std::optional<int> NumberFieldRows(TPalGrid& g) {
  auto num = [](const QString& s) { return StrToInt(ToCp1252(s)); };
  std::optional<int> end;
  for (int r = 1; r < g.RowCount(); ++r) {
    g.SetCells(fcId, r, QString::number(r));
    if (g.Cells(fcType, r).isEmpty()) g.SetCells(fcType, r, FieldTypeName(TFieldKind::Fixo));
    if (g.Cells(fcSize, r).isEmpty()) g.SetCells(fcSize, r, QStringLiteral("1"));
    // Each start needs the end written on the previous pass, so rows go top down: sizes 3 and 5
    // give 1 to 3, then 4 to 8.
    g.SetCells(fcStart, r,
               r == 1 ? QStringLiteral("1") : QString::number(num(g.Cells(fcEnd, r - 1)) + 1));
    g.SetCells(fcEnd, r, QString::number(num(g.Cells(fcStart, r)) + num(g.Cells(fcSize, r)) - 1));
    end = num(g.Cells(fcEnd, r));
  }
  return end;
}

void InsertFieldRow(TPalGrid& g, int row) {
  g.InsertRow(row);
  g.SetCells(fcSize, row, QStringLiteral("1"));
  g.SetCells(fcType, row, FieldTypeName(TFieldKind::Fixo));
  g.RestartTracking();
}

void DeleteFieldRow(TPalGrid& g, int row) {
  g.RemoveRow(row);
}

void SwapFieldRows(TPalGrid& g, int a, int b) {
  if (a == b) return;
  if (a > b) std::swap(a, b);
  g.MoveRow(a, b);
  if (b - a > 1) g.MoveRow(b - 1, a);
}

}  // namespace ravelin
