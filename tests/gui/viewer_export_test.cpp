// "Exportar dados...": the rows the viewer shows, in each of the core's row
// formats, read back by readers that are not the writers (the sqlite3 shell,
// python3's openpyxl), against what decoding the same file writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <cerrno>

#include "dataviewer.h"
#include "decode/datastream.h"
#include "decode/filereader.h"
#include "export/rowformat.h"
#include "failwrite.h"
#include "localesettings.h"
#include "text/fileio.h"
#include "viewerexport.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

const QString kLayout = QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
const QString kData = QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");

class ViewerExport : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    w->Dialogs().SaveFile = [this](QWidget*, const QString& title, const QString& filter,
                                   const QString&, const QString&) {
      saveTitles.push_back(title);
      saveFilters.push_back(filter);
      return target;
    };
    w->Dialogs().Ask = [this](QWidget*, const QString& text,
                              QMessageBox::StandardButtons buttons) {
      // A question (replace what is there?) is answered; a message is told.
      if (buttons != QMessageBox::Ok) {
        asked.push_back(text);
        return replaceAnswer;
      }
      told.push_back(text);
      return QMessageBox::Ok;
    };
  }
  void TearDown() override {
    ExportSettings() = TExportSettings();
    ravelin_fail_writes(nullptr, 0, 0);
    WindowFixture::TearDown();
  }
  void Open(const QString& layout, const QString& data) {
    w->resize(1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->OpenLayout(layout);
    dataAnswer = data;
    ASSERT_TRUE(w->PageControl1->ChangePage(1));
    QApplication::processEvents();
  }
  // The user clicks "Exportar dados..." and names `path`.
  void Export(const QString& path) {
    target = path;
    QToolButton* button = w->Viewer().ExportButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }
  QString Note() const { return w->Viewer().ExportNote()->text(); }
  static int ColumnOf(TPalGrid* g, const QString& title) {
    for (int c = 0; c < g->ColCount(); ++c)
      if (g->Cells(c, 0) == title) return c;
    return -1;
  }
  void Filter(TPalGrid* g, int col, const QString& text) {
    ClickCell(g, col, 1);
    QLineEdit* filter = w->Viewer().FilterBox();
    QTest::mouseClick(filter, Qt::LeftButton);
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClicks(filter, text);
    QTest::keyClick(filter, Qt::Key_Return);
  }
  // What `ravelin-cli decode --format F --out out` writes for the file: the
  // core's reader and the same format, as the command line drives them.
  static void Decode(const char* format, const QString& layout, const QString& data,
                     const QString& out) {
    const TRowFormatInfo* f = FindRowFormat(format);
    ASSERT_NE(f, nullptr);
    TRowFormatOptions options;
    options.Out = out.toStdString();
    options.Source.LayoutFile = layout.toStdString();
    options.Source.DataFile = data.toStdString();
    options.Source.RecordNames = RecordNamesOf(ReadFileBytes(layout.toStdString()));
    options.DatePattern = LocaleSettingsFrom(QLocale()).ShortDateFormat;
    if (f->ToFolder) QDir().mkpath(out);
    std::unique_ptr<TRowFormat> rows = MakeRowFormat(*f, options);
    TFileReader reader;
    reader.Options.Locale =
        f->Forms == TValueForms::Iso ? TLocaleSettings::Iso() : LocaleSettingsFrom(QLocale());
    reader.Options.LeaveOutBlankEnd = true;
    reader.Sink.LineConsumer = rows.get();
    TBufferedFileStream stream(data.toStdString());
    reader.Decode(layout.toStdString(), stream);
    rows->Commit();
  }
  // What an independent reader finds in an export: JSON Lines and CSV as
  // they stand, a workbook through openpyxl, a database through sqlite3.
  static QString ReadBack(const char* format, const QString& path) {
    const std::string_view name = format;
    if (name == "jsonl") return QString::fromUtf8(ReadFileBytes(path.toStdString()));
    if (name == "csv") {
      QString all;
      const QDir folder(path);
      for (const QString& f : folder.entryList(QDir::Files, QDir::Name))
        all += f + "\n" + QString::fromUtf8(ReadFileBytes(folder.filePath(f).toStdString()));
      return all;
    }
    QProcess p;
    if (name == "xlsx") {
      p.start("/usr/bin/python3",
              {"-c",
               "import sys, openpyxl\n"
               "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
               "for ws in wb.worksheets:\n"
               "    print('#', ws.title)\n"
               "    for row in ws.iter_rows(values_only=True): print(repr(row))\n",
               path});
    } else {
      p.start("sqlite3", {"-batch", path, ".dump"});
    }
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // The files of the test's folder, the layout and data files aside.
  QStringList Files() const {
    QStringList all = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                 QDir::Name);
    all.removeAll("hist.txt");
    return all;
  }

  QString target;
  std::vector<QString> saveTitles, saveFilters, told, asked;
  QMessageBox::StandardButton replaceAnswer = QMessageBox::Yes;
};

