// ravelin: the layout editor.
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "fedit.h"
#include "startup.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace {

// Help and the version go to standard output, checked: a full disk or a
// closed pipe is a failure, not a silent exit 0.
int Print(const std::string& text) {
  try {
    ravelin::WriteAllToFd(1, text, "(saída padrão)");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ravelin: %s\n", ravelin::Cp1252ToUtf8(e.what()).c_str());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ravelin::GuardStandardDescriptors();
  ravelin::TStartArgs start = ravelin::SplitStartArgs(argc, argv);
  if (start.Action == ravelin::TStartArgs::Help) return Print(ravelin::StartUsage());
  if (start.Action == ravelin::TStartArgs::Version) return Print(ravelin::StartVersion());
  // Qt would abort with its own English words (and a core dump) where no
  // display answers.
  if (const std::string why = ravelin::NoDisplayMessage(start.QtArgs); !why.empty()) {
    std::fputs(why.c_str(), stderr);
    return 1;
  }
  // Qt sees the arguments before "--" only: a file named like one of its
  // options after "--" stays a file.
  int qtArgc = static_cast<int>(start.QtArgs.size());
  start.QtArgs.push_back(nullptr);
  QApplication app(qtArgc, start.QtArgs.data());
  QStringList args = QApplication::arguments();
  args.removeFirst();
  for (const QString& a : args)
    if (const std::string why = ravelin::UnknownOption(a.toStdString()); !why.empty()) {
      std::fputs((why + ravelin::StartUsage()).c_str(), stderr);
      return 2;
    }
  for (const std::string& f : start.Files) args << QFile::decodeName(f.c_str());
  QApplication::setApplicationName(QStringLiteral("ravelin"));
  // Lets the desktop match the window to the installed menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("ravelin"));
  ravelin::LoadQtTranslations();
  ravelin::TFEdit window;
  window.show();
  window.FormCreate(args);
  return app.exec();
}
