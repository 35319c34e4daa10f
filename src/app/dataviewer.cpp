#include "dataviewer.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "check/datacheck.h"
#include "localesettings.h"
#include "text/cp1252.h"

namespace ravelin {

QString SignificantChars(const QString& text, QChar decimalSeparator) {
  QString out;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
        c == decimalSeparator)
      out += c;
  }
  return out;
}

TDataViewer::TDataViewer(QScrollArea* scbMain) : scb_(scbMain) {
  container_ = new QWidget;
  layout_ = new QVBoxLayout(container_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addStretch();
  scb_->setWidget(container_);
  scb_->setWidgetResizable(true);
  scb_->setFrameShape(QFrame::NoFrame);
}

TDataViewer::~TDataViewer() {
  // The grids read their rows from the stores this object holds.
  if (container_) Clear();
}

// Takes each decoded line whole. A line starts where the one before it
// ended: the decoder reads lines one after another, passes included.
class TDataViewer::Loader final : public TLineConsumer {
 public:
  Loader(TDataViewer& viewer, TFileReader& reader, TDataStream& data)
      : viewer_(viewer), reader_(reader), data_(data), next_(data.Position()) {}
  void Line(std::int64_t, std::size_t record, const TDetailParams& params,
            const TLineValues& values) override {
    const std::uint64_t start = next_;
    next_ = data_.Position();
    viewer_.OnLayout(reader_);
    viewer_.TakeLine(start, record, params, values, false);
  }
  void LineFailed(std::int64_t, std::size_t record, const TDetailParams& params,
                  const TLineValues& before) override {
    viewer_.OnLayout(reader_);
    viewer_.TakeLine(next_, record, params, before, true);
  }

 private:
  TDataViewer& viewer_;
  TFileReader& reader_;
  TDataStream& data_;
  std::uint64_t next_;
};

std::vector<TPalGrid*> TDataViewer::Grids() const {
  std::vector<TPalGrid*> out;
  for (const auto& g : grids_) out.push_back(g->Grid);
  return out;
}

void TDataViewer::Clear() {
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) delete (*it)->Grid;
  grids_.clear();
  byHint_.clear();
  gridOfRecord_.clear();
  file_.reset();
  delete changedNote_;
  changedNote_ = nullptr;
  delete note_;
  note_ = nullptr;
  delete lineWarning_;
  lineWarning_ = nullptr;
  firstShift_.reset();
  partial_ = false;
}

QLabel* TDataViewer::AddNote(const QString& text, int position) {
  auto* label = new QLabel(text, container_);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; padding: 4px; }"));
  layout_->insertWidget(position, label);
  return label;
}

int TDataViewer::CharWidth() const {
  // The unit of the column rule: one character of the grids' font.
  return std::max(1, QFontMetrics(container_->font()).averageCharWidth());
}

int TDataViewer::ColumnWidth(std::string_view text) const {
  // Upper-case titles and values run wider than the average character; the
  // text itself, with the cell's margins, must fit as well.
  const QFontMetrics fm(container_->font());
  return std::max(CharWidth() * static_cast<int>(text.size()),
                  fm.horizontalAdvance(FromCp1252(text)) + 6);
}

