// The field grid's fixed shape: its columns, what each accepts and how it
// shows; the window adds the handlers that touch the layout.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "layout/regs.h"
#include "palgrid.h"

namespace ravelin {

// A field type's display name as the grid shows it.
QString FieldTypeName(TFieldKind kind);

// Columns, widths, options, titles, pick list, alignment and which cells
// can be edited.
void ConfigureFieldGrid(TPalGrid& grid);
void SetFieldGridTitles(TPalGrid& grid);
// Each column at least as wide as its title; the remarks take two fifths of
// the room the fixed columns leave, the last (the rules) the rest (the grid
// runs this on every resize).
void FitFieldColumns(TStringGridBase& grid);

// Drops (sets to 0) a typed character the column does not take: digits in
// the sizes, a type's letter in the type.
void FilterFieldKey(int col, char16_t& key);

// The type whose letter starts value, or an empty text.
QString FieldTypeForTypedText(const QString& value);

// Shows the fields, one row each, below the titles.
void ShowFieldRows(TPalGrid& grid, const std::vector<TRegFld>& fields);

// The items of the field at row that the grid has no column for (a bank
// rule, a key of a newer version); they stay with their row when rows are
// inserted, deleted or moved. Empty for a row the user added.
std::vector<TExtraItem> FieldRowExtra(const TPalGrid& grid, int row);

// Numbers the rows and fills in their defaults (type "Fixo", size 1) and
// their start and end columns; the end of the last row, none without rows.
std::optional<int> NumberFieldRows(TPalGrid& grid);

// A row of defaults ("Fixo", size 1) inserted at row.
void InsertFieldRow(TPalGrid& grid, int row);
// Removes the row, keeping one empty row at least.
void DeleteFieldRow(TPalGrid& grid, int row);
void SwapFieldRows(TPalGrid& grid, int a, int b);

}  // namespace ravelin
