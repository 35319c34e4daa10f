/*
 * Edits the six rule texts of one field through five tabs, values and codes sharing one. Load
 * parses the texts into the controls, then rebuilds each text from the form and marks in keep_ the
 * tabs whose result differs; those give back their stored text until the user changes them. A
 * change goes through Touch, which releases its tab and has Refresh rebuild the preview and the
 * enabled states. On OK, EntryFault checks what can be written at all, then FieldRuleFaults checks
 * the rules against the layout, and the result is stored when both find nothing.
 */
#include "rulesdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "localesettings.h"
#include "rules/rules.h"

namespace ravelin {

namespace {

QStringList WordsOf(const QString& text) {
  return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A cell nobody has filled has no item at all, so a null item reads as empty text.
QString Trimmed(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text().trimmed() : QString();
}

bool RowEmpty(const QTableWidget* table, int row) {
  return Trimmed(table, row, 0).isEmpty() && Trimmed(table, row, 1).isEmpty();
}

// Words and EntryFault index this array alongside their own arrays of texts, so all three must
// keep the same order.
const char* const kKeys[] = {"CHECK", "VALUES", "CODES", "COUNT", "SUM", "SEQ"};

}  // namespace

TRulesDialog::TRulesDialog(const TLoadedLayout& layout, std::size_t record, std::size_t entry,
                           const TFieldRuleTexts& rules, QWidget* parent)
    : QDialog(parent), layout_(layout), record_(record), entry_(entry), original_(rules) {
  setObjectName(QStringLiteral("RulesDialog"));
  // An index past the end leaves rec null, and the dialog then opens without field names or record
  // in its title. fieldNames_ must be filled before the tabs are built, as BuildCheckTab copies it
  // into two boxes.
  const TDetailParams* rec = record < layout.Records.size() ? &layout.Records[record] : nullptr;
  QString fieldName;
  if (rec) {
    for (const TField& f : rec->Fields)
      if (f.IsField) fieldNames_ << FromCp1252(f.Name);
    if (entry < rec->Fields.size()) fieldName = FromCp1252(rec->Fields[entry].Name);
  }
  setWindowTitle(QStringLiteral("Regras do campo %1").arg(fieldName) +
                 (rec ? QStringLiteral(" (registro %1)").arg(FromCp1252(rec->LineId)) : QString()));

  auto* box = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("tabs"));
  // In the order of the Tab values: a page's position doubles as its Tab number when accept
  // selects a page and when Refresh looks up a title.
  const QString titles[kTabCount] = {
      QStringLiteral("Dígito verificador"), QStringLiteral("Valores permitidos"),
      QStringLiteral("Contagem"), QStringLiteral("Soma"), QStringLiteral("Sequência")};
  for (int t = 0; t < kTabCount; ++t) {
    auto* page = new QWidget(tabs_);
    switch (t) {
      case tabCheck:
        BuildCheckTab(page);
        break;
      case tabValues:
        BuildValuesTab(page);
        break;
      case tabCount:
        BuildCountTab(page);
        break;
      case tabSum:
        BuildSumTab(page);
        break;
      default:
        BuildSeqTab(page);
        break;
    }
    tabs_->addTab(page, titles[t]);
  }
  box->addWidget(tabs_);

  auto* words = new QFormLayout;
  edWords_ = new QLineEdit(this);
  edWords_->setObjectName(QStringLiteral("edWords"));
  edWords_->setReadOnly(true);
  words->addRow(QStringLiteral("No arquivo:"), edWords_);
  box->addLayout(words);
  lbKept_ = new QLabel(this);
  lbKept_->setObjectName(QStringLiteral("lbKept"));
  lbKept_->setWordWrap(true);
  box->addWidget(lbKept_);
  lbError_ = new QLabel(this);
  lbError_->setObjectName(QStringLiteral("lbError"));
  lbError_->setWordWrap(true);
  lbError_->setStyleSheet(QStringLiteral("color: #b00000;"));
  lbError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->addWidget(lbError_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("buttons"));
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TRulesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TRulesDialog::reject);
  box->addWidget(buttons);

  // Comes after every control exists, because Load fills the tabs and ends in Refresh, which
  // writes to the labels and the preview as well.
  Load(rules);
  resize(620, 460);
}