void TDataViewer::CheckLines(const QString& layoutPath, const QString& dataPath) {
  TCheckOptions options;
  options.MaxListedPerKind = 5;
  options.LeaveOutBlankEnd = true;  // as the decoding below
  options.Locale = LocaleSettingsFrom(QLocale());
  const TCheckReport report =
      CheckDataFile(layoutPath.toUtf8().toStdString(), dataPath.toUtf8().toStdString(), options);
  // The layout's and the decoder's own failures come as the viewer's errors.
  QStringList lines;
  std::int64_t total = 0;
  for (const auto& kind : report.Kinds) {
    if (kind.Kind == CheckKind::Layout || kind.Kind == CheckKind::Decode) continue;
    if ((kind.Kind == CheckKind::Length || kind.Kind == CheckKind::Terminator) &&
        !kind.Listed.empty() && kind.Listed[0].Line > 0 &&
        (!firstShift_ || kind.Listed[0].Line < firstShift_->Line))
      firstShift_ = kind.Listed[0];
    total += kind.Total;
    lines << QStringLiteral("%1 (%2):").arg(FromCp1252(CheckKindName(kind.Kind))).arg(kind.Total);
    for (Problem p : kind.Listed) {
      p.File.clear();
      lines << QStringLiteral("    ") + FromCp1252(p.Format());
    }
    if (kind.Total > static_cast<std::int64_t>(kind.Listed.size()))
      lines << QStringLiteral("    ... e mais %1")
                   .arg(kind.Total - static_cast<std::int64_t>(kind.Listed.size()));
  }
  if (total == 0) return;
  lines.prepend(QStringLiteral("Atenção: o arquivo de dados não confere com o layout (%1 %2). As "
                               "grades mostram o que a leitura obteve, que pode estar deslocado.")
                    .arg(total)
                    .arg(total == 1 ? QStringLiteral("problema") : QStringLiteral("problemas")));
  lineWarning_ = AddNote(lines.join(QLatin1Char('\n')), 0);
}

TDataViewer::GridInfo* TDataViewer::NewGrid(const std::string& hint) {
  auto info = std::make_unique<GridInfo>();
  auto* g = new TPalGrid(container_);
  g->BeginUpdate();
  g->SetColCount(1);
  g->SetRowCount(2);
  g->SetFixedCols(0);
  g->SetFixedRows(1);
  g->RowsEffect().SetActive(true);
  g->SetFixedColor(clHighlight);
  g->setToolTip(FromCp1252(hint));
  g->setFocusPolicy(Qt::ClickFocus);
  // Titles stay in the grid; the rows below them are read from the file.
  info->Rows = std::make_unique<TViewerRows>(file_, 1);
  g->SetCellSource(info->Rows.get(), 1);
  // Grids stack top to bottom in the order they are made.
  layout_->insertWidget(layout_->count() - 1, g);
  info->Grid = g;
  info->Hint = hint;
  info->WidthChars.assign(1, 0);
  grids_.push_back(std::move(info));
  return grids_.back().get();
}

int TDataViewer::ColumnFor(GridInfo& g, std::string_view fieldName) {
  TPalGrid& grid = *g.Grid;
  const QString name = FromCp1252(fieldName);
  int col = -1;
  if (grid.ColCount() == 1 && grid.CellUtf8(0, 0).empty()) {
    col = 0;
  } else {
    for (int c = 0; c < grid.ColCount(); ++c)
      if (grid.Cells(c, 0) == name) {
        col = c;
        break;
      }
    if (col < 0) {
      col = grid.ColCount();
      grid.SetColCount(col + 1);
      g.WidthChars.push_back(0);
    }
  }
  if (grid.CellUtf8(col, 0).empty()) {
    grid.SetCells(col, 0, name);
    g.WidthChars[static_cast<std::size_t>(col)] = static_cast<int>(fieldName.size());
    grid.SetColWidths(col, ColumnWidth(fieldName));
  }
  return col;
}

TDataViewer::GridInfo* TDataViewer::GridOfHint(const std::string& hint) {
  // Values of a record type always go to the first grid made for its
  // identifier; a second one would stay empty and be removed at the end, so
  // it is not made (alternating T and U lines would otherwise make one
  // widget per line).
  auto it = byHint_.find(hint);
  if (it == byHint_.end()) it = byHint_.emplace(hint, NewGrid(hint)).first;
  return it->second;
}

TDataViewer::GridInfo* TDataViewer::GridOfRecord(std::size_t record, const std::string& lineId) {
  if (record == TFileReader::kNoIndex) return GridOfHint(lineId);
  if (record >= gridOfRecord_.size()) gridOfRecord_.resize(record + 1, nullptr);
  GridInfo*& g = gridOfRecord_[record];
  if (!g) g = GridOfHint(lineId);
  return g;
}

void TDataViewer::OnLayout(TFileReader& reader) {
  if (!file_->HasLayout()) file_->SetLayout(reader.Params, reader.Records(), reader.Options.Locale);
}

