/*
 * Carries out edits of a layout as undo commands that know the state before and after. A public
 * method checks its input, works out the new state and the text for the menu, and pushes a
 * command; QUndoStack::push calls redo() at once, and that is what changes the layout. Each redo
 * or undo ends in Touch(), which records the place to show. Commands find their target by index,
 * so they are right only when run in the stack's order; a change made to the records past the
 * stack would shift what they point at.
 */
#include "layoutdocument.h"

#include <algorithm>
#include <utility>

#include "localesettings.h"

namespace ravelin {

namespace {

// Order counts: the same items in another order are a difference. Giving both ends to std::equal
// makes lists of unequal length compare as different, without reading past the shorter one.
bool SameExtra(const std::vector<TExtraItem>& a, const std::vector<TExtraItem>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.Key == y.Key && x.Value == y.Value && x.Place == y.Place;
  });
}

bool SameFields(const std::vector<TRegFld>& a, const std::vector<TRegFld>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameField);
}

QString RecordLabel(const TRegs& r) {
  return FromCp1252(r.LineName.empty() ? r.LineId : r.LineName);
}

// Indexed by the value of TFormatItem, so the entries must keep the order of that enum, and a new
// item needs a name here.
const char* const kFormatNames[] = {"o formato da data", "o separador decimal",
                                    "o texto de verdadeiro", "o texto de falso",
                                    "o fim de registro"};

// Returns the member itself, so callers can write through it. LineTerminator leaves the switch and
// is returned at the end, which gives every path a result.
std::string& FormatSlot(TFormatting& f, TFormatItem item) {
  switch (item) {
    case TFormatItem::DateFormat:
      return f.DateFormat;
    case TFormatItem::DecimalSeparator:
      return f.DecimalSeparator;
    case TFormatItem::TrueText:
      return f.TrueText;
    case TFormatItem::FalseText:
      return f.FalseText;
    case TFormatItem::LineTerminator:
      break;
  }
  return f.LineTerminator;
}

// Ids for merging: typing in one box, or in one cell, is one step.
constexpr int kFormatId = 1000;
// The formatting ids run from 1000 to 1004, one for each TFormatItem, so they do not meet this
// one.
constexpr int kFieldId = 2000;

class TFormatCommand : public QUndoCommand {
 public:
  TFormatCommand(TLayoutDocument& doc, TFormatItem item, std::string value)
      : doc_(doc), item_(item), after_(std::move(value)) {
    // Has to be read here, in the constructor: once the command is pushed, redo() has already
    // replaced the old text.
    before_ = doc.FormatText(item);
    setText(
        QStringLiteral("alterar %1").arg(QString::fromUtf8(kFormatNames[static_cast<int>(item)])));
  }
  int id() const override { return kFormatId + static_cast<int>(item_); }
  bool mergeWith(const QUndoCommand* other) override {
    // QUndoStack offers only commands with the same id, so other is a TFormatCommand for the same
    // item. before_ stays as it was and only the newest text is taken, so one undo goes back to
    // the start of the typing.
    after_ = static_cast<const TFormatCommand*>(other)->after_;
    // Going from "," to ";" and back to "," leaves nothing to undo; the stack drops a command
    // marked obsolete.
    setObsolete(after_ == before_);
    return true;
  }
  void redo() override { Put(after_); }
  void undo() override { Put(before_); }

 private:
  void Put(const std::string& v) {
    FormatSlot(doc_.Layout().Format, item_) = v;
    doc_.Touch({});
  }
  TLayoutDocument& doc_;
  TFormatItem item_;
  std::string before_, after_;
};

// A record type taken out, put in or changed at one place of the list.
class TRecordCommand : public QUndoCommand {
 public:
  TRecordCommand(TLayoutDocument& doc, int index, std::optional<TRegs> before,
                 std::optional<TRegs> after, const QString& text)
      : doc_(doc), index_(index), before_(std::move(before)), after_(std::move(after)) {
    setText(text);
  }
  void redo() override { Put(before_, after_); }
  void undo() override { Put(after_, before_); }

 private:
  // Turns the record from one state into another, where an empty optional means that it is not in
  // the list. Both present is an edit, only from a removal, only to an insertion. Undo swaps the
  // two arguments, so undoing a removal inserts the record again at the same index.
  void Put(const std::optional<TRegs>& from, const std::optional<TRegs>& to) {
    auto& recs = doc_.Layout().Records;
    const auto at = recs.begin() + index_;
    if (from && to) {
      *at->Regs = *to;
      // The entry's text is derived from the record, so it has to be renewed with it.
      at->Text = to->DisplayText();
    } else if (from) {
      recs.erase(at);
    } else if (to) {
      recs.insert(at, TRecordEntry{to->DisplayText(), std::make_unique<TRegs>(*to)});
    }
    const int count = static_cast<int>(recs.size());
    // After a removal the record that moved up is shown, or the new last one: taking out index 2
    // of three records gives min(2, 1) = 1. An emptied list gives -1, for no record.
    doc_.Touch({to ? index_ : std::min(index_, count - 1), to ? 0 : -1});
  }
  TLayoutDocument& doc_;
  int index_;
  std::optional<TRegs> before_, after_;
};