// Each item carries the bare identifier as data, and the first item carries an empty string for
// the whole file. Records that share a LineId give one item, named after the first of them.
QComboBox* TRulesDialog::SinceBox(QWidget* parent) const {
  auto* since = new QComboBox(parent);
  since->addItem(QStringLiteral("(o arquivo todo)"), QString());
  QStringList seen;
  for (const TDetailParams& r : layout_.Records) {
    const QString id = FromCp1252(r.LineId);
    if (seen.contains(id)) continue;
    seen << id;
    since->addItem(r.LineName.empty() ? id : id + QStringLiteral(" - ") + FromCp1252(r.LineName),
                   id);
  }
  return since;
}

void TRulesDialog::BuildCheckTab(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbCheckKind_ = new QComboBox(page);
  cbCheckKind_->setObjectName(QStringLiteral("cbCheckKind"));
  cbCheckKind_->addItem(QStringLiteral("(nenhum)"), QString());
  cbCheckKind_->addItem(QStringLiteral("Módulo 11"), QStringLiteral("mod11"));
  cbCheckKind_->addItem(QStringLiteral("Módulo 10"), QStringLiteral("mod10"));
  cbCheckKind_->addItem(QStringLiteral("CPF"), QStringLiteral("cpf"));
  cbCheckKind_->addItem(QStringLiteral("CNPJ"), QStringLiteral("cnpj"));
  cbCheckKind_->addItem(QStringLiteral("CPF ou CNPJ"), QStringLiteral("cpfcnpj"));
  form->addRow(QStringLiteral("Algoritmo:"), cbCheckKind_);
  edWeights_ = new QLineEdit(page);
  edWeights_->setObjectName(QStringLiteral("edWeights"));
  edWeights_->setToolTip(QStringLiteral(
      "Pesos da direita para a esquerda, repetidos: 2-9 dá 2, 3, ..., 9, 2, 3, ..."));
  form->addRow(QStringLiteral("Pesos:"), edWeights_);
  edTen_ = new QLineEdit(page);
  edTen_->setObjectName(QStringLiteral("edTen"));
  edTen_->setMaxLength(1);
  edTen_->setPlaceholderText(QStringLiteral("0"));
  form->addRow(QStringLiteral("Se 11 - resto = 10, escrever:"), edTen_);
  edEleven_ = new QLineEdit(page);
  edEleven_->setObjectName(QStringLiteral("edEleven"));
  edEleven_->setMaxLength(1);
  edEleven_->setPlaceholderText(QStringLiteral("0"));
  form->addRow(QStringLiteral("Se 11 - resto = 11, escrever:"), edEleven_);
  edOf_ = new QLineEdit(page);
  edOf_->setObjectName(QStringLiteral("edOf"));
  edOf_->setPlaceholderText(QStringLiteral("os algarismos do próprio campo, antes do dígito"));
  edOf_->setToolTip(
      QStringLiteral("Os campos desta linha cujos algarismos o dígito verifica, "
                     "nesta ordem, com + entre eles"));
  form->addRow(QStringLiteral("Campos cobertos:"), edOf_);
  auto* pick = new QHBoxLayout;
  cbOfField_ = new QComboBox(page);
  cbOfField_->setObjectName(QStringLiteral("cbOfField"));
  cbOfField_->addItems(fieldNames_);
  btAddOf_ = new QPushButton(QStringLiteral("Acrescentar"), page);
  btAddOf_->setObjectName(QStringLiteral("btAddOf"));
  pick->addWidget(cbOfField_, 1);
  pick->addWidget(btAddOf_);
  form->addRow(QString(), pick);
  cbKindField_ = new QComboBox(page);
  cbKindField_->setObjectName(QStringLiteral("cbKindField"));
  for (const QString& name : fieldNames_) cbKindField_->addItem(name, name);
  cbKindField_->setToolTip(QStringLiteral("O campo desta linha que diz 1 para CPF e 2 para CNPJ"));
  form->addRow(QStringLiteral("Tipo de inscrição no campo:"), cbKindField_);

  // Connected once the boxes are filled: adding the first item to a combo box changes its current
  // index, which would call Touch before the other tabs have their controls.
  connect(cbCheckKind_, &QComboBox::currentIndexChanged, this, [this] { Touch(tabCheck); });
  connect(cbKindField_, &QComboBox::currentIndexChanged, this, [this] { Touch(tabCheck); });
  for (QLineEdit* e : {edWeights_, edTen_, edEleven_, edOf_})
    connect(e, &QLineEdit::textChanged, this, [this] { Touch(tabCheck); });
  // Builds the list in the order of the clicks: A, then B, gives "A+B". Setting the text emits
  // textChanged, so no call to Touch is needed here.
  connect(btAddOf_, &QPushButton::clicked, this, [this] {
    const QString name = cbOfField_->currentText();
    if (name.isEmpty()) return;
    const QString now = edOf_->text().trimmed();
    edOf_->setText(now.isEmpty() ? name : now + QLatin1Char('+') + name);
  });
}

