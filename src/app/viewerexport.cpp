#include "viewerexport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "dataviewer.h"
#include "dialogs.h"
#include "export/rowformat.h"
#include "fedit.h"
#include "localesettings.h"

namespace ravelin {

TExportSettings& ExportSettings() {
  static TExportSettings settings;
  return settings;
}

QWidget* MakeExportBar(TDataViewer& viewer, QWidget* parent, QToolButton*& button, QLabel*& note) {
  auto* bar = new QWidget(parent);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 0, 4, 2);
  button = new QToolButton(bar);
  button->setObjectName(QStringLiteral("viewerExport"));
  button->setText(QStringLiteral("Exportar dados..."));
  button->setToolTip(QStringLiteral(
      "Grava as linhas que as grades mostram (com o filtro e a ordem delas) em JSON Lines, CSV, "
      "Excel ou SQLite"));
  QObject::connect(button, &QToolButton::clicked, bar,
                   [&viewer, bar] { ExportShownRows(viewer, bar->window()); });
  // At the left whether a note stands beside it or not: a second click
  // lands where the first did.
  row->addWidget(button, 0, Qt::AlignLeft);
  note = new QLabel(bar);
  note->setObjectName(QStringLiteral("viewerExportNote"));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(note, 1);
  return bar;
}

namespace {
// What the save dialog calls each format: the command line's help speaks
// of its options (--out), which a window has not.
QString ShownName(const TRowFormatInfo& f) {
  const std::string_view name = f.Name;
  if (name == "jsonl") return QStringLiteral("JSON Lines: um objeto JSON por linha de dados");
  if (name == "csv")
    return QStringLiteral("CSV: uma pasta com o nome dado, um arquivo por tipo de registro");
  if (name == "xlsx")
    return QStringLiteral("Planilha Excel: uma aba por tipo de registro");
  if (name == "sqlite")
    return QStringLiteral("Banco SQLite: uma tabela por tipo de registro");
  return QString::fromLatin1(f.Name).toUpper();  // a format this list does not know yet
}
}  // namespace

QString ExportFilter() {
  QStringList entries;
  for (const TRowFormatInfo& f : RowFormats())
    entries << QStringLiteral("%1 (*.%2)").arg(ShownName(f), QString::fromLatin1(f.Name));
  return entries.join(QStringLiteral(";;"));
}

namespace {

// The format a target's type names (its suffix is the format's name).
const TRowFormatInfo* FormatOf(const QString& path) {
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
  return FindRowFormat(std::string_view(suffix.constData(), static_cast<std::size_t>(suffix.size())));
}

// A line to write: its number, where it starts, its record type, and
// whether all its values were read.
struct TLineAt {
  std::int64_t Line;
  std::uint64_t Offset;
  std::size_t Record;
  bool Whole;
};

// Thrown when the user cancels: the run is undone like a failure, but told
// as what the user asked for.
struct ECancelled {};

class TExport {
 public:
  TExport(TDataViewer& viewer, QWidget* parent) : viewer_(viewer), parent_(parent) {}

  // The rows written; throws on a failure, ECancelled on a cancel.
  std::size_t Run(const TRowFormatInfo& format, const TRowFormatOptions& options) {
    std::shared_ptr<TViewedFile> shown = viewer_.File();
    if (!shown || !shown->HasLayout()) throw std::runtime_error(ToCp1252(QStringLiteral(
                                                "Não há dados lidos para exportar.")));
    // Typed formats read numbers and dates back from their ISO forms; the
    // text formats take what the grids show. The lines are read again from
    // the file the viewer holds open, through the same layout.
    file_ = shown;
    std::unique_ptr<TViewedFile> iso;
    if (format.Forms == TValueForms::Iso) {
      iso = std::make_unique<TViewedFile>(shown->Path());
      iso->SetLayout(shown->Params(), shown->Records(), TLocaleSettings::Iso());
      iso->SetDataEnd(shown->DataEnd());
      reader_ = iso.get();
    } else {
      reader_ = shown.get();
    }
    const TViewedFile::Scan scan(shown.get());
    if (!shown->Unchanged(true)) throw Changed();
    out_ = MakeRowFormat(format, options);
    try {
      out_->Begin(shown->Records());
      WriteRows();
      // A file changed while it was read again gives no export of it.
      if (!shown->Unchanged(true)) throw Changed();
      if (progress_) progress_->setLabelText(QStringLiteral("Gravando o arquivo..."));
      QApplication::processEvents();
      out_->Commit();
    } catch (...) {
      out_->Abort();
      progress_.reset();
      throw;
    }
    progress_.reset();
    return written_;
  }
  std::size_t LeftOut() const { return leftOut_; }

 private:
  static std::runtime_error Changed() {
    return std::runtime_error(ToCp1252(QStringLiteral(
        "o arquivo de dados mudou no disco depois de lido; abra-o de novo para exportá-lo")));
  }

