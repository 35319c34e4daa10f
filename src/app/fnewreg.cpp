/*
 * Builds the dialog for one record type and keeps its OK button in step with what is typed. Text
 * changes in the name, identifier and position boxes run edIdChange, which decides whether OK can
 * be pressed. Pressing it runs CheckValues, and the dialog is accepted only if that passes. The
 * values stay in the public controls; nothing here writes them to a layout.
 */
#include "fnewreg.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <stdexcept>

#include "errordisplay.h"
#include "layout/regs.h"
#include "localesettings.h"

namespace ravelin {

namespace {
// Letters typed in the box show in upper case, as they are stored.
void ForceUpperCase(QLineEdit* e) {
  // textEdited fires for the user's edits but not for setText, so the rewrite below does not call
  // this handler again.
  QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
    const QString up = t.toUpper();
    if (up != t) {
      // setText moves the cursor to the end, which would disrupt typing in the middle of a word.
      const int pos = e->cursorPosition();
      e->setText(up);
      e->setCursorPosition(pos);
    }
  });
}

// Blank, non-numeric or overflowing text gives def. With def 0, a blank size fails the check for
// at least 1, while a blank position passes as 0.
long long ToInt64Def(const QString& s, long long def) {
  bool ok = false;
  const long long v = s.trimmed().isEmpty() ? 0 : s.toLongLong(&ok);
  return ok ? v : def;
}
}  // namespace

TFNewReg::TFNewReg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Novo Registro"));
  setModal(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::HighlightedText));
  setPalette(pal);
  setAutoFillBackground(true);

  edNome = new QLineEdit(this);
  edNome->setMaxLength(20);
  ForceUpperCase(edNome);
  edId = new QLineEdit(this);
  ForceUpperCase(edId);
  esTam = new QLineEdit(this);
  edPosition = new QLineEdit(this);
  edPosition->setMaxLength(20);
  ForceUpperCase(edPosition);
  ComboBox1 = new QComboBox(this);
  // Items follow the order of kLineClassNames, so currentIndex() is also an index into that table.
  for (const char* name : kLineClassNames) ComboBox1->addItem(QString::fromLatin1(name));
  edGrupo = new QLineEdit(this);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn2 = new QPushButton(QStringLiteral("Cancela"), this);
  BitBtn1->setDefault(true);
  BitBtn1->setEnabled(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Registro"), this), 0, 0);
  grid->addWidget(edNome, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Id"), this), 1, 0);
  grid->addWidget(edId, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Tam:"), this), 1, 2);
  grid->addWidget(esTam, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Position"), this), 2, 0);
  grid->addWidget(edPosition, 2, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Tipo"), this), 3, 0);
  grid->addWidget(ComboBox1, 3, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Grupo"), this), 4, 0);
  grid->addWidget(edGrupo, 4, 1, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);

  // FormCreate
  ComboBox1->setCurrentIndex(1);
  for (QLineEdit* e : {edNome, edId, edPosition})
    connect(e, &QLineEdit::textChanged, this, [this] { edIdChange(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFNewReg::edIdChange() {
  // With a name and no identifier OK is enabled, until RequireId has been called.
  BitBtn1->setEnabled(!edNome->text().isEmpty() && (!requireId_ || !edId->text().isEmpty()));
}

void TFNewReg::RequireId() {
  requireId_ = true;
  // Boxes filled before this call send no further signal, so the button is updated here.
  edIdChange();
}

void TFNewReg::CheckValues() const {
  if (ToInt64Def(esTam->text(), 0) < 1)
    throw std::runtime_error(ToCp1252(QStringLiteral("Valor no Campo Tamanho Inválido.")));
  if (ComboBox1->currentIndex() < 0)
    throw std::runtime_error(ToCp1252(QStringLiteral("Tipo de Registro não Informado.")));
  if (ToInt64Def(edPosition->text(), 0) < 0)
    throw std::runtime_error(ToCp1252(QStringLiteral("Posição de Leitura Inválida.")));
  for (const QLineEdit* e : {edGrupo, edNome, edId}) ToFileText(e->text());
}

void TFNewReg::BitBtn1Click() {
  if (Guarded([this] { CheckValues(); }, this)) accept();
}

}  // namespace ravelin
