// The layout's bank rules in the viewer: the cells that break one marked
// (a red tint, and a tooltip with the message and what was expected), the
// violations for the problems list, and the meanings of coded values
// (CODES) drawn in grey after the value and told in its tooltip. The
// meaning is drawn beside the cell's text, not put into it: the cell still
// holds the value alone, so copying, sorting, filtering and searching see
// the value as the file has it.
//
// A layout without rules costs nothing: no pass over the data, nothing
// drawn, nothing looked up per row.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rules/rules.h"
#include "text/problem.h"

namespace ravelin {

struct TCheckReport;
class TDataViewer;
class TPalGrid;
class TViewerRows;

class TViewerRules {
 public:
  TViewerRules();
  ~TViewerRules();
  TViewerRules(const TViewerRules&) = delete;
  TViewerRules& operator=(const TViewerRules&) = delete;

  // Compiles the layout's rules and, when it has any, checks the data file
  // against them as "ravelin-cli check" does. Forgets what an earlier file
  // gave.
  void Load(const QString& layoutPath, const QString& dataPath);
  // The same with the data file's check already made (its Rule problems
  // listed up to kMaxListed): what the viewer's line check, run beside
  // the reading, found.
  void Load(const QString& layoutPath, const TCheckReport& report);
  void Clear();
  bool Empty() const { return !rules_ || rules_->Empty(); }

  // The violations listed (the first kMaxListed, in line order, then a
  // line that tells how many more there are) and how many there are in all.
  const std::vector<Problem>& Listed() const { return listed_; }
  std::int64_t Total() const { return total_; }
  static constexpr std::size_t kMaxListed = 500;

  // Puts the marks and meanings on the viewer's grids, once they hold
  // their rows.
  void Attach(TDataViewer& viewer);

  // What a cell of grid `grid` (in the viewer's order) shows of the rules:
  // the violations' messages, then the value's meaning; empty for none.
  QString ToolTipAt(std::size_t grid, int col, int row) const;
  bool MarkedAt(std::size_t grid, int col, int row) const;
  // The meaning of the value in the cell (Windows-1252), or nullptr.
  const std::string* MeaningAt(std::size_t grid, int col, int row) const;

 private:
  class Overlay;
  struct CodeColumn {
    std::size_t Record, Entry;
    int Col;
  };
  struct Marks {
    TPalGrid* Grid = nullptr;
    const TViewerRows* Rows = nullptr;
    // By data row: each broken cell's column and its violation in listed_.
    std::unordered_map<std::size_t, std::vector<std::pair<int, std::size_t>>> ByRow;
    std::vector<CodeColumn> Codes;
  };
  bool Compile(const QString& layoutPath);
  void TakeViolations(const TCheckReport& report);
  bool DataRowOf(std::size_t grid, int row, std::size_t& dataRow) const;
  void WidenForMeanings(std::size_t grid);
  static constexpr int kRowsMeasured = 200;

  std::unique_ptr<TLayoutRules> rules_;
  std::vector<TDetailParams> records_;
  std::vector<Problem> listed_;
  std::int64_t total_ = 0;
  std::vector<Marks> marks_;
  // Owned by the grids' viewports; gone with them, or taken off here.
  std::vector<QPointer<QWidget>> overlays_;
  void RemoveOverlays();
};

}  // namespace ravelin