// A record type's fields before and after; a cell's typing merges by its
// field and column.
class TFieldsCommand : public QUndoCommand {
 public:
  // field: where the change shows once done; undoField once undone.
  // count, undoCount: the fields from there that the change took.
  TFieldsCommand(TLayoutDocument& doc, int record, std::vector<TRegFld> after, int field,
                 int mergeCol, const QString& text, int undoField = -1, int count = 1,
                 int undoCount = 1)
      : doc_(doc),
        record_(record),
        field_(field),
        undoField_(undoField < 0 ? field : undoField),
        col_(mergeCol),
        count_(count),
        undoCount_(undoCount),
        before_(doc.Record(record).Fields),
        after_(std::move(after)) {
    setText(text);
  }
  // A command with id -1 is never offered for merging, so changes without a column stay steps of
  // their own.
  int id() const override { return col_ < 0 ? -1 : kFieldId; }
  bool mergeWith(const QUndoCommand* other) override {
    const auto* o = static_cast<const TFieldsCommand*>(other);
    // All cells share one id, so the check for the same cell is made here. Returning false leaves
    // the two commands as separate steps.
    if (o->record_ != record_ || o->field_ != field_ || o->col_ != col_) return false;
    after_ = o->after_;
    setText(o->text());  // the name as it now reads
    setObsolete(SameFields(after_, before_));
    return true;
  }
  void redo() override { Put(after_, field_, count_); }
  void undo() override { Put(before_, undoField_, undoCount_); }
  bool Changes() const { return !SameFields(after_, before_); }

 private:
  // Replaces the whole field list and then fits the place to its new length. If fields 3 and 4 of
  // five are removed, three remain, so redo shows field 2 with a count of 1; undo brings back five
  // and shows field 3 with a count of 2.
  void Put(const std::vector<TRegFld>& fields, int place, int count) {
    doc_.Layout().Records[static_cast<std::size_t>(record_)].Regs->Fields = fields;
    const int n = static_cast<int>(fields.size());
    place = std::min(place, n - 1);
    doc_.Touch({record_, place, std::clamp(count, 1, std::max(1, n - place))});
  }
  TLayoutDocument& doc_;
  int record_, field_, undoField_, col_, count_, undoCount_;
  std::vector<TRegFld> before_, after_;
};

// A record type taken from one place of the list to another.
class TMoveRecordCommand : public QUndoCommand {
 public:
  TMoveRecordCommand(TLayoutDocument& doc, int from, int to, const QString& text)
      : doc_(doc), from_(from), to_(to) {
    setText(text);
  }
  void redo() override { Move(from_, to_); }
  void undo() override { Move(to_, from_); }

 private:
  // to is the index in the list after the record has been taken out. Moving A from 0 to 2 in A B C
  // D gives B C A D, and Move(2, 0) restores the first order, so undo only swaps the indexes.
  void Move(int from, int to) {
    auto& recs = doc_.Layout().Records;
    // The entry is moved out before the erase, which would otherwise destroy the record it owns.
    TRecordEntry entry = std::move(recs[static_cast<std::size_t>(from)]);
    recs.erase(recs.begin() + from);
    recs.insert(recs.begin() + to, std::move(entry));
    doc_.Touch({to, -1});
  }
  TLayoutDocument& doc_;
  int from_, to_;
};

}  // namespace

bool SameField(const TRegFld& a, const TRegFld& b) {
  return a.Name == b.Name && a.FieldType == b.FieldType && a.Observ == b.Observ &&
         a.Size == b.Size && a.Decimals == b.Decimals && SameExtra(a.Extra, b.Extra);
}

TRegFld DefaultField() {
  return TRegFld(std::string(), TypeFixo(), std::string(), 1, 0);
}

// index counts from 0 and the shown number from 1: a nameless field at index 2 is called "3".
std::string FieldLabel(const TRegFld& f, int index) {
  return f.Name.empty() ? std::to_string(index + 1) : f.Name;
}

TLayoutDocument::TLayoutDocument() = default;

const std::string& TLayoutDocument::FormatText(TFormatItem item) const {
  // The cast lets FormatSlot serve reading as well as writing; the result is const again, so
  // nothing is changed through it.
  return FormatSlot(const_cast<TFormatting&>(layout_.Format), item);
}