  void WriteRows() {
    const std::vector<TDataViewer::ShownGrid> grids = viewer_.ShownGrids();
    bool sorted = false;
    for (const auto& g : grids) {
      total_ += g.Shown;
      sorted = sorted || g.Sorted;
    }
    timer_.start();
    if (sorted) {
      // A sort orders one grid: the grids follow one another.
      for (const auto& g : grids)
        for (std::size_t shown = 0; shown < g.Shown; ++shown)
          WriteRow(*g.Rows, g.Rows->DataRowOf(shown));
      return;
    }
    // In file order: the grids' lines merged by their numbers (a filter
    // keeps each grid's rows in file order). A grid whose rows hold many
    // lines (rare) gives its lines sorted first, the others a row at a time.
    struct Stream {
      const TDataViewer::ShownGrid* Grid = nullptr;
      std::size_t At = 0;           // the next shown row, or line in Lines
      std::vector<TLineAt> Lines;   // a grid of rows of many lines
      bool Many = false;
    };
    std::vector<Stream> streams;
    for (const auto& g : grids) {
      Stream s;
      s.Grid = &g;
      s.Many = g.Rows->HasRowsOfManyLines();
      if (s.Many) {
        for (std::size_t shown = 0; shown < g.Shown; ++shown)
          g.Rows->ForEachLine(g.Rows->DataRowOf(shown),
                              [&s](std::int64_t line, std::uint64_t offset, std::size_t record,
                                   bool whole) { s.Lines.push_back({line, offset, record, whole}); });
        std::stable_sort(s.Lines.begin(), s.Lines.end(),
                         [](const TLineAt& a, const TLineAt& b) { return a.Line < b.Line; });
      }
      streams.push_back(std::move(s));
    }
    for (;;) {
      Stream* best = nullptr;
      std::int64_t bestLine = std::numeric_limits<std::int64_t>::max();
      for (Stream& s : streams) {
        std::int64_t line = 0;
        if (s.Many) {
          if (s.At >= s.Lines.size()) continue;
          line = s.Lines[s.At].Line;
        } else {
          if (s.At >= s.Grid->Shown) continue;
          line = s.Grid->Rows->RowLine(s.Grid->Rows->DataRowOf(s.At));
        }
        if (line < bestLine) {
          bestLine = line;
          best = &s;
        }
      }
      if (!best) return;
      if (best->Many) {
        WriteLine(best->Lines[best->At++]);
        Step();
      } else {
        WriteRow(*best->Grid->Rows, best->Grid->Rows->DataRowOf(best->At++));
      }
    }
  }

  void WriteRow(const TViewerRows& rows, std::size_t row) {
    rows.ForEachLine(row, [&](std::int64_t line, std::uint64_t offset, std::size_t record,
                              bool whole) { WriteLine({line, offset, record, whole}); });
    Step();
  }

  void WriteLine(const TLineAt& at) {
    // A line that failed to convert has no whole row to give.
    if (!at.Whole) {
      ++leftOut_;
      return;
    }
    scratch_.bytes.clear();
    scratch_.ends.clear();
    if (!reader_->DecodeLine(at.Offset, at.Record, static_cast<std::size_t>(-1),
                             [&](std::size_t, std::string_view text) {
                               scratch_.bytes.append(text);
                               scratch_.ends.push_back(scratch_.bytes.size());
                             }))
      throw Changed();
    scratch_.used = scratch_.bytes.size();
    out_->Row(at.Line, at.Record, scratch_.Values());
    ++written_;
  }

  // A row, or a line of a row of many, done: the progress moves.
  void Step() {
    if (++done_ % 4096 == 0) Progress();
  }

  void Progress() {
    const TExportSettings& settings = ExportSettings();
    if (!progress_ && timer_.elapsed() >= settings.ProgressDelayMs) {
      progress_ = std::make_unique<QProgressDialog>(QStringLiteral("Exportando os dados..."),
                                                    QStringLiteral("Cancelar"), 0, 1000, parent_);
      progress_->setWindowTitle(QStringLiteral("Exportar dados"));
      progress_->setWindowModality(Qt::WindowModal);
      progress_->setMinimumDuration(0);
    }
    if (!progress_) return;
    progress_->setValue(total_ ? static_cast<int>(done_ * 1000 / total_) : 0);
    if (settings.OnProgress) settings.OnProgress(*progress_);
    QApplication::processEvents();
    if (progress_->wasCanceled()) throw ECancelled{};
  }

  TDataViewer& viewer_;
  QWidget* parent_;
  std::shared_ptr<TViewedFile> file_;
  TViewedFile* reader_ = nullptr;
  std::unique_ptr<TRowFormat> out_;
  std::unique_ptr<QProgressDialog> progress_;
  QElapsedTimer timer_;
  TLineScratch scratch_;
  std::size_t total_ = 0, done_ = 0, written_ = 0, leftOut_ = 0;
};

}  // namespace

