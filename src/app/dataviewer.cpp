#include "dataviewer.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QVBoxLayout>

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

TDataViewer::~TDataViewer() = default;

std::vector<TPalGrid*> TDataViewer::Grids() const {
  std::vector<TPalGrid*> out;
  for (const auto& g : grids_) out.push_back(g->Grid);
  return out;
}

void TDataViewer::Clear() {
  for (auto it = grids_.rbegin(); it != grids_.rend(); ++it) delete (*it)->Grid;
  grids_.clear();
  byHint_.clear();
  delete note_;
  note_ = nullptr;
  partial_ = false;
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
  // Grids stack top to bottom in the order they are made.
  layout_->insertWidget(layout_->count() - 1, g);
  info->Grid = g;
  info->Hint = hint;
  info->WidthChars.assign(1, 0);
  grids_.push_back(std::move(info));
  return grids_.back().get();
}

int TDataViewer::ColumnFor(GridInfo& g, std::string_view fieldName) {
  auto it = g.ColumnOfName.find(fieldName.data());
  if (it != g.ColumnOfName.end()) return it->second;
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
    grid.SetColWidths(col, 8 * static_cast<int>(fieldName.size()));
  }
  g.ColumnOfName.emplace(fieldName.data(), col);
  return col;
}

void TDataViewer::SetValue(TFileReader&, TReadEvent event, const std::string& lineId,
                           std::string_view fieldName, std::string_view value) {
  if (!lastLineId_ || &lineId != lastLineId_) {
    // Values of a record type always go to the first grid made for its
    // identifier; a second one would stay empty and be removed at the end, so
    // it is not made (alternating T and U lines would otherwise make one
    // widget per line).
    auto it = byHint_.find(lineId);
    if (it == byHint_.end()) it = byHint_.emplace(lineId, NewGrid(lineId)).first;
    target_ = it->second;
    lastLineId_ = &lineId;
  }
  GridInfo& g = *target_;
  if (event == frEndLine) {
    // A pass may end a line of a type before any of its values arrived; no
    // empty first row is left for it.
    if (g.HasValue) g.Grid->SetRowCount(g.Grid->RowCount() + 1);
    return;
  }
  if (event != frField) return;
  const int col = ColumnFor(g, fieldName);
  utf8_.clear();
  AppendCp1252AsUtf8(utf8_, value);
  g.Grid->SetCellUtf8(col, g.Grid->RowCount() - 1, utf8_);
  g.HasValue = true;
  int& width = g.WidthChars[static_cast<std::size_t>(col)];
  if (static_cast<int>(value.size()) > width) {
    width = static_cast<int>(value.size());
    g.Grid->SetColWidths(col, 8 * width);
  }
}

void TDataViewer::ShowDataFile(const QString& layoutPath, const QString& dataPath) {
  Clear();
  const QByteArray dataName = dataPath.toUtf8();
  TBufferedFileStream data(dataName.toStdString());
  TFileReader reader;
  reader.Locale = LocaleSettingsFrom(QLocale());
  lastLineId_ = nullptr;
  target_ = nullptr;
  reader.OnValue = [this](TFileReader& s, TReadEvent ev, std::int32_t, const std::string& id,
                          std::string_view name, std::string_view value,
                          bool&) { SetValue(s, ev, id, name, value); };
  timer_.start();
  reader.OnProgress = [this, &reader](std::uint64_t pos, std::uint64_t size) {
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
  struct EndUpdates {
    TDataViewer* v;
    ~EndUpdates() {
      for (auto& g : v->grids_) g->Grid->EndUpdate();
      v->progress_.reset();
    }
  } endUpdates{this};
  const QByteArray layoutName = layoutPath.toUtf8();
  reader.Decode(layoutName.toStdString(), data);
  partial_ = reader.Cancelled();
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
  if (partial_) {
    note_ = new QLabel(QStringLiteral("Visualização parcial: a leitura do arquivo foi cancelada; "
                                      "as grades mostram só as linhas lidas até então."),
                       container_);
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("QLabel { background: #fff3cd; padding: 4px; }"));
    layout_->insertWidget(0, note_);
  }
}

}  // namespace ravelin
