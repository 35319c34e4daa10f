// The seam between the window and the dialogs it opens: the program answers
// with real dialogs, the tests with their own answers.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace ravelin {

class TFNewReg;

// The window's file dialogs, questions and printer; tests answer them.
struct TDialogs {
  std::function<QString(QWidget*, const QString& title, const QString& filter, const QString& dir)>
      OpenFile;
  std::function<QString(QWidget*, const QString& title, const QString& filter,
                        const QString& suffix, const QString& initial)>
      SaveFile;
  std::function<QMessageBox::StandardButton(QWidget*, const QString& text,
                                            QMessageBox::StandardButtons buttons)>
      Ask;
  std::function<int(TFNewReg&)> ExecRecordDialog;
  // A printer ready to print, or null when printing is given up.
  std::function<std::unique_ptr<QPrinter>(QWidget*)> Printer;
  static TDialogs Default();
};

// Installs Qt's Brazilian Portuguese translation; false when it is not
// installed (Debian package qt6-translations-l10n).
bool LoadQtTranslations();

}  // namespace ravelin