// The file types offered are the core's table of formats, in its order.
TEST_F(ViewerExport, TheDialogOffersTheCoresFormats) {
  Open(kLayout, kData);
  Export(QString());  // the user cancels the dialog: nothing written, nothing said
  ASSERT_EQ(saveTitles.size(), 1u);
  EXPECT_EQ(saveTitles[0], "Exportar dados");
  const QStringList entries = saveFilters[0].split(";;");
  ASSERT_EQ(static_cast<std::size_t>(entries.size()), RowFormats().size());
  for (std::size_t i = 0; i < RowFormats().size(); ++i)
    EXPECT_TRUE(entries[static_cast<int>(i)].endsWith(QStringLiteral("(*.%1)").arg(RowFormats()[i].Name)))
        << entries[static_cast<int>(i)].toStdString();
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(told.empty());
}

// The whole sample, in every format, is what decoding it writes.
TEST_F(ViewerExport, TheSampleInEveryFormatIsWhatDecodeWrites) {
  Open(kLayout, kData);
  for (const TRowFormatInfo& f : RowFormats()) {
    SCOPED_TRACE(f.Name);
    const QString mine = dir.filePath(QStringLiteral("viewer.%1").arg(f.Name));
    Export(mine);
    const QString written = f.ToFolder ? dir.filePath("viewer") : mine;
    EXPECT_TRUE(Note().startsWith("Exportadas 10 linhas para")) << Note().toStdString();
    EXPECT_TRUE(Note().contains(QDir::toNativeSeparators(written))) << Note().toStdString();
    const QString reference = dir.filePath(
        QString::fromLatin1(f.ToFolder ? "decode-%1" : "decode.%1").arg(f.Name));
    Decode(f.Name, kLayout, kData, reference);
    const QString got = ReadBack(f.Name, written);
    EXPECT_FALSE(got.isEmpty());
    EXPECT_EQ(got.toStdString(), ReadBack(f.Name, reference).toStdString());
  }
  EXPECT_TRUE(told.empty());
}

// Two batches: the batch headers and trailers each share one row of the
// viewer; every line is still written once, with its own number, in file
// order, as decoding writes them.
TEST_F(ViewerExport, RowsOfManyLinesExportEachLineInFileOrder) {
  const std::string sample = ReadFileBytes(kData.toStdString());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < sample.size();) {
    const std::size_t end = sample.find("\r\n", at);
    lines.push_back(sample.substr(at, end - at + 2));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 10u);
  std::string twice = lines[0];
  for (int batch = 0; batch < 2; ++batch)
    for (std::size_t k = 1; k < 9; ++k) twice += lines[k];
  twice += lines[9];
  const QString data = Write("twice.ret", twice);
  Open(kLayout, data);
  Export(dir.filePath("twice.jsonl"));
  EXPECT_TRUE(Note().startsWith("Exportadas 18 linhas")) << Note().toStdString();
  Decode("jsonl", kLayout, data, dir.filePath("decoded.jsonl"));
  EXPECT_EQ(ReadFileBytes(dir.filePath("twice.jsonl").toStdString()),
            ReadFileBytes(dir.filePath("decoded.jsonl").toStdString()));
  // and a database of them holds every line once
  Export(dir.filePath("twice.sqlite"));
  EXPECT_TRUE(Note().startsWith("Exportadas 18 linhas")) << Note().toStdString();
}

