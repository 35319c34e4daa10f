// ravelin: the layout editor.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "fedit.h"
#include "text/fileio.h"

// Starts the editor, or prints command-line alternatives and returns 1 when there is no display.
// That test comes before QApplication is built, since Qt ends the process itself when it cannot
// reach a display. The window is shown first and then given the arguments without the program
// name.
int main(int argc, char** argv) {
  ravelin::GuardStandardDescriptors();
  // An empty variable counts as unset. Setting QT_QPA_PLATFORM, for example to offscreen, lets the
  // editor start without a display.
  const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
                         qEnvironmentVariableIsEmpty("DISPLAY") &&
                         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (noDisplay) {
    std::fprintf(stderr,
                 "ravelin: não há tela gráfica (DISPLAY não está definido), então o editor não "
                 "pode abrir.\n"
                 "  Numa tela virtual:   xvfb-run -a ravelin [LAYOUT.rvl]\n"
                 "  Sem janela, a mesma leitura pela linha de comando:\n"
                 "    ravelin-cli check LAYOUT.rvl [DADOS]\n"
                 "    ravelin-cli decode LAYOUT.rvl DADOS --format csv --out PASTA\n"
                 "    ravelin-cli report LAYOUT.rvl\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ravelin"));
  // Lets the desktop match the window to the installed menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("ravelin"));
  ravelin::LoadQtTranslations();
  ravelin::TFEdit window;
  window.show();
  QStringList args = QApplication::arguments();
  args.removeFirst();
  window.FormCreate(args);
  return app.exec();
}