void TDataViewer::OnEvent(TFileReader& sender, TReadEvent event, const std::string& lineId) {
  OnLayout(sender);
  switch (event) {
    case frBegin:
      GridOfRecord(sender.CurrentIndex(), lineId);
      break;
    case frSelect:
      // The record type the next line is read as; its index comes with it.
      GridOfHint(lineId);
      break;
    case frEndLine: {
      // A pass may end a line of a type before any of its values arrived; no
      // empty first row is left for it.
      GridInfo& g = *GridOfRecord(sender.CurrentIndex(), lineId);
      if (g.HasValue) g.Rows->EndRow();
      break;
    }
    default:
      break;
  }
}

void TDataViewer::TakeLine(std::uint64_t start, std::size_t record, const TDetailParams& params,
                           const TLineValues& values, bool failed) {
  if (values.Count == 0) return;  // nothing of it is shown
  GridInfo& g = *GridOfRecord(record, params.LineId);
  std::vector<int>& columns = g.Rows->ColumnsOf(record);
  if (columns.size() < values.Count) columns.resize(values.Count, -2);
  for (std::size_t i = 0; i < values.Count; ++i) {
    int& col = columns[i];
    if (col == -2) {
      // Value i is the i-th entry that is a field, not a fixed text.
      std::size_t field = 0, seen = 0;
      for (; field < params.Fields.size(); ++field)
        if (params.Fields[field].IsField && seen++ == i) break;
      col = ColumnFor(g, params.Fields[field].Name);
    }
    const std::string_view value = values[i];
    int& width = g.WidthChars[static_cast<std::size_t>(col)];
    if (static_cast<int>(value.size()) > width) {
      width = static_cast<int>(value.size());
      const int pixels = ColumnWidth(value);
      if (pixels > g.Grid->ColWidths(col)) g.Grid->SetColWidths(col, pixels);
    }
  }
  if (failed)
    g.Rows->AddLine(start, record, values.Count);
  else
    g.Rows->AddLine(start, record);
  g.HasValue = true;
}

// The command line's words for the failure, with the line it comes from
// when the line check found one before it: a line of another length shifts
// every field after it, and the failure is only where that showed.
QString TDataViewer::FailureText(const EDecodeError& failure, const QString& dataPath) const {
  const QByteArray name = dataPath.toUtf8();
  QString told = FromCp1252(ProblemOf(failure, name.toStdString()).Format());
  told.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!firstShift_ || failure.Line < firstShift_->Line) return told;
  return FromCp1252(firstShift_->Format()) +
         QStringLiteral("\nA partir dessa linha a leitura sai deslocada; ela parou em:\n") + told;
}

void TDataViewer::ShowChanged() {
  if (!changedNote_)
    changedNote_ = AddNote(QStringLiteral("O arquivo de dados mudou no disco depois de lido: as "
                                          "grades não mostram mais os seus valores. Volte ao "
                                          "editor e entre em Visualizar de novo para relê-lo."),
                           0);
  for (auto& g : grids_) g->Grid->viewport()->update();
}

