/*
 * Checks a data file against the rules of its layout and draws the result over the viewer's grids.
 * A load compiles the rules and keeps a capped list of violations; attaching then ties each
 * violation and each coded field to a grid column. Marks are kept by data row, and every lookup
 * turns a grid row into its data row first, so a sort or filter moves them along. Painting,
 * tooltips and column widths share the same lookup of a code's meaning. Load has to come before
 * attaching, since attaching reads what it left.
 */
#include "viewerrules.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "check/datacheck.h"
#include "dataviewer.h"
#include "formats/filelay.h"
#include "localesettings.h"
#include "palgrid.h"
#include "text/fileio.h"
#include "viewerrows.h"

namespace ravelin {

namespace {

// A broken cell's tint: the cell's own colour still shows through, and so
// does the selection.
const QColor kBrokenTint(220, 40, 40, 70);
const QColor kBrokenFrame(200, 30, 30);
const QColor kMeaningColor(110, 110, 110);

// The ordinal of entry `entry` among its record type's data fields: the
// value number the reader gives it.
std::size_t ValueOfEntry(const TDetailParams& rec, std::size_t entry) {
  // Entries that are not fields take no number, just as skipped entries take none when a line is
  // decoded. With entries field, not field, field, entry 2 gets value number 1.
  std::size_t value = 0;
  for (std::size_t k = 0; k < entry && k < rec.Fields.size(); ++k)
    if (rec.Fields[k].IsField) ++value;
  return value;
}

}  // namespace

// Drawn over a grid's cells after the grid drew them: the tint of broken
// cells and the meanings beside coded values. It takes no mouse events, so
// the grid under it works as ever; a tooltip over a cell tells its rules.
class TViewerRules::Overlay final : public QWidget {
 public:
  // As a child of the viewport the overlay shares its coordinates, so cell rectangles need no
  // conversion. A child made after its parent is on screen stays hidden until show() is called.
  Overlay(TViewerRules& rules, std::size_t grid, TPalGrid& palGrid)
      : QWidget(palGrid.viewport()), rules_(rules), index_(grid), grid_(palGrid) {
    setObjectName(QStringLiteral("viewerRulesOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(palGrid.viewport()->rect());
    palGrid.viewport()->installEventFilter(this);
    show();
  }

 protected:
  // Returning false lets the viewport handle the event as usual; only a tooltip that has text is
  // consumed here.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != grid_.viewport()) return false;
    if (e->type() == QEvent::Resize) {
      setGeometry(grid_.viewport()->rect());
    } else if (e->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(e);
      const QPoint cell = grid_.MouseCoord(help->pos().x(), help->pos().y());
      const QString text = rules_.ToolTipAt(index_, cell.x(), cell.y());
      if (text.isEmpty()) return false;
      QToolTip::showText(help->globalPos(), text, grid_.viewport(),
                         grid_.CellRect(cell.x(), cell.y()));
      return true;
    }
    return false;
  }

  void paintEvent(QPaintEvent* /*e*/) override {
    const Marks& m = rules_.marks_[index_];
    QPainter p(this);
    p.setFont(grid_.font());
    const QFontMetrics fm(p.font());
    const int first = std::max(grid_.TopRow(), grid_.FixedRows());
    // One row past the visible count covers a row cut off at the bottom. With top row 10 and 20
    // visible, painting goes to row 31, or to row 24 in a grid of 25 rows.
    const int last = std::min(grid_.RowCount() - 1, grid_.TopRow() + grid_.VisibleRowCount() + 1);
    for (int row = first; row <= last; ++row) {
      std::size_t dataRow = 0;
      if (!rules_.DataRowOf(index_, row, dataRow)) continue;
      if (const auto it = m.ByRow.find(dataRow); it != m.ByRow.end()) {
        for (const auto& [col, violation] : it->second) {
          const QRect r = grid_.CellRect(col, row);
          if (r.isEmpty()) continue;
          p.fillRect(r.adjusted(1, 1, -1, -1), kBrokenTint);
          p.setPen(kBrokenFrame);
          // A one-pixel pen draws the frame one pixel beyond the rectangle's right and bottom, so
          // 2 is taken off there to keep it on the tint's edge.
          p.drawRect(r.adjusted(1, 1, -2, -2));
        }
      }
      for (const CodeColumn& c : m.Codes) {
        const std::string* meaning = rules_.MeaningAt(index_, c.Col, row);
        if (!meaning) continue;
        const QRect r = grid_.CellRect(c.Col, row);
        if (r.isEmpty()) continue;
        // After the value as the grid draws it (left, two pixels in).
        const int x = r.left() + 3 + fm.horizontalAdvance(grid_.Cells(c.Col, row)) +
                      fm.horizontalAdvance(QLatin1Char(' '));
        // The clip is undone after each text, or it would cut off the drawing of the cells that
        // follow.
        p.save();
        p.setClipRect(r.adjusted(1, 1, -1, -1));
        p.setPen(kMeaningColor);
        p.drawText(x, r.top() + 3 + fm.ascent(),
                   QStringLiteral("— ") + FromCp1252(*meaning));
        p.restore();
      }
    }
  }

 private:
  TViewerRules& rules_;
  std::size_t index_;
  TPalGrid& grid_;
};

TViewerRules::TViewerRules() = default;
TViewerRules::~TViewerRules() { RemoveOverlays(); }

void TViewerRules::RemoveOverlays() {
  // A grid destroyed earlier took its overlay with it; the QPointer is then null and the delete
  // does nothing.
  for (const QPointer<QWidget>& o : overlays_) delete o.data();
  overlays_.clear();
}

void TViewerRules::Clear() {
  // Overlays go first because they paint from marks_ by index.
  RemoveOverlays();
  marks_.clear();
  listed_.clear();
  total_ = 0;
  rules_.reset();
  records_.clear();
}

bool TViewerRules::Compile(const QString& layoutPath) {
  Clear();
  try {
    TLoadedLayout layout = LoadFileLayout(ReadFileBytes(layoutPath.toUtf8().toStdString()));
    rules_ = std::make_unique<TLayoutRules>(TLayoutRules::Compile(layout));
    records_ = std::move(layout.Records);
  } catch (const std::exception&) {
    rules_.reset();  // the viewer tells what is wrong with the layout
    return false;
  }
  // A layout without rules also gives false, so Load runs no check on the data.
  return !rules_->Empty();
}

void TViewerRules::Load(const QString& layoutPath, const QString& dataPath) {
  if (!Compile(layoutPath)) return;
  TCheckOptions options;
  options.MaxListedPerKind = kMaxListed;
  options.LeaveOutBlankEnd = true;  // as the viewer reads the file
  options.Locale = LocaleSettingsFrom(QLocale());
  TCheckReport report;
  try {
    report = CheckDataFile(layoutPath.toUtf8().toStdString(), dataPath.toUtf8().toStdString(),
                           options);
  } catch (const std::exception&) {
    // The compiled rules stay, so meanings can still be shown without any violations.
    return;  // a file that cannot be read: the reading that follows tells why
  }
  TakeViolations(report);
}

// Takes a report already made, so the data is not checked again. It must come from the same
// layout, as its record and field numbers index records_.
void TViewerRules::Load(const QString& layoutPath, const TCheckReport& report) {
  if (Compile(layoutPath)) TakeViolations(report);
}

void TViewerRules::TakeViolations(const TCheckReport& report) {
  for (const auto& kind : report.Kinds) {
    if (kind.Kind != CheckKind::Rule) continue;
    total_ = kind.Total;
    listed_.assign(kind.Listed.begin(),
                   kind.Listed.begin() +
                       static_cast<std::ptrdiff_t>(std::min(kind.Listed.size(), kMaxListed)));
    for (Problem& p : listed_) p.File.clear();
    // Compared before the note is added, so the count is of real violations: 12 in total with 5
    // kept gives a note of 7 more.
    if (total_ > static_cast<std::int64_t>(listed_.size())) {
      Problem more;
      more.Level = Severity::Info;
      more.Message = ToCp1252(
          QStringLiteral("... e mais %1 violações de regras do banco (ravelin-cli check lista todas)")
              .arg(total_ - static_cast<std::int64_t>(listed_.size())));
      listed_.push_back(std::move(more));
    }
  }
}

void TViewerRules::Attach(TDataViewer& viewer) {
  if (Empty()) return;
  const std::vector<TPalGrid*> grids = viewer.Grids();
  const std::vector<TDataViewer::ShownGrid> shown = viewer.ShownGrids();
  if (grids.size() != shown.size()) return;
  RemoveOverlays();
  // Sized once for all grids before any overlay exists, since each overlay keeps only its index
  // here.
  marks_.assign(grids.size(), Marks{});
  for (std::size_t k = 0; k < grids.size(); ++k) {
    Marks& m = marks_[k];
    m.Grid = grids[k];
    m.Rows = shown[k].Rows;
    for (std::size_t rec = 0; rec < records_.size(); ++rec)
      for (std::size_t e = 0; e < records_[rec].Fields.size(); ++e) {
        if (records_[rec].Fields[e].Rules.Codes.empty()) continue;
        const int col = m.Rows->ColumnOf(rec, ValueOfEntry(records_[rec], e));
        // Column 0 holds the line number and -1 means the value is not shown, so neither can carry
        // a meaning.
        if (col > 0) m.Codes.push_back({rec, e, col});
      }
  }
  for (std::size_t v = 0; v < listed_.size(); ++v) {
    const Problem& p = listed_[v];
    if (p.RecordIndex < 0 || p.FieldIndex < 0 ||
        static_cast<std::size_t>(p.RecordIndex) >= records_.size())
      continue;
    const auto rec = static_cast<std::size_t>(p.RecordIndex);
    for (Marks& m : marks_) {
      const std::size_t row = m.Rows->RowAtLine(p.Line);
      std::uint64_t offset = 0;
      std::size_t record = 0;
      if (row >= m.Rows->DataRows() || m.Rows->RowLine(row) != p.Line ||
          !m.Rows->RowStart(row, offset, record) || record != rec)
        continue;
      const int col =
          m.Rows->ColumnOf(rec, ValueOfEntry(records_[rec], static_cast<std::size_t>(p.FieldIndex)));
      // v is an index into listed_, which must stay as it is while these marks are in use.
      if (col > 0) m.ByRow[row].emplace_back(col, v);
      // The row was found, so the other grids are not searched, even when the field has no column
      // here.
      break;
    }
  }
  for (std::size_t k = 0; k < marks_.size(); ++k) {
    if (marks_[k].ByRow.empty() && marks_[k].Codes.empty()) continue;
    WidenForMeanings(k);
    overlays_.emplace_back(new Overlay(*this, k, *marks_[k].Grid));
  }
}

void TViewerRules::WidenForMeanings(std::size_t grid) {
  // Wide enough for the meanings of the first rows' values; a longer one
  // further down is cut at the cell's edge and whole in its tooltip.
  Marks& m = marks_[grid];
  TPalGrid& g = *m.Grid;
  const QFontMetrics fm(g.font());
  // Data starts at grid row 1, so a grid with only its header row measures nothing.
  const int rows = std::min(g.RowCount() - 1, kRowsMeasured);
  for (const CodeColumn& c : m.Codes) {
    // Starting from the present width means a column is only ever widened.
    int widest = g.ColWidths(c.Col);
    for (int row = 1; row <= rows; ++row)
      if (const std::string* meaning = MeaningAt(grid, c.Col, row))
        widest = std::max(widest, 12 + fm.horizontalAdvance(g.Cells(c.Col, row) +
                                                            QStringLiteral("  — ") +
                                                            FromCp1252(*meaning)));
    if (widest > g.ColWidths(c.Col)) g.SetColWidths(c.Col, widest);
  }
}

bool TViewerRules::DataRowOf(std::size_t grid, int row, std::size_t& dataRow) const {
  if (grid >= marks_.size() || row < 1) return false;
  const Marks& m = marks_[grid];
  // An empty filter result leaves the order empty too, which would otherwise read as every row in
  // file order.
  if (m.Rows->FilteredEmpty()) return false;
  // Grid row 1 is shown row 0. With the order 4, 0, 2, grid row 2 is shown row 1 and gives data
  // row 0.
  dataRow = m.Rows->DataRowOf(static_cast<std::size_t>(row - 1));
  return dataRow < m.Rows->DataRows();
}

bool TViewerRules::MarkedAt(std::size_t grid, int col, int row) const {
  std::size_t dataRow = 0;
  if (!DataRowOf(grid, row, dataRow)) return false;
  const auto it = marks_[grid].ByRow.find(dataRow);
  if (it == marks_[grid].ByRow.end()) return false;
  for (const auto& mark : it->second)
    if (mark.first == col) return true;
  return false;
}

const std::string* TViewerRules::MeaningAt(std::size_t grid, int col, int row) const {
  std::size_t dataRow = 0;
  if (!DataRowOf(grid, row, dataRow)) return nullptr;
  const Marks& m = marks_[grid];
  std::uint64_t offset = 0;
  std::size_t record = 0;
  if (!m.Rows->RowStart(dataRow, offset, record)) return nullptr;
  for (const CodeColumn& c : m.Codes) {
    // Record types can share a column, so the row's own type picks which field's codes apply; it
    // is taken from the row's first line.
    if (c.Col != col || c.Record != record) continue;
    // The cell holds Unicode text, while the rules are asked in Windows-1252.
    const std::string value = ToCp1252(m.Grid->Cells(col, row));
    return rules_->Meaning(record, c.Entry, value);
  }
  return nullptr;
}

QString TViewerRules::ToolTipAt(std::size_t grid, int col, int row) const {
  std::size_t dataRow = 0;
  if (!DataRowOf(grid, row, dataRow)) return {};
  // One line for each violation of the cell, then its meaning; with neither the text is empty and
  // the overlay shows no tooltip.
  QStringList parts;
  if (const auto it = marks_[grid].ByRow.find(dataRow); it != marks_[grid].ByRow.end())
    for (const auto& [c, violation] : it->second)
      if (c == col) parts << FromCp1252(FormatRuleProblem(listed_[violation]));
  if (const std::string* meaning = MeaningAt(grid, col, row))
    parts << marks_[grid].Grid->Cells(col, row).trimmed() + QStringLiteral(" — ") +
                 FromCp1252(*meaning);
  return parts.join(QLatin1Char('\n'));
}

}  // namespace ravelin