void TRulesDialog::BuildValuesTab(QWidget* page) {
  auto* box = new QVBoxLayout(page);
  ckOnlyThese_ = new QCheckBox(QStringLiteral("Só estes valores são permitidos"), page);
  ckOnlyThese_->setObjectName(QStringLiteral("ckOnlyThese"));
  box->addWidget(ckOnlyThese_);
  tbValues_ = new QTableWidget(1, 2, page);
  tbValues_->setObjectName(QStringLiteral("tbValues"));
  tbValues_->setHorizontalHeaderLabels({QStringLiteral("Valor"), QStringLiteral("Significado")});
  tbValues_->horizontalHeader()->setStretchLastSection(true);
  tbValues_->setColumnWidth(0, 120);
  // Typing on a cell starts editing it, as in a spreadsheet.
  tbValues_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // The filter catches Ctrl+V on the table itself; while a cell is being edited, the key goes to
  // the cell's editor instead.
  tbValues_->installEventFilter(this);
  box->addWidget(tbValues_, 1);
  auto* row = new QHBoxLayout;
  auto* hint = new QLabel(
      QStringLiteral("Cole (Ctrl+V) um intervalo de planilha: o valor e o significado em duas "
                     "colunas. Um valor sem significado fica sem significado."),
      page);
  hint->setWordWrap(true);
  row->addWidget(hint, 1);
  btDelRow_ = new QPushButton(QStringLiteral("Excluir linha"), page);
  btDelRow_->setObjectName(QStringLiteral("btDelRow"));
  row->addWidget(btDelRow_);
  box->addLayout(row);
  connect(ckOnlyThese_, &QCheckBox::toggled, this, [this] { Touch(tabValues); });
  // The row adjustment comes first, so that Touch rebuilds the preview from the settled table. It
  // blocks the table's signals, so it does not set off this handler again.
  connect(tbValues_, &QTableWidget::itemChanged, this, [this] {
    KeepOneEmptyRow();
    Touch(tabValues);
  });
  connect(btDelRow_, &QPushButton::clicked, this, [this] {
    const int r = tbValues_->currentRow();
    // The last row is the blank one kept for new entries, so it cannot be deleted. Removing a row
    // does not emit itemChanged, hence the explicit Touch.
    if (r < 0 || r >= tbValues_->rowCount() - 1) return;
    tbValues_->removeRow(r);
    Touch(tabValues);
  });
}

void TRulesDialog::BuildCountTab(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbCount_ = new QComboBox(page);
  cbCount_->setObjectName(QStringLiteral("cbCount"));
  cbCount_->addItem(QStringLiteral("(nenhuma)"), QString());
  cbCount_->addItem(QStringLiteral("Linhas"), QStringLiteral("lines"));
  // "id" is a marker inside the form and is not written to the rule: CountText replaces it with
  // the identifier chosen in cbCountId_. LoadRunning selects these items by position, so their
  // order matters.
  cbCount_->addItem(QStringLiteral("Linhas de um tipo de registro"), QStringLiteral("id"));
  form->addRow(QStringLiteral("Contar:"), cbCount_);
  cbCountId_ = SinceBox(page);
  // Drops the whole-file entry, because counting lines of a type needs an actual record type.
  cbCountId_->removeItem(0);
  cbCountId_->setObjectName(QStringLiteral("cbCountId"));
  form->addRow(QStringLiteral("Tipo de registro:"), cbCountId_);
  cbCountSince_ = SinceBox(page);
  cbCountSince_->setObjectName(QStringLiteral("cbCountSince"));
  form->addRow(QStringLiteral("Desde a última linha do registro:"), cbCountSince_);
  form->addRow(
      new QLabel(QStringLiteral("A contagem inclui esta linha e a do registro de início."), page));
  for (QComboBox* c : {cbCount_, cbCountId_, cbCountSince_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Touch(tabCount); });
}