// A filter keeps its grid's rows; the export holds exactly the rows shown,
// in file order; a sort exports grid after grid in the order shown.
TEST_F(ViewerExport, AFilteredAndSortedViewExportsExactlyTheRowsShown) {
  Open(kLayout, kData);
  TPalGrid* t = w->Viewer().Grids()[2];
  const int seq = ColumnOf(t, "SEQUENCIAL");
  ASSERT_GT(seq, 0);
  Filter(t, seq, "3");
  ASSERT_EQ(t->RowCount(), 2);
  ASSERT_EQ(t->Cells(0, 1), "5");
  const QRegularExpression lineOf(QStringLiteral("^\\{\"line\": (\\d+),"));
  auto lines = [&](const QString& path) {
    QStringList got;
    for (const QString& row : QString::fromUtf8(ReadFileBytes(path.toStdString())).split('\n'))
      if (!row.isEmpty()) {
        const auto m = lineOf.match(row);
        got << (m.hasMatch() ? m.captured(1) : row);
      }
    return got;
  };
  Export(dir.filePath("filtered.jsonl"));
  // lines 3 and 7 are the T lines the filter leaves out
  EXPECT_EQ(lines(dir.filePath("filtered.jsonl")).join(' ').toStdString(), "1 2 4 5 6 8 9 10");
  EXPECT_TRUE(Note().startsWith("Exportadas 8 linhas")) << Note().toStdString();
  // the same rows, values and all, as the whole file's rows of those lines
  Decode("jsonl", kLayout, kData, dir.filePath("all.jsonl"));
  QStringList kept;
  for (const QString& row : QString::fromUtf8(ReadFileBytes(dir.filePath("all.jsonl").toStdString()))
                                .split('\n', Qt::SkipEmptyParts))
    if (!row.startsWith("{\"line\": 3,") && !row.startsWith("{\"line\": 7,")) kept << row;
  EXPECT_EQ(ReadFileBytes(dir.filePath("filtered.jsonl").toStdString()),
            (kept.join('\n') + '\n').toStdString());
  // a database of the filtered view: one row in the T table, line 5
  Export(dir.filePath("filtered.sqlite"));
  QProcess q;
  q.start("sqlite3", {"-batch", dir.filePath("filtered.sqlite"),
                      "select group_concat(name, ' ') from sqlite_master where type = 'table'"});
  ASSERT_TRUE(q.waitForFinished(30000));
  const QStringList tables =
      QString::fromUtf8(q.readAllStandardOutput()).trimmed().split(' ', Qt::SkipEmptyParts);
  int counted = 0;
  for (const QString& table : tables) {
    if (table == "layout") continue;
    QProcess c;
    c.start("sqlite3", {"-batch", dir.filePath("filtered.sqlite"),
                        QStringLiteral("select count(*) from \"%1\"").arg(table)});
    ASSERT_TRUE(c.waitForFinished(30000));
    counted += QString::fromUtf8(c.readAllStandardOutput()).trimmed().toInt();
  }
  EXPECT_EQ(counted, 8) << tables.join(' ').toStdString();
  // a workbook of it, read by openpyxl: the T sheet holds its title and line 5
  Export(dir.filePath("filtered.xlsx"));
  const QString book = ReadBack("xlsx", dir.filePath("filtered.xlsx"));
  const QString sheetT = book.section(QStringLiteral("# T "), 1).section(QStringLiteral("\n# "), 0, 0);
  QStringList rowsT = sheetT.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rowsT.size(), 3) << sheetT.toStdString();  // its name, the titles, one row
  EXPECT_TRUE(rowsT[2].startsWith("(5, ")) << rowsT[2].toStdString();
  EXPECT_EQ(book.count(QRegularExpression(QStringLiteral("\n\\(\\d+, "))), 8) << book.toStdString();
  // CSV files of it: the T file holds its header and line 5 (SEQUENCIAL 00003)
  Export(dir.filePath("filtered-csv.csv"));
  const QStringList csvT =
      QString::fromUtf8(ReadFileBytes(dir.filePath("filtered-csv/T.csv").toStdString()))
          .split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(csvT.size(), 2) << csvT.join('|').toStdString();
  EXPECT_TRUE(csvT[1].startsWith("999,0001,00003,")) << csvT[1].toStdString();

  // a sort on the U grid, descending: the grids one after the other
  Filter(t, seq, "");
  TPalGrid* u = w->Viewer().Grids()[3];
  const int useq = ColumnOf(u, "SEQUENCIAL");
  ASSERT_GT(useq, 0);
  ClickCell(u, useq, 0);
  ClickCell(u, useq, 0);
  ASSERT_EQ(u->Cells(0, 1).toStdString(), "8");
  Export(dir.filePath("sorted.jsonl"));
  EXPECT_EQ(lines(dir.filePath("sorted.jsonl")).join(' ').toStdString(), "1 2 3 5 7 8 6 4 9 10");
}

