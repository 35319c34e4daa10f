#include "dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTranslator>

#include "fnewreg.h"

namespace ravelin {

namespace {

QString SaveFileDialog(QWidget* parent, const QString& title, const QString& filter,
                       const QString& suffix, const QString& initial) {
  QFileDialog dlg(parent, title, QString(), filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setOption(QFileDialog::DontConfirmOverwrite);
  dlg.setDefaultSuffix(suffix);
  // A name typed without a suffix takes the type chosen in the list, not
  // the first one's ("CSV (*.csv)" chosen, "retorno" typed: retorno.csv).
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& chosen) {
    static const QRegularExpression kSuffix(QStringLiteral("\\(\\*\\.([^ ;)]+)"));
    const QRegularExpressionMatch m = kSuffix.match(chosen);
    if (m.hasMatch()) dlg.setDefaultSuffix(m.captured(1));
  });
  if (!initial.isEmpty()) dlg.selectFile(initial);
  return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
             ? dlg.selectedFiles().first()
             : QString();
}

std::unique_ptr<QPrinter> ChoosePrinter(QWidget* parent) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // No printer here: the same report as a PDF file.
    if (QMessageBox::question(parent, QStringLiteral("Imprimir Layout"),
                              QStringLiteral("Nenhuma impressora está instalada.\nDeseja salvar o "
                                             "relatório como PDF?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return nullptr;
    const QString file =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Salvar como PDF"),
                                     QStringLiteral("layout.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty()) return nullptr;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    return printer;
  }
  // The dialog writes the chosen settings into this same printer object, so accepting it leaves
  // the printer ready to hand over.
  QPrintDialog dlg(printer.get(), parent);
  if (dlg.exec() != QDialog::Accepted) return nullptr;
  return printer;
}

}  // namespace

TDialogs TDialogs::Default() {
  TDialogs d;
  d.OpenFile = [](QWidget* parent, const QString& title, const QString& filter,
                  const QString& dir) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
  };
  d.SaveFile = SaveFileDialog;
  d.Ask = [](QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
    // A box with only OK asks nothing: it tells of a failure.
    if (buttons == QMessageBox::Ok)
      return QMessageBox::warning(parent, QStringLiteral("Ravelin"), text, buttons);
    return QMessageBox::question(parent, QStringLiteral("Confirmação"), text, buttons);
  };
  d.ExecRecordDialog = [](TFNewReg& dlg) { return dlg.exec(); };
  d.Printer = ChoosePrinter;
  return d;
}

// The translator is static because Qt keeps only the pointer passed to installTranslator; a local
// one would be gone on return.
bool LoadQtTranslations() {
  // Qt's own texts (the buttons of questions, the file dialogs) in the
  // program's language, whatever the system's locale.
  static QTranslator translator;
  if (!translator.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(&translator);
  return true;
}

}  // namespace ravelin
