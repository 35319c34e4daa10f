// The rules dialog driven as a person does it: every rule form opened and
// taken back as it was written, rules built from the boxes, a spreadsheet
// range pasted into the table of values, and each rule the parser cannot use
// refused with its reason.
#include "rulesdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "formats/filelay.h"
#include "localesettings.h"

namespace ravelin::test {
namespace {

// Record "1" (LOTE) and "3" (DETALHE): A a number of 4 digits, B of 16, C a
// text of 5.
const TLoadedLayout& Layout() {
  static const TLoadedLayout layout = LoadFileLayout(
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",LINENAME=\"LOTE\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=26,TEXT=\"1\";SIZE=1;"
      "OBSERV=\"\",FIELD=A;SIZE=4.0;FORMAT=N;OBSERV=\"\",FIELD=B;SIZE=16.0;FORMAT=N;OBSERV=\"\","
      "FIELD=C;SIZE=5;FORMAT=A;OBSERV=\"\"\r\n"
      "LINEID=\"3\",LINENAME=\"DETALHE\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=26,TEXT=\"3\";"
      "SIZE=1;OBSERV=\"\",FIELD=A;SIZE=4.0;FORMAT=N;OBSERV=\"\",FIELD=B;SIZE=16.0;FORMAT=N;"
      "OBSERV=\"\",FIELD=C;SIZE=5;FORMAT=A;OBSERV=\"\"\r\n");
  return layout;
}
constexpr std::size_t kA = 1, kB = 2, kC = 3;  // entries: the fixed text comes first

class RulesDialog : public ::testing::Test {
 public:
  void Open(const TFieldRuleTexts& rules, std::size_t entry = kB, std::size_t record = 0) {
    dlg = std::make_unique<TRulesDialog>(Layout(), record, entry, rules);
    dlg->show();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
  }
  template <class W>
  W* Find(const char* name) const {
    W* w = dlg->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  }
  void ClickOk() const { Click(Find<QDialogButtonBox>("buttons")->button(QDialogButtonBox::Ok)); }
  void ClickTab(int tab) const {
    QTabBar* bar = Find<QTabWidget>("tabs")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
  }
  // Chooses the combo's item by the keyboard: Home, then Down to it.
  void Choose(const char* combo, const QString& text) const {
    QComboBox* c = Find<QComboBox>(combo);
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < c->count() && c->currentText() != text; ++i)
      QTest::keyClick(c, Qt::Key_Down);
    ASSERT_EQ(c->currentText(), text) << combo;
  }
  void TypeInto(const char* edit, const QString& text) const {
    QLineEdit* e = Find<QLineEdit>(edit);
    Click(e);
    QTest::keyClicks(e, text);
  }
  void ClickCell(int row, int column) const {
    QTableWidget* t = Find<QTableWidget>("tbValues");
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier,
                      t->visualRect(t->model()->index(row, column)).center());
  }
  // Types a cell's text where the table stands and ends it with Tab (to
  // the next cell) or Enter.
  static void TypeCell(const QString& text, Qt::Key end) {
    // One key at a time to whatever has the focus: the first opens the editor.
    // Letters beyond ASCII come as their text, as a keyboard layout gives them.
    for (QChar c : text)
      if (c.unicode() < 128)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
      else
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    QTest::keyClick(QApplication::focusWidget(), end);
  }
  // A check box is clicked on its box, at its left.
  static void Tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
  }
  QString Error() const { return Find<QLabel>("lbError")->text(); }
  QString Cell(int row, int column) const {
    const QTableWidgetItem* i = Find<QTableWidget>("tbValues")->item(row, column);
    return i ? i->text() : QString();
  }

  std::unique_ptr<TRulesDialog> dlg;
};

TFieldRuleTexts With(const char* key, const std::string& text) {
  TFieldRuleTexts r;
  const std::string k = key;
  (k == "CHECK"    ? r.Check
   : k == "VALUES" ? r.Values
   : k == "CODES"  ? r.Codes
   : k == "COUNT"  ? r.Count
   : k == "SUM"    ? r.Sum
                   : r.Seq) = text;
  return r;
}

bool Same(const TFieldRuleTexts& a, const TFieldRuleTexts& b) {
  return a.Check == b.Check && a.Values == b.Values && a.Codes == b.Codes && a.Count == b.Count &&
         a.Sum == b.Sum && a.Seq == b.Seq;
}