// A write that fails (a full disk) leaves the old file as it was, nothing
// beside it, and says what failed and where.
TEST_F(ViewerExport, AFailedWriteLeavesTheOldFileWholeAndSaysWhere) {
  Open(kLayout, kData);
  for (const TRowFormatInfo& f : RowFormats()) {
    if (f.ToFolder) continue;  // its files are each replaced like these
    SCOPED_TRACE(f.Name);
    const QString path = dir.filePath(QStringLiteral("old.%1").arg(f.Name));
    Write(QStringLiteral("old.%1").arg(f.Name), "the old export");
    const QStringList before = Files();
    told.clear();
    ravelin_fail_writes(dir.path().toUtf8().constData(), ENOSPC, 0);
    Export(path);
    ravelin_fail_writes(nullptr, 0, 0);
    EXPECT_EQ(ReadFileBytes(path.toStdString()), "the old export");
    EXPECT_EQ(Files().join(' ').toStdString(), before.join(' ').toStdString());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith("Não foi possível exportar para " +
                                   QDir::toNativeSeparators(path)))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("ficou como estava")) << told[0].toStdString();
    EXPECT_EQ(Note().toStdString(), told[0].toStdString());
  }
  // a CSV folder on a full disk: the files already there stay
  QDir().mkpath(dir.filePath("csv"));
  Write("csv/0.csv", "old");
  ravelin_fail_writes(dir.path().toUtf8().constData(), ENOSPC, 0);
  Export(dir.filePath("csv.csv"));
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_EQ(ReadFileBytes(dir.filePath("csv/0.csv").toStdString()), "old");
  EXPECT_EQ(QDir(dir.filePath("csv")).entryList(QDir::Files), QStringList{"0.csv"});
}

// A long export shows its progress; Cancel stops it and leaves the old file.
TEST_F(ViewerExport, CancelStopsALongExportAndKeepsTheOldFile) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=9,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=V;SIZE=8;"
      "FORMAT=N;OBSERV=\"\"\r\n";
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "1" + std::to_string(10000000 + i) + "\r\n";
  w->resize(1000, 760);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ASSERT_TRUE(Enter(layout, data));
  QApplication::processEvents();
  ExportSettings().ProgressDelayMs = 0;
  int shown = 0;
  ExportSettings().OnProgress = [&shown](QProgressDialog& progress) {
    // the user clicks Cancel once the bar has moved
    if (++shown != 3) return;
    EXPECT_GT(progress.value(), 0);
    QPushButton* cancel = progress.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  };
  Write("old.jsonl", "the old export");
  const QStringList before = Files();
  Export(dir.filePath("old.jsonl"));
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(ReadFileBytes(dir.filePath("old.jsonl").toStdString()), "the old export");
  EXPECT_EQ(Files().join(' ').toStdString(), before.join(' ').toStdString());
  EXPECT_EQ(Note().toStdString(),
            ("Exportação cancelada: " + QDir::toNativeSeparators(dir.filePath("old.jsonl")) +
             " ficou como estava.").toStdString());
  EXPECT_TRUE(told.empty());
  // uncancelled, the same export writes every row
  ExportSettings().OnProgress = nullptr;
  Export(dir.filePath("old.jsonl"));
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(dir.filePath("old.jsonl").toStdString())).count('\n'),
            40000);
}

