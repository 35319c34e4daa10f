#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Editor de Lay-Out de Arquivo"));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