struct Form {
  const char* Key;
  const char* Text;  // Windows-1252
};
const Form kForms[] = {
    {"CHECK", "mod11 w=2-7 10=1 11=0 of=A+C"},
    {"CHECK", "mod11"},
    {"CHECK", "mod11 w=2-9 of=A"},
    {"CHECK", "mod10"},
    {"CHECK", "mod10 w=2-1"},
    {"CHECK", "mod10 of=C+A"},
    {"CHECK", "cpf"},
    {"CHECK", "cnpj"},
    {"CHECK", "cpfcnpj kind=A"},
    {"VALUES", "01|02|06|09"},
    {"CODES", "02=Entrada confirmada|03=Entrada rejeitada|06=Liquida\xE7\xE3o"},
    {"COUNT", "lines"},
    {"COUNT", "lines since 1"},
    {"COUNT", "3"},
    {"COUNT", "3 since 1"},
    {"SUM", "A"},
    {"SUM", "A since 3"},
    {"SEQ", "lines"},
    {"SEQ", "lines since 1"},
};

// Opened and taken with OK, each form is what it was, written by the boxes
// (not kept aside as a text the form cannot show).
TEST_F(RulesDialog, EveryFormComesBackAsItWas) {
  for (const Form& f : kForms) {
    const TFieldRuleTexts rules = With(f.Key, f.Text);
    Open(rules);
    EXPECT_EQ(Find<QLabel>("lbKept")->text(), QString()) << f.Text;
    EXPECT_EQ(Error(), QString()) << f.Text;
    ClickOk();
    EXPECT_EQ(dlg->result(), QDialog::Accepted) << f.Text << ": " << Error().toStdString();
    EXPECT_TRUE(Same(dlg->Rules(), rules)) << f.Text;
    EXPECT_EQ(dlg->Rules().Check + dlg->Rules().Values + dlg->Rules().Codes + dlg->Rules().Count +
                  dlg->Rules().Sum + dlg->Rules().Seq,
              f.Text);
  }
}

// Allowed values with their meanings, and a field with three kinds of rule.
TEST_F(RulesDialog, SeveralItemsComeBackTogether) {
  TFieldRuleTexts rules;
  rules.Values = "02|03|06";
  rules.Codes = "02=Entrada confirmada|03=Entrada rejeitada|06=Liquida\xE7\xE3o";
  rules.Count = "3 since 1";
  Open(rules);
  EXPECT_EQ(Cell(2, 0), "06");
  EXPECT_EQ(Cell(2, 1), QStringLiteral("Liquidação"));
  EXPECT_TRUE(Find<QCheckBox>("ckOnlyThese")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("edWords")->text(),
            QStringLiteral("VALUES=\"02|03|06\"; CODES=\"02=Entrada confirmada|03=Entrada "
                           "rejeitada|06=Liquidação\"; COUNT=\"3 since 1\""));
  ClickOk();
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_TRUE(Same(dlg->Rules(), rules));
}

// A text in words the form writes otherwise (another order, capitals) is
// kept as it is while its tab is not changed; changed, it is written anew.
TEST_F(RulesDialog, AnotherOrderOfWordsIsKeptUntilChanged) {
  const TFieldRuleTexts rules = With("CHECK", "MOD11 of=A w=2-7");
  Open(rules);
  EXPECT_NE(Find<QLabel>("lbKept")->text(), QString());
  EXPECT_EQ(Find<QLineEdit>("edWeights")->text(), "2-7");
  ClickOk();
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(dlg->Rules().Check, "MOD11 of=A w=2-7");

  Open(rules);
  TypeInto("edTen", "1");
  ClickOk();
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_EQ(dlg->Rules().Check, "mod11 w=2-7 10=1 of=A");
}

// The nosso número's digit built from the boxes: algorithm, weights, the
// special digits and the covered fields picked from the record's names.
TEST_F(RulesDialog, ACheckDigitBuiltFromTheBoxes) {
  Open({});
  Choose("cbCheckKind", QStringLiteral("Módulo 11"));
  TypeInto("edWeights", "2-7");
  TypeInto("edTen", "1");
  TypeInto("edEleven", "0");
  Choose("cbOfField", "A");
  Click(Find<QPushButton>("btAddOf"));
  Choose("cbOfField", "C");
  Click(Find<QPushButton>("btAddOf"));
  EXPECT_EQ(Find<QLineEdit>("edWords")->text(), "CHECK=\"mod11 w=2-7 10=1 11=0 of=A+C\"");
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Check, "mod11 w=2-7 10=1 11=0 of=A+C");

  Open({}, kB);
  Choose("cbCheckKind", "CPF ou CNPJ");
  Choose("cbKindField", "A");
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Check, "cpfcnpj kind=A");
}