// What is at the target already goes only when the user says so: a file,
// or a CSV folder with files in it; a new file or an empty folder asks
// nothing.
TEST_F(ViewerExport, WhatIsThereAlreadyIsReplacedOnlyWhenTheUserSaysSo) {
  Open(kLayout, kData);
  Write("old.jsonl", "the old export");
  const QString old = dir.filePath("old.jsonl"), where = QDir::toNativeSeparators(old);
  replaceAnswer = QMessageBox::No;
  Export(old);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].toStdString(),
            ("O arquivo " + where + " já existe. Deseja substituí-lo?").toStdString());
  EXPECT_EQ(ReadFileBytes(old.toStdString()), "the old export");
  EXPECT_EQ(Note().toStdString(),
            ("Exportação não feita: " + where + " ficou como estava.").toStdString());
  replaceAnswer = QMessageBox::Yes;
  Export(old);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(old.toStdString())).count('\n'), 10);
  // a new file and an empty folder: nothing to ask
  Export(dir.filePath("new.jsonl"));
  QDir().mkpath(dir.filePath("empty"));
  Export(dir.filePath("empty.csv"));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(QDir(dir.filePath("empty")).isEmpty());
  // a folder with files: asked, and kept whole on No
  replaceAnswer = QMessageBox::No;
  QDir().mkpath(dir.filePath("full"));
  Write("full/T.csv", "mine");
  Export(dir.filePath("full.csv"));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_TRUE(asked[2].startsWith("A pasta " + QDir::toNativeSeparators(dir.filePath("full")) +
                                  " já existe e tem arquivos."))
      << asked[2].toStdString();
  EXPECT_EQ(QDir(dir.filePath("full")).entryList(QDir::Files), QStringList{"T.csv"});
  EXPECT_EQ(ReadFileBytes(dir.filePath("full/T.csv").toStdString()), "mine");
  EXPECT_TRUE(told.empty());
}

// A failed export to where nothing was leaves nothing there (the CSV
// folder made for it goes too) and does not speak of an old file.
TEST_F(ViewerExport, AFailedExportWhereNothingWasLeavesNothing) {
  Open(kLayout, kData);
  for (const TRowFormatInfo& f : RowFormats()) {
    SCOPED_TRACE(f.Name);
    const QString path = dir.filePath(QStringLiteral("new.%1").arg(f.Name));
    const QString where = QDir::toNativeSeparators(
        f.ToFolder ? dir.filePath(QStringLiteral("new")) : path);
    const QStringList before = Files();
    told.clear();
    ravelin_fail_writes(dir.path().toUtf8().constData(), ENOSPC, 0);
    Export(path);
    ravelin_fail_writes(nullptr, 0, 0);
    EXPECT_EQ(Files().join(' ').toStdString(), before.join(' ').toStdString());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].endsWith("Nada foi gravado em " + where + ".")) << told[0].toStdString();
    EXPECT_FALSE(told[0].contains("ficou como estava")) << told[0].toStdString();
  }
  EXPECT_TRUE(asked.empty());
}

// While the file is still read the grids are not the file: the export
// button waits, and takes its turn once the reading is done.
TEST_F(ViewerExport, NoExportWhileTheFileIsStillRead) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=9,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=V;SIZE=8;"
      "FORMAT=N;OBSERV=\"\"\r\n";
  std::string data;
  for (int i = 0; i < 40000; ++i) data += "1" + std::to_string(10000000 + i) + "\r\n";
  w->resize(1000, 760);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  bool clicked = false, enabled = true;
  w->Viewer().OnPumpForTesting = [&] {
    if (clicked || w->Viewer().Grids().empty()) return;
    clicked = true;
    QToolButton* button = w->Viewer().ExportButton();
    enabled = button->isEnabled();
    target = dir.filePath("mid.jsonl");
    QTest::mouseClick(button, Qt::LeftButton);
  };
  ASSERT_TRUE(Enter(layout, data));
  w->Viewer().OnPumpForTesting = nullptr;
  QApplication::processEvents();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(saveTitles.empty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("mid.jsonl")));
  EXPECT_TRUE(w->Viewer().ExportButton()->isEnabled());
  Export(dir.filePath("after.jsonl"));
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(dir.filePath("after.jsonl").toStdString())).count('\n'),
            40000);
  // the count as the grids' titles write numbers
  EXPECT_TRUE(Note().startsWith("Exportadas " + QLocale().toString(40000) + " linhas"))
      << Note().toStdString();
}

}  // namespace
}  // namespace ravelin::test