void ExportShownRows(TDataViewer& viewer, TDialogs& dialogs, QWidget* parent) {
  if (!dialogs.SaveFile) return;
  QLabel* note = viewer.ExportNote();
  auto tell = [note](const QString& text) {
    if (note) {
      note->setText(text);
      note->setVisible(true);
    }
  };
  // The grids still fill: what they hold now is not the file, and an export
  // of it would be taken for the whole.
  if (viewer.Loading()) {
    tell(QStringLiteral("Aguarde o fim da leitura do arquivo para exportar os dados."));
    return;
  }
  // Nor while a sort or a filter reorders them behind the window.
  if (viewer.Ordering()) {
    tell(QStringLiteral("Aguarde o fim da ordenação ou do filtro para exportar os dados (Esc os "
                        "cancela)."));
    return;
  }
  const QString initial = QFileInfo(QString::fromStdString(
                                        viewer.File() ? viewer.File()->Path() : std::string()))
                              .completeBaseName();
  QString target = dialogs.SaveFile(parent, QStringLiteral("Exportar dados"), ExportFilter(),
                                    QString::fromLatin1(RowFormats().front().Name), initial);
  if (target.isEmpty()) return;
  const TRowFormatInfo* format = FormatOf(target);
  if (!format) {
    QStringList names;
    for (const TRowFormatInfo& f : RowFormats()) names << QStringLiteral(".") + f.Name;
    const QString text = QStringLiteral("Não foi possível exportar para %1: o tipo do arquivo "
                                        "diz o formato (%2).")
                             .arg(QDir::toNativeSeparators(target), names.join(QStringLiteral(", ")));
    tell(text);
    if (dialogs.Ask) dialogs.Ask(parent, text, QMessageBox::Ok);
    return;
  }
  // A format of one file per record type writes into a folder: the name
  // given, without its type.
  if (format->ToFolder) {
    const QFileInfo info(target);
    target = info.dir().filePath(info.completeBaseName());
  }
  const QString where = QDir::toNativeSeparators(target);
  // The file dialog replaces nothing on its own: what is there already is
  // the user's, and goes only when they say so.
  const QFileInfo there(target);
  const bool existed = there.exists();
  if (existed) {
    const bool folder = there.isDir();
    if (!folder || !QDir(target).isEmpty()) {
      const QString question =
          folder ? QStringLiteral("A pasta %1 já existe e tem arquivos. Os arquivos dos tipos de "
                                  "registro exportados serão substituídos. Deseja continuar?")
                       .arg(where)
                 : QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?").arg(where);
      if (!dialogs.Ask ||
          dialogs.Ask(parent, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        tell(QStringLiteral("Exportação não feita: %1 ficou como estava.").arg(where));
        return;
      }
    }
  }
  // What the run leaves where nothing was: a folder made for it goes again
  // when nothing was written into it.
  const auto kept = [&](bool sentence) {
    if (!existed && format->ToFolder) QDir().rmdir(target);
    if (existed) return QStringLiteral("%1 ficou como estava.").arg(where);
    return (sentence ? QStringLiteral("Nada") : QStringLiteral("nada")) +
           QStringLiteral(" foi gravado em %1.").arg(where);
  };
  TRowFormatOptions options;
  const QByteArray out = target.toUtf8();
  options.Out = out.toStdString();
  options.Source.LayoutFile = viewer.LayoutPath().toUtf8().toStdString();
  options.Source.DataFile = viewer.File() ? viewer.File()->Path() : std::string();
  options.Source.RecordNames = viewer.RecordNames();
  options.DatePattern = LocaleSettingsFrom(QLocale()).ShortDateFormat;
  TExport run(viewer, parent);
  try {
    if (format->ToFolder && !QDir().mkpath(target))
      throw std::runtime_error(ToCp1252(QStringLiteral("não foi possível criar a pasta")));
    const std::size_t rows = run.Run(*format, options);
    QString text = QStringLiteral("Exportadas %1 linhas para %2.")
                       .arg(QLocale().toString(static_cast<qulonglong>(rows)), where);
    if (run.LeftOut())
      text += QStringLiteral(" %1 linhas que falharam na leitura ficaram de fora.")
                  .arg(QLocale().toString(static_cast<qulonglong>(run.LeftOut())));
    // A reading cut short (cancelled, or stopped at an error) is what the
    // grids hold, not the file.
    if (viewer.Partial())
      text += QStringLiteral(" A visualização é parcial: só as linhas lidas até onde a leitura "
                             "parou foram exportadas.");
    tell(text);
  } catch (const ECancelled&) {
    tell(QStringLiteral("Exportação cancelada: ") + kept(false));
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Não foi possível exportar para %1: %2\n")
                             .arg(where, FromCp1252(e.what())) +
                         kept(true);
    tell(text);
    if (dialogs.Ask) dialogs.Ask(parent, text, QMessageBox::Ok);
  }
}

void ExportShownRows(TDataViewer& viewer, QWidget* window) {
  if (auto* edit = dynamic_cast<TFEdit*>(window)) {
    ExportShownRows(viewer, edit->Dialogs(), window);
    return;
  }
  TDialogs dialogs = TDialogs::Default();
  ExportShownRows(viewer, dialogs, window);
}

}  // namespace ravelin