void TRulesDialog::BuildSumTab(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbSumField_ = new QComboBox(page);
  cbSumField_->setObjectName(QStringLiteral("cbSumField"));
  cbSumField_->addItem(QStringLiteral("(nenhuma)"), QString());
  // Numeric fields are gathered from all record types and listed once per name, since the rule
  // holds just the name. If two records both have a numeric field VALOR, the box shows it once.
  QStringList seen;
  for (const TDetailParams& r : layout_.Records)
    for (const TField& f : r.Fields) {
      if (!f.IsField || f.Format.Kind() != TValueKind::Number) continue;
      const QString name = FromCp1252(f.Name);
      if (seen.contains(name)) continue;
      seen << name;
      cbSumField_->addItem(name, name);
    }
  form->addRow(QStringLiteral("Somar o campo numérico:"), cbSumField_);
  cbSumSince_ = SinceBox(page);
  cbSumSince_->setObjectName(QStringLiteral("cbSumSince"));
  form->addRow(QStringLiteral("Desde a última linha do registro:"), cbSumSince_);
  for (QComboBox* c : {cbSumField_, cbSumSince_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Touch(tabSum); });
}

void TRulesDialog::BuildSeqTab(QWidget* page) {
  auto* form = new QFormLayout(page);
  cbSeq_ = new QComboBox(page);
  cbSeq_->setObjectName(QStringLiteral("cbSeq"));
  cbSeq_->addItem(QStringLiteral("(nenhuma)"), QString());
  cbSeq_->addItem(QStringLiteral("Número da linha"), QStringLiteral("lines"));
  form->addRow(QStringLiteral("O campo é:"), cbSeq_);
  cbSeqSince_ = SinceBox(page);
  cbSeqSince_->setObjectName(QStringLiteral("cbSeqSince"));
  form->addRow(QStringLiteral("Contado desde a última linha do registro:"), cbSeqSince_);
  form->addRow(
      new QLabel(QStringLiteral("A primeira linha depois do registro de início é a 1."), page));
  for (QComboBox* c : {cbSeq_, cbSeqSince_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { Touch(tabSeq); });
}

// ---- From the file's words to the form ----

void TRulesDialog::SelectData(QComboBox* box, const QString& value) {
  int at = box->findData(value);
  if (at < 0) {
    // A name or identifier the layout lacks is shown as it is, for the
    // parser's reason to be read beside it.
    box->addItem(value, value);
    at = box->count() - 1;
  }
  box->setCurrentIndex(at);
}

// Stops at the first word it cannot place, leaving the controls already set as they are. From
// "mod11 w=2-9 x=1" it sets the algorithm and the weights and returns false. Load does not use the
// result: CheckText then gives "mod11 w=2-9", which differs from the file, and that difference
// keeps the stored text.
bool TRulesDialog::LoadCheck(const QString& text) {
  const QStringList words = WordsOf(text);
  if (words.isEmpty()) return true;
  const int kind = cbCheckKind_->findData(words[0].toLower());
  if (kind < 0) return false;
  cbCheckKind_->setCurrentIndex(kind);
  for (int i = 1; i < words.size(); ++i) {
    const QString& w = words[i];
    // Splits at the first equals sign, so any later one belongs to the value.
    const int eq = static_cast<int>(w.indexOf(QLatin1Char('=')));
    if (eq < 0) return false;
    const QString key = w.left(eq).toLower(), value = w.mid(eq + 1);
    if (key == QLatin1String("w"))
      edWeights_->setText(value);
    else if (key == QLatin1String("10"))
      edTen_->setText(value);
    else if (key == QLatin1String("11"))
      edEleven_->setText(value);
    else if (key == QLatin1String("of"))
      edOf_->setText(value);
    else if (key == QLatin1String("kind"))
      SelectData(cbKindField_, value);
    else
      return false;
  }
  return true;
}

// Merges both texts into one row per value, allowed values first. Values "1|2" with codes
// "1=Sim|3=Talvez" give the rows 1/Sim, 2/blank and 3/Talvez. The form would write those back as
// values "1|2|3", so Load keeps the stored texts for this tab.
bool TRulesDialog::LoadValues(const QString& values, const QString& codes) {
  std::vector<std::pair<QString, QString>> rows;
  if (!values.isEmpty())
    for (const QString& v : values.split(QLatin1Char('|')))
      rows.emplace_back(v.trimmed(), QString());
  if (!codes.isEmpty())
    for (const QString& item : codes.split(QLatin1Char('|'))) {
      const int eq = static_cast<int>(item.indexOf(QLatin1Char('=')));
      const QString v = (eq < 0 ? item : item.left(eq)).trimmed();
      const QString m = eq < 0 ? QString() : item.mid(eq + 1).trimmed();
      bool found = false;
      for (auto& row : rows)
        if (row.first == v && row.second.isEmpty()) {
          row.second = m;
          found = true;
          break;
        }
      if (!found) rows.emplace_back(v, m);
    }
  ckOnlyThese_->setChecked(!values.isEmpty());
  // One more row than there is data, to leave the blank row for typing.
  tbValues_->setRowCount(static_cast<int>(rows.size()) + 1);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    tbValues_->setItem(r, 0, new QTableWidgetItem(rows[static_cast<std::size_t>(r)].first));
    tbValues_->setItem(r, 1, new QTableWidgetItem(rows[static_cast<std::size_t>(r)].second));
  }
  return true;
}