// Counts, sums and sequence numbers since a record type picked from the
// layout's identifiers.
TEST_F(RulesDialog, CountsSumsAndSequencesBuiltFromTheBoxes) {
  Open({});
  ClickTab(TRulesDialog::tabCount);
  Choose("cbCount", "Linhas de um tipo de registro");
  Choose("cbCountId", "3 - DETALHE");
  Choose("cbCountSince", "1 - LOTE");
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Count, "3 since 1");

  // One rule computes a field: a sequence number on its own.
  Open({});
  ClickTab(TRulesDialog::tabSeq);
  Choose("cbSeq", QStringLiteral("Número da linha"));
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Seq, "lines");

  Open({});
  ClickTab(TRulesDialog::tabSum);
  Choose("cbSumField", "A");
  Choose("cbSumSince", "1 - LOTE");
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Sum, "A since 1");
}

// Values and meanings typed in the table, cell by cell.
TEST_F(RulesDialog, ValuesTypedInTheTable) {
  Open({});
  ClickTab(TRulesDialog::tabValues);
  ClickCell(0, 0);
  TypeCell("02", Qt::Key_Tab);
  TypeCell("Entrada confirmada", Qt::Key_Return);
  ClickCell(1, 0);
  TypeCell("09", Qt::Key_Return);
  Tick(Find<QCheckBox>("ckOnlyThese"));
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Values, "02|09");
  EXPECT_EQ(dlg->Rules().Codes, "02=Entrada confirmada");
}

// A range copied from a spreadsheet (tab between the columns, a line break
// after each row, the last one too) fills the table from the cell clicked.
TEST_F(RulesDialog, APastedSpreadsheetRangeFillsTheTable) {
  Open(With("CODES", "01=Remessa"));
  ClickTab(TRulesDialog::tabValues);
  QApplication::clipboard()->setText(
      QStringLiteral("02\tEntrada confirmada\r\n03\tEntrada rejeitada\r\n06\tLiquidação\r\n"));
  ClickCell(1, 0);
  QTest::keyClick(Find<QTableWidget>("tbValues"), Qt::Key_V, Qt::ControlModifier);
  QTableWidget* t = Find<QTableWidget>("tbValues");
  EXPECT_EQ(t->rowCount(), 5);  // four values and the empty row to type in
  EXPECT_EQ(Cell(0, 0), "01");
  EXPECT_EQ(Cell(1, 0), "02");
  EXPECT_EQ(Cell(2, 1), "Entrada rejeitada");
  EXPECT_EQ(Cell(3, 0), "06");
  EXPECT_EQ(Cell(3, 1), QStringLiteral("Liquidação"));
  Tick(Find<QCheckBox>("ckOnlyThese"));
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Values, "01|02|03|06");
  EXPECT_EQ(dlg->Rules().Codes,
            "01=Remessa|02=Entrada confirmada|03=Entrada rejeitada|06=Liquida\xE7\xE3o");

  // Meanings alone, pasted into the second column.
  Open(With("VALUES", "01|02"));
  ClickTab(TRulesDialog::tabValues);
  QApplication::clipboard()->setText(QStringLiteral("Remessa\nRetorno"));
  ClickCell(0, 1);
  QTest::keyClick(Find<QTableWidget>("tbValues"), Qt::Key_V, Qt::ControlModifier);
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Values, "01|02");
  EXPECT_EQ(dlg->Rules().Codes, "01=Remessa|02=Retorno");
}

// A row deleted with its button is gone from both items; the empty row
// to type in stays.
TEST_F(RulesDialog, ARowDeletedWithTheButton) {
  TFieldRuleTexts rules;
  rules.Values = "02|03|06";
  rules.Codes = "02=Entrada confirmada|03=Entrada rejeitada";
  Open(rules);
  ClickTab(TRulesDialog::tabValues);
  ClickCell(1, 0);
  Click(Find<QPushButton>("btDelRow"));
  ClickCell(2, 0);  // the empty row: nothing to delete
  Click(Find<QPushButton>("btDelRow"));
  EXPECT_EQ(Find<QTableWidget>("tbValues")->rowCount(), 3);
  ClickOk();
  ASSERT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Values, "02|06");
  EXPECT_EQ(dlg->Rules().Codes, "02=Entrada confirmada");
}