// Entries own their record through a unique_ptr, so each record is cloned by hand and the copy
// shares nothing with the document. A member added to TLayout or TRecordEntry must be copied here
// too.
TLayout TLayoutDocument::Copy() const {
  TLayout l;
  l.Format = layout_.Format;
  for (const auto& r : layout_.Records)
    l.Records.push_back({r.Text, std::make_unique<TRegs>(*r.Regs)});
  return l;
}

void TLayoutDocument::Reset(TLayout layout) {
  // The old commands hold indexes and fields of the previous layout, and undoing one on the new
  // layout would damage it.
  stack_.clear();
  layout_ = std::move(layout);
  last_ = {};
}

void TLayoutDocument::SetFormatting(TFormatItem item, std::string value) {
  // Without this check, setting the text already there would add a step that does nothing.
  if (value == FormatText(item)) return;
  stack_.push(new TFormatCommand(*this, item, std::move(value)));
}

void TLayoutDocument::AddRecord(int at, TRegs record) {
  // A new record type starts with one field, as the grid shows it.
  if (record.Fields.empty()) record.Fields.push_back(DefaultField());
  // The text is built in a statement of its own because the next one moves record away, and the
  // order in which a call's arguments are evaluated is not fixed.
  const QString text = QStringLiteral("incluir o registro %1").arg(RecordLabel(record));
  stack_.push(new TRecordCommand(*this, at, std::nullopt, std::move(record), text));
}

void TLayoutDocument::EditRecord(int index, const TRegs& header) {
  const TRegs& old = Record(index);
  // Starting from a copy of the old record keeps its fields, and whatever header holds in Fields
  // is ignored.
  TRegs changed = old;
  changed.LineName = header.LineName;
  changed.LineId = header.LineId;
  changed.Group = header.Group;
  changed.Position = header.Position;
  changed.LineSize = header.LineSize;
  changed.LineClass = header.LineClass;
  if (changed.LineName == old.LineName && changed.LineId == old.LineId &&
      changed.Group == old.Group && changed.Position == old.Position &&
      changed.LineSize == old.LineSize && changed.LineClass == old.LineClass)
    return;
  const QString text = QStringLiteral("alterar o registro %1").arg(RecordLabel(changed));
  stack_.push(new TRecordCommand(*this, index, old, std::move(changed), text));
}

void TLayoutDocument::RemoveRecord(int index) {
  // A reference into the list, whose record is destroyed when the push runs redo(). The command
  // has taken its own copy by then, and the text is made beforehand.
  const TRegs& old = Record(index);
  const QString text = QStringLiteral("excluir o registro %1").arg(RecordLabel(old));
  stack_.push(new TRecordCommand(*this, index, old, std::nullopt, text));
}

void TLayoutDocument::DuplicateRecord(int index, TRegs copy) {
  // The text names the record that was copied, not the copy.
  const QString text = QStringLiteral("duplicar o registro %1").arg(RecordLabel(Record(index)));
  stack_.push(new TRecordCommand(*this, index + 1, std::nullopt, std::move(copy), text));
}

void TLayoutDocument::MoveRecord(int from, int to) {
  // to is a final index, so the last valid value is RecordCount() - 1.
  if (from == to || from < 0 || to < 0 || from >= RecordCount() || to >= RecordCount()) return;
  const QString text = QStringLiteral("mover o registro %1").arg(RecordLabel(Record(from)));
  stack_.push(new TMoveRecordCommand(*this, from, to, text));
}

void TLayoutDocument::SetField(int record, int field, int col, TRegFld value) {
  std::vector<TRegFld> fields = Record(record).Fields;
  const auto at = static_cast<std::size_t>(field);
  // A field index past the end appends one field, whatever the distance; the text below therefore
  // looks up the last field instead of reading beyond the list.
  if (at < fields.size())
    fields[at] = std::move(value);
  else
    fields.push_back(std::move(value));
  const QString text =
      QStringLiteral("alterar o campo %1")
          .arg(FromCp1252(FieldLabel(fields[std::min(at, fields.size() - 1)], field)));
  auto cmd = std::make_unique<TFieldsCommand>(*this, record, std::move(fields), field, col, text);
  // The same text again is no step (a typed step that comes back to its old
  // text drops out by merging).
  if (!cmd->Changes()) return;
  // The stack owns the command from here on and may delete it after merging it into the one
  // before, so it must not be used again. On the early return above, the unique_ptr frees it.
  stack_.push(cmd.release());
}