// Reads "<what>" or "<what> since <id>", the shape shared by the three running rules. For a count,
// "lines since 0" selects item 1 and the start record 0, while any first word other than "lines"
// is taken as a record identifier and selects item 2. Words beyond these are skipped here and come
// to light in Load's comparison.
bool TRulesDialog::LoadRunning(Tab tab, const QString& text) {
  const QStringList words = WordsOf(text);
  if (words.isEmpty()) return true;
  QComboBox* since = tab == tabCount ? cbCountSince_ : tab == tabSum ? cbSumSince_ : cbSeqSince_;
  const bool lines = words[0].compare(QLatin1String("lines"), Qt::CaseInsensitive) == 0;
  if (tab == tabSum) {
    SelectData(cbSumField_, words[0]);
  } else if (tab == tabSeq) {
    // The first word is not checked for a sequence. If it is not "lines", SeqText builds a
    // different text and the stored one is kept.
    cbSeq_->setCurrentIndex(1);
  } else if (lines) {
    cbCount_->setCurrentIndex(1);
  } else {
    cbCount_->setCurrentIndex(2);
    SelectData(cbCountId_, words[0]);
  }
  if (words.size() >= 3 && words[1].compare(QLatin1String("since"), Qt::CaseInsensitive) == 0)
    SelectData(since, words[2]);
  return true;
}

void TRulesDialog::Load(const TFieldRuleTexts& rules) {
  // Filling the controls emits the same signals as the user's edits. The flag makes Touch ignore
  // them, so that they do not release a tab or refresh a half-filled form.
  loading_ = true;
  LoadCheck(FromCp1252(rules.Check));
  LoadValues(FromCp1252(rules.Values), FromCp1252(rules.Codes));
  LoadRunning(tabCount, FromCp1252(rules.Count));
  LoadRunning(tabSum, FromCp1252(rules.Sum));
  LoadRunning(tabSeq, FromCp1252(rules.Seq));
  loading_ = false;
  // A text the form would write otherwise (another order of its words,
  // capitals, words it has no box for) stays as it is until its tab is
  // changed: opening and closing the dialog changes nothing.
  keep_[tabCheck] = CheckText() != FromCp1252(rules.Check);
  keep_[tabValues] =
      ValuesText() != FromCp1252(rules.Values) || CodesText() != FromCp1252(rules.Codes);
  keep_[tabCount] = CountText() != FromCp1252(rules.Count);
  keep_[tabSum] = SumText() != FromCp1252(rules.Sum);
  keep_[tabSeq] = SeqText() != FromCp1252(rules.Seq);
  // The rules as they stand: one the parser cannot use is told at once.
  const std::vector<TRuleFault> faults = FieldRuleFaults(layout_, record_, entry_, rules);
  QStringList told;
  for (const TRuleFault& f : faults) told << FromCp1252(f.Message);
  lbError_->setText(told.join(QLatin1Char('\n')));
  Refresh();
}

// ---- From the form to the file's words ----

namespace {
// Brings its own leading space, so callers can append it directly; for the whole file it adds
// nothing.
QString Since(const QComboBox* since) {
  const QString id = since->currentData().toString();
  return id.isEmpty() ? QString() : QStringLiteral(" since ") + id;
}
}  // namespace

// Writes just the parts that the chosen algorithm uses. Text left in a disabled box is ignored:
// after a change from mod11 to mod10, the entries for 10 and 11 stay in the form but not in the
// rule. With weights 2-9, X for ten and the fields A+B, mod11 gives "mod11 w=2-9 10=X of=A+B".
QString TRulesDialog::CheckText() const {
  if (keep_[tabCheck]) return FromCp1252(original_.Check);
  const QString kind = cbCheckKind_->currentData().toString();
  if (kind.isEmpty()) return {};
  QString t = kind;
  if (kind == QLatin1String("cpfcnpj")) {
    const QString field = cbKindField_->currentData().toString();
    return field.isEmpty() ? t : t + QStringLiteral(" kind=") + field;
  }
  if (kind != QLatin1String("mod11") && kind != QLatin1String("mod10")) return t;
  const QString w = edWeights_->text().trimmed();
  if (!w.isEmpty()) t += QStringLiteral(" w=") + w;
  if (kind == QLatin1String("mod11")) {
    if (!edTen_->text().isEmpty()) t += QStringLiteral(" 10=") + edTen_->text();
    if (!edEleven_->text().isEmpty()) t += QStringLiteral(" 11=") + edEleven_->text();
  }
  const QString of = edOf_->text().trimmed();
  if (!of.isEmpty()) t += QStringLiteral(" of=") + of;
  return t;
}

