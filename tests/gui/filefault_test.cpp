// What the editor does when a file cannot be written or read: the old file
// stays as it was, no temporary file is left, and the user is told why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "errordisplay.h"
#include "failwrite.h"
#include "fedit.h"
#include "fnewreg.h"
#include "text/fileio.h"
#include "windowdriver.h"

namespace ravelin::test {
namespace {

const char* kWorked = RAVELIN_TEST_DATA "/worked.rvl";

// Every question answered Yes, the printer a PDF file beside the layout.
class FileFaults : public WindowDriver {
 public:
  FileFaults() {
    askDefault = QMessageBox::Yes;
    printerFile = QStringLiteral("layout.pdf");
  }
  void SetUp() override {
    WindowDriver::SetUp();
    Write("layout.rvl", ReadFileBytes(kWorked));
    Write("second.rvl", ReadFileBytes(kWorked));
  }
  // Retypes a formatting box as a user does: click, select all, type.
  void Retype(QLineEdit* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
  }
  std::string Entries() const {
    return QDir(dir.path())
        .entryList(QDir::Files | QDir::System | QDir::Hidden)
        .join(' ')
        .toStdString();
  }
  std::string Title() const { return w->windowTitle().remove("[*]").toStdString(); }
  std::string TitleOf(const QString& name) const {
    return (Path(name) + " - Editor de Lay-Out de Arquivo").toStdString();
  }
  bool ErrorSays(const QString& text) const {
    for (const std::string& e : errors)
      if (QString::fromStdString(e).contains(text)) return true;
    return false;
  }
};

struct WriteCase {
  const char* name;
  const char* target;  // the file the action writes
  int err;
  const char* reason;
  std::function<void(FileFaults&)> action;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class EditorWrites : public FileFaults, public ::testing::WithParamInterface<WriteCase> {};

// Every file the editor writes, on a disk that fails: the file keeps its old
// bytes, the user reads the system's reason, and then, with the disk well
// again, the same action does write (so the case really went through a write).
TEST_P(EditorWrites, FailureKeepsTheOldFileAndTellsWhy) {
  const WriteCase& c = GetParam();
  OpenByToolbar("layout.rvl");
  ASSERT_EQ(Title(), TitleOf("layout.rvl"));
  if (!QFile::exists(Path(c.target))) Write(c.target, "old bytes\r\n");
  const std::string before = Read(c.target);
  const std::string entries = Entries();
  errors.clear();

  ravelin_fail_writes(c.target, c.err, 0);
  c.action(*this);
  EXPECT_GT(ravelin_failed_writes(), 0) << "the action wrote nothing";
  ravelin_fail_writes(nullptr, 0, 0);

  EXPECT_EQ(Read(c.target), before);
  EXPECT_EQ(Entries(), entries) << "a temporary file was left behind";
  ASSERT_TRUE(ErrorSays(c.reason)) << (errors.empty() ? "no message" : errors[0]);
  EXPECT_TRUE(ErrorSays(c.target));
  EXPECT_EQ(Title(), TitleOf("layout.rvl"));

  errors.clear();
  c.action(*this);
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_NE(Read(c.target), before);
}

const WriteCase kWriteCases[] = {
    {"Save", "layout.rvl", ENOSPC, "No space left on device",
     [](FileFaults& f) {
       f.Retype(f.w->edData, "yyyymmdd");
       f.ClickToolbar(f.w->TBXItem3);
     }},
    {"SaveAsOverAnotherFile", "other.rvl", EIO, "Input/output error",
     [](FileFaults& f) {
       f.saveAnswers = {f.Path("other.rvl")};
       f.ClickToolbar(f.w->TBXItem2);
     }},
    {"History", "hist.txt", ENOSPC, "No space left on device",
     [](FileFaults& f) {
       f.OpenByToolbar("second.rvl");
       f.OpenByToolbar("layout.rvl");
     }},
    {"ExportText", "report.txt", ENOSPC, "No space left on device",
     [](FileFaults& f) {
       f.saveAnswers = {f.Path("report.txt")};
       f.ClickToolbar(f.w->TBXItem7);
     }},
    {"PrintToPdf", "layout.pdf", EDQUOT, "Disk quota exceeded",
     [](FileFaults& f) { f.ClickToolbar(f.w->TBXItem6); }},
};
INSTANTIATE_TEST_SUITE_P(Disk, EditorWrites, ::testing::ValuesIn(kWriteCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A failed "Salvar Como" to a new name is not a save: the window keeps the
// old name and the history does not list the file that was not written.
TEST_F(FileFaults, FailedSaveAsIsNotTakenForASave) {
  OpenByToolbar("layout.rvl");
  const std::string history = Read("hist.txt");
  ravelin_fail_writes("new.rvl", ENOSPC, 0);
  saveAnswers = {Path("new.rvl")};
  ClickToolbar(w->TBXItem2);
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_FALSE(QFile::exists(Path("new.rvl")));
  EXPECT_TRUE(ErrorSays("No space left on device"));
  EXPECT_EQ(Title(), TitleOf("layout.rvl"));
  EXPECT_EQ(Read("hist.txt"), history);
}

// Text the layout file cannot hold is refused where it is typed, again at
// saving, and in the record dialog: never written as "?".
TEST_F(FileFaults, TextOutsideWindows1252IsRefused) {
  OpenByToolbar("layout.rvl");
  const std::string before = Read("layout.rvl");
  // The record dialog: OK with such a name shows the message and stays open.
  bool stayedOpen = false;
  fillDialog = [&](TFNewReg& dlg) {
    dlg.show();
    TypeText(QString::fromUtf8("Łódź"), dlg.edNome);
    QTest::keyClicks(dlg.edId, "2");
    QTest::keyClicks(dlg.esTam, "10");
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    stayedOpen = dlg.result() != QDialog::Accepted;
    return dlg.result();
  };
  QTest::mouseClick(w->btInc, Qt::LeftButton);
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "O texto \"?ÓD?\" tem caracteres que o arquivo (Windows-1252) não comporta (U+0141, "
            "U+0179).");
  EXPECT_EQ(w->lsRegs->count(), 1);

  // A cell: the characters stay out of it as they are typed, named in one
  // message; what the file can hold is kept and saved, never as "?".
  errors.clear();
  ClickCell(7, 2);
  TypeText(QString::fromUtf8("Łódź ✓"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
  EXPECT_EQ(errors[0],
            "Registro \"1 DETALHE\", campo 2: os caracteres U+0141, U+017A, U+2713 não existem "
            "no Windows-1252, a codificação do arquivo: ficaram fora do campo.");
  EXPECT_EQ(w->sgCampos->Cells(7, 2), QString::fromUtf8("ód "));

  errors.clear();
  ClickToolbar(w->TBXItem3);
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  EXPECT_NE(Read("layout.rvl")
                .find("OBSERV=\"\xF3"
                      "d \""),
            std::string::npos);
  EXPECT_EQ(Read("layout.rvl").find('?'), std::string::npos);
  EXPECT_NE(Read("layout.rvl"), before);
}

// A folder or a FIFO where a layout or the history is expected: a message,
// no hang, and the open layout stays.
TEST_F(FileFaults, FoldersAndFifosAreNotLayouts) {
  OpenByToolbar("layout.rvl");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.rvl"));
  ASSERT_EQ(mkfifo(Path("fifo.rvl").toLocal8Bit().constData(), 0600), 0);
  for (const char* name : {"folder.rvl", "fifo.rvl"}) {
    SCOPED_TRACE(name);
    errors.clear();
    OpenByToolbar(name);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Title(), TitleOf("layout.rvl"));
    EXPECT_EQ(w->lsRegs->count(), 1);
  }
  // The recent-files menu lists only files.
  Write("hist.txt",
        (Path("folder.rvl") + "\r\n" + Path("fifo.rvl") + "\r\n" + Path("layout.rvl") + "\r\n")
            .toStdString());
  w->GeraHistMenu();
  QStringList items;
  for (QAction* a : w->openButton->menu()->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items.join('|').toStdString(), ("&1 - " + Path("layout.rvl")).toStdString());
}

// The system's reasons under pt_BR.UTF-8 are UTF-8: the window shows them
// as they are ("Permissão negada"), not read as Windows-1252 ("PermissÃ£o
// negada"). The locale is made for the test with localedef (the machine may
// hold only the C locales); without it the test cannot show the fault.
class PortugueseReasons : public FileFaults {
 public:
  void SetUp() override {
    FileFaults::SetUp();
    locales = std::make_unique<QTemporaryDir>();
    const QString made = locales->filePath("pt_BR.UTF-8");
    const std::string cmd = "localedef -i pt_BR -f UTF-8 '" + made.toStdString() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0 && !QFileInfo::exists(made)) GTEST_SKIP() << "no localedef";
    oldLocpath = qgetenv("LOCPATH");
    qputenv("LOCPATH", locales->path().toLocal8Bit());
    oldLocale = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8") ||
        std::string(std::strerror(EACCES)) != "Permiss\xC3\xA3o negada")
      GTEST_SKIP() << "pt_BR.UTF-8 reasons not available (locales, libc-l10n)";
  }
  void TearDown() override {
    if (!oldLocale.empty()) std::setlocale(LC_ALL, oldLocale.c_str());
    if (locales) qputenv("LOCPATH", oldLocpath);
    FileFaults::TearDown();
  }
  bool Garbled() const {
    for (const std::string& e : errors)
      if (QString::fromStdString(e).contains(QString::fromUtf8("Ã"))) return true;
    return false;
  }
  std::unique_ptr<QTemporaryDir> locales;
  QByteArray oldLocpath;
  std::string oldLocale;
};

// Saving where the system refuses the write (as onto a read-only file).
TEST_F(PortugueseReasons, SavingShowsTheReasonAsTheSystemSaysIt) {
  OpenByToolbar("layout.rvl");
  errors.clear();
  ravelin_fail_writes("layout.rvl", EACCES, 0);
  Retype(w->edData, "yyyymmdd");
  ClickToolbar(w->TBXItem3);
  ravelin_fail_writes(nullptr, 0, 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(ErrorSays(QString::fromUtf8("Permissão negada"))) << errors[0];
  EXPECT_FALSE(Garbled()) << errors[0];
}

// A data file the viewer cannot open.
TEST_F(PortugueseReasons, ViewingAMissingFileShowsTheReasonAsTheSystemSaysIt) {
  OpenByToolbar("layout.rvl");
  errors.clear();
  openAnswers = {Path("sumiu.ret")};
  ClickToolbar(w->TBXItem5);
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(ErrorSays(QString::fromUtf8("Arquivo ou diretório inexistente")))
      << errors[0];
  EXPECT_FALSE(Garbled()) << errors[0];
}

TEST(HistoryFile, AFifoAsTheHistoryDoesNotHangTheWindow) {
  QTemporaryDir dir;
  const QString hist = dir.filePath("hist.txt");
  ASSERT_EQ(mkfifo(hist.toLocal8Bit().constData(), 0600), 0);
  std::vector<QString> errors;
  SetErrorSink([&](const QString& m) { errors.push_back(m); });
  {
    TFEdit w(hist, TDialogs{});
    w.FormCreate({});
  }
  SetErrorSink(nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].contains(QString::fromUtf8("não é um arquivo comum")))
      << errors[0].toStdString();
}

}  // namespace
}  // namespace ravelin::test