// Nothing is taken that the parser cannot use or the file's words cannot
// carry: the dialog stays open, on the tab, with the reason.
TEST_F(RulesDialog, ABadEntryIsRefusedWithItsReason) {
  struct Bad {
    const char* Name;
    std::size_t Entry;
    std::function<void(RulesDialog&)> Enter;
    const char* Says;  // part of the message
    int Tab;
  };
  const Bad kBad[] = {
      {"Weights", kB,
       [](RulesDialog& t) {
         t.Choose("cbCheckKind", QStringLiteral("Módulo 11"));
         t.TypeInto("edWeights", "2");
       },
       "CHECK=\"mod11 w=2\": os pesos \"2\" não são dois números", TRulesDialog::tabCheck},
      {"CoveredFieldNotOnTheLine", kB,
       [](RulesDialog& t) {
         t.Choose("cbCheckKind", QStringLiteral("Módulo 10"));
         t.TypeInto("edOf", "A+X");
       },
       "o campo X não existe nesta linha", TRulesDialog::tabCheck},
      {"CpfOnANarrowField", kA, [](RulesDialog& t) { t.Choose("cbCheckKind", "CPF"); },
       "o campo tem 4 caracteres; a regra precisa de 11", TRulesDialog::tabCheck},
      {"CountOfAText", kC,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabCount);
         t.Choose("cbCount", "Linhas");
       },
       "COUNT=\"lines\": o campo não é numérico", TRulesDialog::tabCount},
      {"ValueWithAnEqualsSign", kB,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabValues);
         t.ClickCell(0, 0);
         TypeCell("0=1", Qt::Key_Tab);
         TypeCell("Zero", Qt::Key_Return);
         t.ClickTab(TRulesDialog::tabCheck);
       },
       "Linha 1 da tabela de valores: o valor \"0=1\" não pode ter", TRulesDialog::tabValues},
      {"ValueTwice", kB,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabValues);
         QApplication::clipboard()->setText("01\tA\n02\tB\n01\tC\n");
         t.ClickCell(0, 0);
         QTest::keyClick(t.Find<QTableWidget>("tbValues"), Qt::Key_V, Qt::ControlModifier);
       },
       "Linha 3 da tabela de valores: o valor \"01\" já está na tabela", TRulesDialog::tabValues},
      {"OnlyTheseWithoutValues", kB,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabValues);
         Tick(t.Find<QCheckBox>("ckOnlyThese"));
       },
       "a tabela não tem valores", TRulesDialog::tabValues},
      {"ValueWithoutMeaningNotAllowed", kB,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabValues);
         t.ClickCell(0, 0);
         TypeCell("07", Qt::Key_Return);
       },
       "o valor \"07\" não tem significado", TRulesDialog::tabValues},
      {"QuoteInARule", kB,
       [](RulesDialog& t) {
         t.Choose("cbCheckKind", QStringLiteral("Módulo 11"));
         t.TypeInto("edTen", "\"");
       },
       "aspas e caracteres de controle", TRulesDialog::tabCheck},
      {"NotWindows1252", kB,
       [](RulesDialog& t) {
         t.ClickTab(TRulesDialog::tabValues);
         t.ClickCell(0, 0);
         TypeCell("01", Qt::Key_Tab);
         TypeCell(QStringLiteral("Liquidação \u2713"), Qt::Key_Return);
       },
       "Windows-1252", TRulesDialog::tabValues},
  };
  for (const Bad& b : kBad) {
    Open({}, b.Entry);
    b.Enter(*this);
    ClickOk();
    EXPECT_NE(dlg->result(), QDialog::Accepted) << b.Name;
    EXPECT_TRUE(dlg->isVisible()) << b.Name;
    EXPECT_TRUE(Error().contains(QString::fromUtf8(b.Says)))
        << b.Name << ": " << Error().toStdString();
    EXPECT_EQ(Find<QTabWidget>("tabs")->currentIndex(), b.Tab) << b.Name;
    EXPECT_TRUE(Same(dlg->Rules(), {})) << b.Name;
  }
}

// A rule the layout holds and the parser cannot read is told as the dialog
// opens, and OK does not take it as it is.
TEST_F(RulesDialog, AnUnreadableRuleIsToldAtOnce) {
  Open(With("CHECK", "mod12"));
  EXPECT_TRUE(Error().contains(QStringLiteral("CHECK=\"mod12\": o algoritmo \"mod12\"")))
      << Error().toStdString();
  ClickOk();
  EXPECT_NE(dlg->result(), QDialog::Accepted);
  EXPECT_TRUE(Error().contains(QStringLiteral("mod12")));
  // Chosen anew, it is taken.
  Choose("cbCheckKind", QStringLiteral("Módulo 10"));
  ClickOk();
  EXPECT_EQ(dlg->result(), QDialog::Accepted) << Error().toStdString();
  EXPECT_EQ(dlg->Rules().Check, "mod10");
}

}  // namespace
}  // namespace ravelin::test