void TLayoutDocument::SetFieldRules(int record, int field, std::vector<TExtraItem> extra) {
  std::vector<TRegFld> fields = Record(record).Fields;
  const auto at = static_cast<std::size_t>(field);
  // The -1 passed as column below keeps a rules change from merging with typing in a cell.
  if (field < 0 || at >= fields.size() || SameExtra(fields[at].Extra, extra)) return;
  fields[at].Extra = std::move(extra);
  const QString text = QStringLiteral("alterar as regras do campo %1")
                           .arg(FromCp1252(FieldLabel(fields[at], field)));
  stack_.push(new TFieldsCommand(*this, record, std::move(fields), field, -1, text));
}

void TLayoutDocument::SetFields(int record, std::vector<TRegFld> fields) {
  if (SameFields(fields, Record(record).Fields)) return;
  const QString text =
      QStringLiteral("editar os campos do registro %1").arg(RecordLabel(Record(record)));
  stack_.push(new TFieldsCommand(*this, record, std::move(fields), 0, -1, text));
}

void TLayoutDocument::InsertFields(int record, int at, std::vector<TRegFld> fields,
                                   const QString& given) {
  if (fields.empty()) return;
  std::vector<TRegFld> all = Record(record).Fields;
  // A position outside the list is moved to the nearest end instead of being refused.
  at = std::clamp(at, 0, static_cast<int>(all.size()));
  QString text = given;
  if (text.isEmpty())
    text = fields.size() == 1 ? QStringLiteral("inserir um campo")
                              : QStringLiteral("inserir %1 campos").arg(fields.size());
  const int count = static_cast<int>(fields.size());
  all.insert(all.begin() + at, fields.begin(), fields.end());
  // The -1 makes undo show the same place as redo. Two fields inserted at 1 are shown as field 1
  // with a count of 2, and after undo as field 1 with a count of 1.
  stack_.push(new TFieldsCommand(*this, record, std::move(all), at, -1, text, -1, count));
}

void TLayoutDocument::PasteFields(int record, int at, std::vector<TRegFld> fields,
                                  const QString& text) {
  const std::vector<TRegFld>& now = Record(record).Fields;
  // The row a new record shows is no field of the user's yet: a paste into
  // it would leave a stray "Fixo" of size 1 beside the pasted ones.
  if (fields.empty() || now.size() != 1 || !SameField(now.front(), DefaultField())) {
    // An empty paste comes here too, and InsertFields returns without a step.
    InsertFields(record, at, std::move(fields), text);
    return;
  }
  // Counted before fields is moved into the command.
  const int count = static_cast<int>(fields.size());
  stack_.push(new TFieldsCommand(*this, record, std::move(fields), 0, -1, text, 0, count));
}

void TLayoutDocument::RemoveFields(int record, int first, int count, const QString& given) {
  std::vector<TRegFld> all = Record(record).Fields;
  first = std::clamp(first, 0, static_cast<int>(all.size()));
  // Cuts the range off at the end of the list: of five fields, first 3 and count 9 remove two.
  count = std::clamp(count, 0, static_cast<int>(all.size()) - first);
  if (count == 0) return;
  QString text = given;
  if (text.isEmpty())
    text = count == 1
               ? QStringLiteral("excluir o campo %1")
                     .arg(FromCp1252(FieldLabel(all[static_cast<std::size_t>(first)], first)))
               : QStringLiteral("excluir %1 campos").arg(count);
  all.erase(all.begin() + first, all.begin() + first + count);
  if (all.empty()) all.push_back(DefaultField());
  // Redo shows the one field now standing at first, while undo shows all the fields that came
  // back.
  stack_.push(new TFieldsCommand(*this, record, std::move(all), first, -1, text, first, 1, count));
}

void TLayoutDocument::MoveFields(int record, int first, int count, int to) {
  std::vector<TRegFld> all = Record(record).Fields;
  const int n = static_cast<int>(all.size());
  // to is the start of the block once it has been taken out, hence the limit to + count <= n. With
  // A B C D E, moving two fields from 0 to 2 leaves C D E and then gives C D A B E.
  if (first < 0 || count <= 0 || first + count > n || to < 0 || to + count > n || to == first)
    return;
  const QString text =
      count == 1 ? QStringLiteral("mover o campo %1")
                       .arg(FromCp1252(FieldLabel(all[static_cast<std::size_t>(first)], first)))
                 : QStringLiteral("mover %1 campos").arg(count);
  std::vector<TRegFld> moved(all.begin() + first, all.begin() + first + count);
  all.erase(all.begin() + first, all.begin() + first + count);
  all.insert(all.begin() + to, moved.begin(), moved.end());
  stack_.push(new TFieldsCommand(*this, record, std::move(all), to, -1, text, first, count, count));
}

}  // namespace ravelin
