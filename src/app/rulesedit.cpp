/*
 * Opens a modal dialog holding a field's rules as plain text and hands the edited text back
 * through the caller's string. The incoming text is parsed to put each rule on its own line. On OK
 * the lines are joined again and go through the same parser before the dialog may close. The
 * caller's string is written in one place, after an accepted close.
 */
#include "rulesedit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "layout/regs.h"
#include "layout/ruleitems.h"
#include "localesettings.h"

namespace ravelin {

namespace {

// One rule a line: the dialog's text from the cell's.
QString OneRuleALine(const QString& rulesText) {
  try {
    // The text is parsed rather than split at blanks because a value may hold blanks itself, as in
    // CHECK="mod11 w=2-9".
    const std::vector<TExtraItem> items = ReadRulesText(ToCp1252(rulesText), kFieldKeys);
    QStringList lines;
    for (const TExtraItem& e : items) lines << FromCp1252(e.Key + "=" + e.Value);
    return lines.join(QLatin1Char('\n'));
  } catch (const ERulesText&) {
    return rulesText;  // shown as it is, for the user to mend
  }
}

}  // namespace

bool EditFieldRules(QWidget* parent, const QStringList& fieldNames, const QStringList& recordIds,
                    QString& rulesText) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("rulesDialog"));
  dialog.setWindowTitle(QStringLiteral("Regras do campo"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* help = new QLabel(
      QStringLiteral("Uma regra por linha, como no arquivo de layout:\n"
                     "CHECK=\"mod11 w=2-9 10=0 11=0 of=CAMPO+CAMPO\", CHECK=\"cpf\", "
                     "CHECK=\"cnpj\", CHECK=\"cpfcnpj kind=CAMPO\"\n"
                     "VALUES=\"01|02\"   CODES=\"01=Significado|02=Significado\"\n"
                     "COUNT=\"lines\", COUNT=\"lines since ID\", COUNT=\"ID since ID2\"   "
                     "SUM=\"CAMPO since ID\"   SEQ=\"lines since ID\""),
      &dialog);
  layout->addWidget(help);
  auto* names = new QLabel(
      QStringLiteral("Campos do registro: %1\nRegistros: %2")
          .arg(fieldNames.join(QStringLiteral(", ")), recordIds.join(QStringLiteral(", "))),
      &dialog);
  names->setWordWrap(true);
  layout->addWidget(names);
  auto* edit = new QPlainTextEdit(&dialog);
  edit->setObjectName(QStringLiteral("rulesText"));
  edit->setPlainText(OneRuleALine(rulesText));
  layout->addWidget(edit);
  auto* error = new QLabel(&dialog);
  error->setObjectName(QStringLiteral("rulesError"));
  error->setWordWrap(true);
  error->setStyleSheet(QStringLiteral("color: #b00000"));
  layout->addWidget(error);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  layout->addWidget(buttons);
  QString result;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // OK runs this check instead of QDialog::accept, so the dialog closes only from its last line.
  // Capturing by reference holds because exec() below returns before these locals go.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // Lines become the cell's blanks; what cannot be read keeps the dialog
    // open with the reason, so nothing typed is lost.
    QStringList lines;
    // Empty lines vanish and outer blanks are trimmed: two rules with a blank line between them
    // are joined by just two blanks.
    for (const QString& line : edit->toPlainText().split(QLatin1Char('\n')))
      if (!line.trimmed().isEmpty()) lines << line.trimmed();
    const QString joined = lines.join(QStringLiteral("  "));
    bool fits = true;
    // The encoding is tested before the parse, so a character lost in conversion is reported as
    // such and not as a rule error.
    const std::string bytes = ToCp1252(joined, &fits);
    if (!fits) {
      error->setText(QStringLiteral(
          "As regras têm um caractere que não existe no Windows-1252, a codificação do arquivo."));
      return;
    }
    try {
      // Called only for what it throws; the items are dropped and the text as typed is what gets
      // kept.
      ReadRulesText(bytes, kFieldKeys);
    } catch (const ERulesText& e) {
      error->setText(FromCp1252(e.what()));
      return;
    }
    result = joined;
    dialog.accept();
  });
  dialog.resize(720, 360);
  if (dialog.exec() != QDialog::Accepted) return false;
  rulesText = result;
  return true;
}

}  // namespace ravelin
