// The layout being edited and its undo history: every change of the
// formatting, the record types or their fields goes through here as one
// undo command, so that undo, redo and "modified" follow every change.
#pragma once

#include <QString>
#include <QUndoStack>
#include <optional>
#include <string>
#include <vector>

#include "layout/regs.h"

namespace ravelin {

// The formatting options, in the order of the " Formatação " boxes.
enum class TFormatItem { DateFormat, DecimalSeparator, TrueText, FalseText, LineTerminator };

// Where a change happened: the record type and the field (0 for the first,
// -1 for none), shown again after its undo or redo.
struct TDocPlace {
  int Record = -1;
  int Field = -1;
  int Count = 1;  // the fields from Field on that the change took
};

bool SameField(const TRegFld& a, const TRegFld& b);
// A field as a new row of the grid starts: "Fixo" of size 1.
TRegFld DefaultField();
// The field's name for the undo texts: its name, or its number when it has none.
std::string FieldLabel(const TRegFld& f, int index);

class TLayoutDocument {
 public:
  TLayoutDocument();

  const TFormatting& Format() const { return layout_.Format; }
  const std::string& FormatText(TFormatItem item) const;
  const std::vector<TRecordEntry>& Records() const { return layout_.Records; }
  const TRegs& Record(int index) const {
    return *layout_.Records[static_cast<std::size_t>(index)].Regs;
  }
  int RecordCount() const { return static_cast<int>(layout_.Records.size()); }
  // A copy of the whole layout, as a save writes it.
  TLayout Copy() const;
  QUndoStack& Stack() { return stack_; }
  const QUndoStack& Stack() const { return stack_; }
  // The place of the change last done, undone or redone.
  TDocPlace LastPlace() const { return last_; }

  // A layout just opened or a new one: no history.
  void Reset(TLayout layout);

  void SetFormatting(TFormatItem item, std::string value);
  void AddRecord(int at, TRegs record);
  void EditRecord(int index, const TRegs& header);  // all but the fields
  void RemoveRecord(int index);
  void DuplicateRecord(int index, TRegs copy);  // the copy goes after index
  void MoveRecord(int from, int to);
  // One cell of one field: typing into the same cell is one command; a
  // value that comes back to the old one is no change. field may be one past
  // the last (the row the grid appended).
  void SetField(int record, int field, int col, TRegFld value);
  // The field's rules (its kept items) changed at once, as one command of
  // its own: a rules text is taken whole, never key by key.
  void SetFieldRules(int record, int field, std::vector<TExtraItem> extra);
  // The record's fields as the grid holds them, where the cells did not say.
  void SetFields(int record, std::vector<TRegFld> fields);
  void InsertFields(int record, int at, std::vector<TRegFld> fields, const QString& text = {});
  // Pasted fields go in at at; into a record whose one field is still the
  // default a new record starts with, they take its place.
  void PasteFields(int record, int at, std::vector<TRegFld> fields, const QString& text);
  // A record keeps one field at least: removing all leaves one as new.
  void RemoveFields(int record, int first, int count, const QString& text = {});
  // Moves count fields from first so that they start at to.
  void MoveFields(int record, int first, int count, int to);

  // For the commands.
  TLayout& Layout() { return layout_; }
  void Touch(TDocPlace place) { last_ = place; }

 private:
  TLayout layout_;
  QUndoStack stack_;
  TDocPlace last_;
};

}  // namespace ravelin
