// The dialog that builds one field's bank rules: a check digit (modulo 11 or
// 10 with weights, special digits and the fields it covers; CPF, CNPJ, CPF
// or CNPJ by another field), the allowed values and their meanings as a
// table that takes a pasted spreadsheet range, and the counts, sums and
// sequence numbers since a record type. It gives the rules back in the
// layout file's words, read first by the same parser check and encode use:
// a rule that cannot be used is refused with that parser's reason.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>

#include "formats/filelay.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace ravelin {

class TRulesDialog : public QDialog {
  Q_OBJECT

 public:
  // The tabs, one a rule kind, in order.
  enum Tab : int { tabCheck, tabValues, tabCount, tabSum, tabSeq, kTabCount };

  // layout: the reader's model of the layout being edited; the dialog edits
  // the rules of data field `entry` of record type `record`, which hold
  // `rules` now (Windows-1252, as the file writes them).
  TRulesDialog(const TLoadedLayout& layout, std::size_t record, std::size_t entry,
               const TFieldRuleTexts& rules, QWidget* parent = nullptr);

  // The rules accepted (after OK), as the file writes them.
  const TFieldRuleTexts& Rules() const { return accepted_; }
  // What the form says now, unchecked.
  TFieldRuleTexts FormRules() const;
  // The rules in the file's words, as the field grid shows them:
  // CHECK="mod11 w=2-7"; VALUES="01|02".
  static QString Words(const TFieldRuleTexts& rules);

  // Takes the rules only when every one can be used; otherwise tells why
  // in the dialog and stays open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildCheckTab(QWidget* page);
  void BuildValuesTab(QWidget* page);
  void BuildCountTab(QWidget* page);
  void BuildSumTab(QWidget* page);
  void BuildSeqTab(QWidget* page);
  QComboBox* SinceBox(QWidget* parent) const;
  void Load(const TFieldRuleTexts& rules);
  bool LoadCheck(const QString& text);
  bool LoadValues(const QString& values, const QString& codes);
  bool LoadRunning(Tab tab, const QString& text);
  static void SelectData(QComboBox* box, const QString& value);
  void Touch(Tab tab);
  void Refresh();
  void PasteInto(int row, int column, const QString& text);
  void KeepOneEmptyRow();
  // Entries the rule words cannot carry; empty when none.
  QString EntryFault(Tab& tab) const;

  QString CheckText() const;
  QString ValuesText() const;
  QString CodesText() const;
  QString CountText() const;
  QString SumText() const;
  QString SeqText() const;

  const TLoadedLayout& layout_;
  std::size_t record_, entry_;
  QStringList fieldNames_;  // the record type's data fields
  TFieldRuleTexts original_;
  TFieldRuleTexts accepted_;
  // A tab whose text the form would write otherwise keeps it as it was
  // until the user changes that tab.
  std::array<bool, kTabCount> keep_{};
  bool loading_ = false;

  QTabWidget* tabs_ = nullptr;
  QComboBox* cbCheckKind_ = nullptr;
  QLineEdit* edWeights_ = nullptr;
  QLineEdit* edTen_ = nullptr;
  QLineEdit* edEleven_ = nullptr;
  QLineEdit* edOf_ = nullptr;
  QComboBox* cbOfField_ = nullptr;
  QPushButton* btAddOf_ = nullptr;
  QComboBox* cbKindField_ = nullptr;
  QTableWidget* tbValues_ = nullptr;
  QCheckBox* ckOnlyThese_ = nullptr;
  QPushButton* btDelRow_ = nullptr;
  QComboBox* cbCount_ = nullptr;
  QComboBox* cbCountId_ = nullptr;
  QComboBox* cbCountSince_ = nullptr;
  QComboBox* cbSumField_ = nullptr;
  QComboBox* cbSumSince_ = nullptr;
  QComboBox* cbSeq_ = nullptr;
  QComboBox* cbSeqSince_ = nullptr;
  QLineEdit* edWords_ = nullptr;
  QLabel* lbKept_ = nullptr;
  QLabel* lbError_ = nullptr;
};

}  // namespace ravelin
