/*
 * Turns exceptions into text and shows it, through a replaceable sink when one is set and
 * otherwise in a message box.
 */
#include "errordisplay.h"

#include <QApplication>
#include <QMessageBox>

#include "localesettings.h"

namespace ravelin {
namespace {
ErrorSink& Sink() {
  static ErrorSink sink;
  return sink;
}
}  // namespace

QString ErrorText(const std::exception& e) {
  QString text = FromCp1252(e.what());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

void SetErrorSink(ErrorSink sink) {
  Sink() = std::move(sink);
}

void ShowErrorText(const QString& text, QWidget* parent) {
  // An empty std::function tests false, so passing one to SetErrorSink brings the message box
  // back.
  if (Sink()) {
    Sink()(text);
    return;
  }
  QMessageBox::critical(parent ? parent : QApplication::activeWindow(), QStringLiteral("Ravelin"),
                        text);
}

void ShowError(const std::exception& e, QWidget* parent) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  ShowErrorText(ErrorText(e), parent);
}

}  // namespace ravelin