void TDataViewer::ShowDataFile(const QString& layoutPath, const QString& dataPath) {
  Clear();
  // Lines of another length than the layout's are read shifted without any
  // error of the decoder's: the same line check as "ravelin-cli check" says so.
  CheckLines(layoutPath, dataPath);
  const QByteArray dataName = dataPath.toUtf8();
  file_ = std::make_shared<TViewedFile>(dataName.toStdString());
  // Called while a grid asks for a row: the note waits for the event loop.
  file_->OnChanged = [this, weak = std::weak_ptr<TViewedFile>(file_)] {
    if (!container_) return;
    QMetaObject::invokeMethod(
        container_,
        [this, weak] {
          const auto file = weak.lock();
          if (file && file == file_) ShowChanged();
        },
        Qt::QueuedConnection);
  };
  const std::unique_ptr<TDataStream> data = file_->Stream();
  // The data ends with its last line, as decode reads it: rows read again
  // later stop there too.
  data->LeaveOutBlankEnd();
  file_->SetDataEnd(data->Size());
  TFileReader reader;
  reader.Options.Locale = LocaleSettingsFrom(QLocale());
  // Lines decode refuses (cut, misread, left unread) are shown as read: the
  // line check above tells of each.
  Loader loader(*this, reader, *data);
  reader.Sink.LineConsumer = &loader;
  reader.Sink.OnValue = [this](TFileReader& s, TReadEvent ev, std::int32_t, const std::string& id,
                               std::string_view, std::string_view, bool&) { OnEvent(s, ev, id); };
  timer_.start();
  reader.Sink.OnProgress = [this, &reader](std::uint64_t pos, std::uint64_t size) {
    if (OnProgressForTesting) OnProgressForTesting(reader);
    if (!progress_ && timer_.elapsed() > ProgressDelayMs) {
      progress_ =
          std::make_unique<QProgressDialog>(QStringLiteral("Lendo o arquivo de dados..."),
                                            QStringLiteral("Cancelar"), 0, 1000, scb_->window());
      progress_->setWindowTitle(QStringLiteral("Visualizar"));
      progress_->setWindowModality(Qt::WindowModal);
      progress_->setMinimumDuration(0);
    }
    if (progress_) {
      progress_->setValue(size ? static_cast<int>(pos * 1000 / size) : 0);
      QApplication::processEvents();
      if (progress_->wasCanceled()) reader.Cancel();
    }
  };
  // The grids learn their row counts once, when reading stops however it
  // stops.
  bool rowsSet = false;
  auto setRows = [this, &rowsSet] {
    for (auto& g : grids_) g->Grid->SetRowCount(1 + static_cast<int>(g->Rows->DataRows()));
    rowsSet = true;
  };
  const auto endUpdates = qScopeGuard([this, &rowsSet, &setRows] {
    if (!rowsSet) setRows();
    for (auto& g : grids_) g->Grid->EndUpdate();
    progress_.reset();
    // A file written to while it was read shows no value.
    if (file_) file_->Unchanged(true);
  });
  const QByteArray layoutName = layoutPath.toUtf8();
  auto stopped = [&](const QString& why) {
    // The page shows these grids later as they are: it says so every time.
    partial_ = true;
    note_ = AddNote(QStringLiteral("Visualização parcial: a leitura parou num erro; as grades "
                                   "mostram só o que foi lido até ali.\n") +
                        why,
                    lineWarning_ ? 1 : 0);
  };
  try {
    reader.Decode(layoutName.toStdString(), *data);
  } catch (const EDecodeError& e) {
    const QString why = FailureText(e, dataPath);
    stopped(why);
    throw std::runtime_error(ToCp1252(why));
  } catch (const std::exception& e) {
    stopped(FromCp1252(e.what()));
    throw;
  }
  partial_ = reader.Cancelled();
  setRows();
  FinishLayout();
}

void TDataViewer::FinishLayout() {
  // Grids that got no value.
  for (auto it = grids_.end(); it != grids_.begin();) {
    --it;
    TPalGrid* g = (*it)->Grid;
    if (g->RowCount() == 2 && g->CellUtf8(0, 0).empty()) {
      delete g;
      it = grids_.erase(it);
    }
  }
  const QString sep = QLocale().decimalPoint();
  const QChar decimal = sep.isEmpty() ? QChar('.') : sep.at(0);
  for (auto& info : grids_) {
    TPalGrid* g = info->Grid;
    QStringList cells;
    for (int c = 0; c < g->ColCount(); ++c) cells << g->Cells(c, g->RowCount() - 1);
    if (SignificantChars(cells.join(QStringLiteral("\r\n")), decimal).isEmpty())
      g->SetRowCount(g->RowCount() - 1);
    const int rows = g->RowCount() > 10 ? 11 : g->RowCount() + 1;
    g->setFixedHeight(rows * g->RowHeights(0));
  }
  if (partial_)
    note_ = AddNote(QStringLiteral("Visualização parcial: a leitura do arquivo foi cancelada; "
                                   "as grades mostram só as linhas lidas até então."),
                    lineWarning_ ? 1 : 0);
}

}  // namespace ravelin
