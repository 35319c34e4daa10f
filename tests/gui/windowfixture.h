// A window whose dialogs answer from the test: data files from dataAnswer,
// the printer a PDF file, saved reports "report.txt"; errors are collected.
#pragma once

#include <gtest/gtest.h>

#include <QPrinter>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dataviewer.h"
#include "errordisplay.h"
#include "fedit.h"

namespace ravelin::test {

// Every layout written by Enter starts with this line; its closing CRLF puts the test's own
// records on the lines after it.
inline const std::string kHeader =
    "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n";

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TDialogs d;
    d.OpenFile = [this](QWidget*, const QString& title, const QString& filter, const QString& folder) {
      titles.push_back(title.toStdString());
      filters.push_back(filter.toStdString());
      dirs.push_back(folder);
      return dataAnswer;
    };
    d.Printer = [this](QWidget*) {
      auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(Path("out.pdf"));
      return p;
    };
    d.SaveFile = [this](QWidget*, const QString&, const QString&, const QString&, const QString&) {
      return Path("report.txt");
    };
    // Installed before the window exists, so an error reported while it is built already lands in
    // errors.
    SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
    w = std::make_unique<TFEdit>(Path("hist.txt"), d);
    w->show();
    w->FormCreate({});
  }
  void TearDown() override {
    // The window goes first, while the sink can still store what its destruction reports. The sink
    // captures this, so it must be cleared before the fixture dies.
    w.reset();
    SetErrorSink(nullptr);
  }
  QString Path(const QString& n) const { return dir.filePath(n); }
  // Binary mode keeps the CRLF bytes as given. The temporary stream closes at the end of the
  // statement, so the file is complete before its path is returned.
  QString Write(const QString& name, const std::string& bytes) {
    std::ofstream(Path(name).toStdString(), std::ios::binary) << bytes;
    return Path(name);
  }
  // Opens the layout and enters "Visualizar" with the given data file.
  bool Enter(const std::string& layout, const std::string& data) {
    w->OpenLayout(Write("l.rvl", kHeader + layout));
    // The OpenFile hook reads dataAnswer when it is called, so it must be set before the page
    // change.
    dataAnswer = Write("d.txt", data);
    return w->PageControl1->ChangePage(1);
  }
  std::vector<TPalGrid*> Grids() { return w->Viewer().Grids(); }
  static QStringList Titles(TPalGrid* g) {
    QStringList t;
    for (int c = 0; c < g->ColCount(); ++c) t << g->Cells(c, 0);
    return t;
  }

  // Members are destroyed in reverse order, so the directory outlasts w.
  QTemporaryDir dir;
  std::unique_ptr<TFEdit> w;
  QString dataAnswer;
  std::vector<std::string> titles, errors, filters;
  std::vector<QString> dirs;
};

}  // namespace ravelin::test