// With the box unchecked there is no list of allowed values, whatever the table holds. A row that
// has a meaning but no value adds an empty entry here; the preview shows it, and EntryFault
// refuses it on OK.
QString TRulesDialog::ValuesText() const {
  if (keep_[tabValues]) return FromCp1252(original_.Values);
  if (!ckOnlyThese_->isChecked()) return {};
  QStringList values;
  for (int r = 0; r < tbValues_->rowCount(); ++r)
    if (!RowEmpty(tbValues_, r)) values << Trimmed(tbValues_, r, 0);
  return values.join(QLatin1Char('|'));
}

// Rows without a meaning are left out: 1/Sim, 2/blank and 3/Talvez give "1=Sim|3=Talvez". Both
// this and ValuesText depend on the one keep_ flag, since an edit to the table can change either
// text.
QString TRulesDialog::CodesText() const {
  if (keep_[tabValues]) return FromCp1252(original_.Codes);
  QStringList items;
  for (int r = 0; r < tbValues_->rowCount(); ++r) {
    const QString m = Trimmed(tbValues_, r, 1);
    if (!m.isEmpty()) items << Trimmed(tbValues_, r, 0) + QLatin1Char('=') + m;
  }
  return items.join(QLatin1Char('|'));
}

QString TRulesDialog::CountText() const {
  if (keep_[tabCount]) return FromCp1252(original_.Count);
  const QString what = cbCount_->currentData().toString();
  if (what.isEmpty()) return {};
  // "lines" is written as it stands; the other choice writes the record's identifier, as in "1
  // since 0".
  const QString head = what == QLatin1String("lines") ? what : cbCountId_->currentData().toString();
  return head + Since(cbCountSince_);
}

QString TRulesDialog::SumText() const {
  if (keep_[tabSum]) return FromCp1252(original_.Sum);
  const QString field = cbSumField_->currentData().toString();
  return field.isEmpty() ? QString() : field + Since(cbSumSince_);
}

QString TRulesDialog::SeqText() const {
  if (keep_[tabSeq]) return FromCp1252(original_.Seq);
  return cbSeq_->currentData().toString().isEmpty() ? QString()
                                                    : QStringLiteral("lines") + Since(cbSeqSince_);
}

// The conversions here do not report characters that Windows-1252 lacks. accept therefore runs
// EntryFault first, while the preview calls this without that check.
TFieldRuleTexts TRulesDialog::FormRules() const {
  TFieldRuleTexts r;
  r.Check = ToCp1252(CheckText());
  r.Values = ToCp1252(ValuesText());
  r.Codes = ToCp1252(CodesText());
  r.Count = ToCp1252(CountText());
  r.Sum = ToCp1252(SumText());
  r.Seq = ToCp1252(SeqText());
  return r;
}

// Joins the rules that have text in the form CHECK="mod11 w=2-9"; SUM="VALOR". Empty ones are
// skipped, so a field without rules gives an empty string.
QString TRulesDialog::Words(const TFieldRuleTexts& rules) {
  const std::string* texts[] = {&rules.Check, &rules.Values, &rules.Codes,
                                &rules.Count, &rules.Sum,    &rules.Seq};
  QStringList items;
  for (std::size_t i = 0; i < 6; ++i)
    if (!texts[i]->empty())
      items << QString::fromLatin1(kKeys[i]) + QStringLiteral("=\"") + FromCp1252(*texts[i]) +
                   QLatin1Char('"');
  return items.join(QStringLiteral("; "));
}

void TRulesDialog::Touch(Tab tab) {
  if (loading_) return;
  // Must come before Refresh, which builds the preview through the same flags. Nothing sets the
  // flag again after loading, so undoing an edit by hand does not bring the stored text back.
  keep_[static_cast<std::size_t>(tab)] = false;
  lbError_->clear();
  Refresh();
}

// Derives everything from the current form state, so it can be called any number of times. It
// changes enabled states, placeholders and read-only text, none of which leads back to Touch.
void TRulesDialog::Refresh() {
  const QString kind = cbCheckKind_->currentData().toString();
  const bool mod = kind == QLatin1String("mod11") || kind == QLatin1String("mod10");
  edWeights_->setEnabled(mod);
  edWeights_->setPlaceholderText(kind == QLatin1String("mod10") ? QStringLiteral("2-1 (padrão)")
                                                                : QStringLiteral("2-9 (padrão)"));
  edTen_->setEnabled(kind == QLatin1String("mod11"));
  edEleven_->setEnabled(kind == QLatin1String("mod11"));
  edOf_->setEnabled(mod);
  cbOfField_->setEnabled(mod);
  btAddOf_->setEnabled(mod);
  cbKindField_->setEnabled(kind == QLatin1String("cpfcnpj"));
  const QString count = cbCount_->currentData().toString();
  cbCountId_->setEnabled(count == QLatin1String("id"));
  cbCountSince_->setEnabled(!count.isEmpty());
  cbSumSince_->setEnabled(!cbSumField_->currentData().toString().isEmpty());
  cbSeqSince_->setEnabled(!cbSeq_->currentData().toString().isEmpty());

  edWords_->setText(Words(FormRules()));
  edWords_->setCursorPosition(0);  // the first rule in sight, the whole in the tooltip
  edWords_->setToolTip(edWords_->text());
  QStringList kept;
  // Names the tabs whose controls may not show all that the stored text says, so the user knows an
  // edit there will replace it.
  for (int t = 0; t < kTabCount; ++t)
    if (keep_[static_cast<std::size_t>(t)]) kept << tabs_->tabText(t);
  lbKept_->setText(kept.isEmpty()
                       ? QString()
                       : QStringLiteral("Mantido como está no arquivo até ser alterado: ") +
                             kept.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

// ---- The table of values ----

void TRulesDialog::KeepOneEmptyRow() {
  // Signals are blocked because this runs from the table's own itemChanged handler. Just the
  // widget's signals stop; its model still tells the view about added and removed rows.
  const QSignalBlocker quiet(tbValues_);
  int rows = tbValues_->rowCount();
  // Looks at the last two rows, so blank rows between filled ones stay. With rows 1, blank, 2,
  // blank, blank, one row is removed and the gap remains.
  while (rows > 1 && RowEmpty(tbValues_, rows - 1) && RowEmpty(tbValues_, rows - 2))
    tbValues_->setRowCount(--rows);
  if (rows == 0 || !RowEmpty(tbValues_, rows - 1)) tbValues_->setRowCount(rows + 1);
}

// Overwrites from the given cell onwards and adds rows as needed. "1\tSim\r\n2\tNão\r\n" splits
// into three lines, the last of them empty and dropped, and fills two rows. A blank line inside
// the range still takes up a row and clears the cell in the starting column.
void TRulesDialog::PasteInto(int row, int column, const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  // A spreadsheet ends its range with a line break.
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return;
  {
    // Keeps the per-cell handler from trimming or adding rows in the middle of the loop. The work
    // it would have done follows once, after the block.
    const QSignalBlocker quiet(tbValues_);
    for (int i = 0; i < lines.size(); ++i) {
      const QStringList cells = lines[i].split(QLatin1Char('\t'));
      const int r = row + i;
      if (r >= tbValues_->rowCount()) tbValues_->setRowCount(r + 1);
      // Cells that would fall beyond the second column are dropped: a paste starting in the
      // meaning column takes one cell from each line.
      for (int c = 0; c < cells.size() && column + c < 2; ++c)
        tbValues_->setItem(r, column + c, new QTableWidgetItem(cells[c].trimmed()));
    }
  }
  KeepOneEmptyRow();
  Touch(tabValues);
}

bool TRulesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tbValues_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
    int row = tbValues_->currentRow();
    int column = tbValues_->currentColumn();
    // With no current cell the paste is added after the existing values instead of replacing them.
    if (row < 0) {
      row = tbValues_->rowCount() - 1;  // the empty row at the end
      column = 0;
    }
    PasteInto(row, std::max(column, 0), QApplication::clipboard()->text());
    // Consumes the key, so the table does not act on it as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- Taking the rules ----

QString TRulesDialog::EntryFault(Tab& tab) const {
  // A kept tab is written from its stored text, so its cells are not checked. `tab` is set ahead
  // of each group of checks, so that a return from inside leaves it at the page to show.
  if (!keep_[tabValues]) {
    tab = tabValues;
    QStringList values;
    bool any = false;
    for (int r = 0; r < tbValues_->rowCount(); ++r) {
      if (RowEmpty(tbValues_, r)) continue;
      any = true;
      const QString v = Trimmed(tbValues_, r, 0), m = Trimmed(tbValues_, r, 1);
      const QString where = QStringLiteral("Linha %1 da tabela de valores: ").arg(r + 1);
      if (v.isEmpty()) return where + QStringLiteral("o significado \"%1\" não tem valor.").arg(m);
      // Has to be checked cell by cell, because the joined text hides the difference: a value
      // "1|2" would be read back as two values.
      if (v.contains(QLatin1Char('|')) || v.contains(QLatin1Char('=')))
        return where + QStringLiteral(
                           "o valor \"%1\" não pode ter \"|\" nem \"=\" (eles separam "
                           "os valores e os significados no arquivo).")
                           .arg(v);
      if (m.contains(QLatin1Char('|')))
        return where + QStringLiteral(
                           "o significado \"%1\" não pode ter \"|\" (ele separa os "
                           "valores no arquivo).")
                           .arg(m);
      // Compares trimmed text with case, so "a" and "A" are two values, while "1" and "1 " are the
      // same one.
      const int before = static_cast<int>(values.indexOf(v));
      if (before >= 0) return where + QStringLiteral("o valor \"%1\" já está na tabela.").arg(v);
      values << v;
    }
    // Values without a meaning are written only as the allowed ones.
    if (!ckOnlyThese_->isChecked())
      for (int r = 0; r < tbValues_->rowCount(); ++r)
        if (!RowEmpty(tbValues_, r) && Trimmed(tbValues_, r, 1).isEmpty())
          return QStringLiteral(
                     "Linha %1 da tabela de valores: o valor \"%2\" não tem "
                     "significado e \"Só estes valores são permitidos\" não está "
                     "marcado: ele não iria para o arquivo.")
              .arg(r + 1)
              .arg(Trimmed(tbValues_, r, 0));
    if (ckOnlyThese_->isChecked() && !any)
      return QStringLiteral(
          "\"Só estes valores são permitidos\" está marcado, mas a tabela não "
          "tem valores.");
  }
  // Kept texts pass through these checks too, since they are written along with the rest. `tabOf`
  // maps each text to its page, with values and codes both on the values tab.
  const QString texts[] = {CheckText(), ValuesText(), CodesText(),
                           CountText(), SumText(),    SeqText()};
  const Tab tabOf[] = {tabCheck, tabValues, tabValues, tabCount, tabSum, tabSeq};
  for (std::size_t i = 0; i < 6; ++i) {
    tab = tabOf[i];
    const QString& t = texts[i];
    for (const QChar c : t) {
      // The rules are shown as KEY="text", where a quote inside the text would end it early. The
      // limit of 0x20 also rules out tabs and line breaks.
      if (c == QLatin1Char('"') || c.unicode() < 0x20)
        return QStringLiteral(
                   "%1=\"%2\": aspas e caracteres de controle não cabem numa regra do "
                   "arquivo.")
            .arg(QString::fromLatin1(kKeys[i]), t);
    }
    bool ok = true;
    (void)ToCp1252(t, &ok);
    if (!ok)
      return QStringLiteral(
                 "%1=\"%2\": há um caractere que o Windows-1252 (a codificação do "
                 "arquivo) não tem.")
          .arg(QString::fromLatin1(kKeys[i]), t);
  }
  return {};
}

// Each failed stage returns without closing, with its message shown and the tab at fault in front,
// so the user can correct the entry and press OK again.
void TRulesDialog::accept() {
  Tab tab = tabCheck;
  const QString fault = EntryFault(tab);
  if (!fault.isEmpty()) {
    lbError_->setText(fault);
    tabs_->setCurrentIndex(tab);
    return;
  }
  const TFieldRuleTexts rules = FormRules();
  const std::vector<TRuleFault> faults = FieldRuleFaults(layout_, record_, entry_, rules);
  if (!faults.empty()) {
    QStringList told;
    for (const TRuleFault& f : faults) told << FromCp1252(f.Message);
    lbError_->setText(told.join(QLatin1Char('\n')));
    // All the messages are listed, but one page can be shown, so the first fault decides which.
    const TRuleKind k = faults.front().Kind;
    tabs_->setCurrentIndex(k == TRuleKind::Check                             ? tabCheck
                           : k == TRuleKind::Values || k == TRuleKind::Codes ? tabValues
                           : k == TRuleKind::Count                           ? tabCount
                           : k == TRuleKind::Sum                             ? tabSum
                                                                             : tabSeq);
    return;
  }
  // Stored just before closing, so a refused or cancelled dialog leaves accepted_ untouched.
  accepted_ = rules;
  QDialog::accept();
}

}  // namespace ravelin
