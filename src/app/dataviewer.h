// The "Visualizar" page's content: a data file decoded through the saved
// layout, one TPalGrid per record type, stacked top to bottom. The grids
// hold their titles; their rows come from the file when painted
// (viewerrows.h), so a large file costs little memory.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decode/filereader.h"
#include "palgrid.h"
#include "viewerorder.h"
#include "viewerrows.h"
#include "viewerrawline.h"
#include "viewersearch.h"

class QCheckBox;
class QPlainTextEdit;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QToolButton;
class QScrollArea;
class QShortcut;
class QTimer;

namespace ravelin {

class TViewerRules;
struct TCheckReport;
class TProblemsBar;

// The characters that make a row count as holding data: ASCII letters,
// digits and the user's decimal separator.
QString SignificantChars(const QString& text, QChar decimalSeparator);

class TDataViewer {
 public:
  explicit TDataViewer(QScrollArea* scbMain);
  ~TDataViewer();

  // Frees the old grids, decodes and lays the new ones out. A failure is
  // raised after the grids built so far are kept as they are. The window
  // goes on meanwhile (it paints, scrolls, takes clicks): called again while
  // a file is read, that reading is cancelled and the new file read once it
  // has stopped.
  void ShowDataFile(const QString& layoutPath, const QString& dataPath);
  // Whether a data file is being read (ShowDataFile has not returned).
  bool Loading() const { return loading_; }
  // Cancels the reading under way; `then` runs from the event loop once it
  // has stopped (at once, queued, when nothing is read).
  void CancelLoad(std::function<void()> then = {});
  void Clear();

  std::vector<TPalGrid*> Grids() const;
  bool Partial() const { return partial_; }
  QLabel* PartialNote() const { return note_; }
  // Lines that do not match the layout, as the line check found them.
  QLabel* LineWarning() const { return lineWarning_; }
  // Reading that lasts longer than this shows its progress, with
  // "Cancelar", in the page's tools bar.
  int ProgressDelayMs = 500;
  // and longer than this shows the rows read so far, the rest coming in
  // behind them.
  int FirstScreenMs = 250;
  // Seconds the line check went on after the grids were whole (it reads
  // the file beside them).
  double CheckSeconds() const { return checkS_; }
  // Threads that make the rows besides the reading's own (-1: as many as
  // the machine gives, 0: none, every line made by the reading's thread).
  int ReaderWorkers = -1;
  // Whether the rows read so far were shown before the reading ended.
  bool ShownEarly() const { return shownEarly_; }
  QProgressBar* Progress() const { return progress_; }
  QToolButton* CancelButton() const { return cancel_; }
  // What the progress bar's reading is doing ("Lendo", "Conferindo").
  QLabel* ProgressNote() const { return progressNote_; }
  // Says the line check was cancelled (the grids whole); nullptr otherwise.
  QLabel* CheckCancelledNote() const { return checkNote_; }
  // Called from the window's turns while a file is read (the decoding's and
  // the line check's); tests use it to act mid-reading. While one of these
  // two is set, each step of the reading (and then of the line check, once
  // the reading is done) waits for a turn of the window: a test acts at a
  // known point of the file. Unset, the reading and the check run on their
  // threads side by side and the window only shows what they made.
  std::function<void()> OnPumpForTesting;
  // Called at each of the reading's steps, the reader held meanwhile;
  // tests use it to cancel.
  std::function<void(TFileReader&)> OnProgressForTesting;
  // Shown once the data file on disk is no longer the one the grids were
  // read from; its values are then no longer shown.
  QLabel* ChangedNote() const { return changedNote_; }

  // "Abrir outro arquivo" (an empty path: the window asks for one) and a
  // data file dropped on the page: the window reads it with its layout.
  std::function<void(const QString& dataPath)> OnOpenData;
  QToolButton* OpenOtherButton() const { return openOther_; }
  // The page's widgets that take a dropped data file.
  QWidget* DropTarget() const { return container_; }

  // Under the grids: what the line check found and every line that failed
  // to decode, each with its line; a double click goes there.
  QListWidget* Problems() const { return problems_; }
  // The bar over it, dragged to size it.
  TProblemsBar* ProblemsBar() const { return problemsBar_; }
  // How many lines failed to decode and were left out of the grids; the
  // banner that says so (nullptr while none).
  std::int64_t FailedLines() const { return failedLines_; }
  QLabel* FailedNote() const { return failedNote_; }
  // The bar above each grid that names it and folds it, in the grids' order.
  // A double click on one gives its grid the whole page (the others fold);
  // another gives every grid its place again.
  std::vector<QToolButton*> TitleBars() const;
  // Makes the row of the data file's line `line` current (in the grid of
  // `record` when no grid shows that line: the row where it would stand),
  // on the column of `field` when named. False when no grid has rows.
  bool GoToLine(std::int64_t line, int record = -1, const std::string& field = {});
  // The grid the last GoToLine or search landed on.
  TPalGrid* CurrentGrid() const;

  // Above the grids: "Ir para a linha" (Ctrl+G) and its word when the line
  // is not in the grids.
  QLineEdit* GoLineBox() const { return goLine_; }
  QLabel* ToolsNote() const { return toolsNote_; }
  // The search bar (Ctrl+F; F3 and Shift+F3 the next and previous match).
  QWidget* SearchBar() const { return searchBar_; }
  QLineEdit* SearchBox() const { return searchText_; }
  QCheckBox* SearchCurrentGridOnly() const { return searchGridOnly_; }
  QCheckBox* SearchWholeCell() const { return searchWhole_; }
  QCheckBox* SearchExactCase() const { return searchExact_; }
  QLabel* MatchCount() const { return matchCount_; }
  // The next (or previous) match in file order, wrapping at the ends. The
  // matches are found behind the window (viewersearch.h): the move is made
  // as soon as its match is certain, the count says how far the search is.
  void FindNext(bool forward);
  // Whether a search is still finding matches.
  bool Searching() const { return search_ && !search_->Done(); }
  // Threads a search runs on (0: as many as the machine has, up to 8), the
  // rows each takes at a time, and the rows below which a search is done at
  // once on the window's thread (it takes a few milliseconds).
  int SearchThreads = 0;
  std::size_t SearchPartRows = 8192;
  std::size_t SearchAtOnceRows = 10000;
  // How long F3 waits for its match before the window goes on (the search
  // goes on behind it).
  int SearchWaitMs = 20;
  // Matches a search keeps at most (24 bytes each): past them it stops and
  // asks for a narrower text.
  std::size_t SearchMaxMatches = 10'000'000;
  // Called on the search's threads after each part they searched (taken
  // when a search starts); tests use it to slow a search down.
  std::function<void()> OnSearchPartForTesting;
  // The filter bar: the current grid's current column kept to the rows
  // whose cell holds (or is) the text; an empty text shows every row.
  QLineEdit* FilterBox() const { return filterText_; }
  QComboBox* FilterMode() const { return filterMode_; }
  // The selected cells as tab-separated lines, with the column titles first
  // when whole columns are selected; to the clipboard by Ctrl+C.
  QString SelectedText(const TPalGrid& grid) const;
  void CopyCells(const TPalGrid& grid) const;
  void SelectAll(TPalGrid& grid);
  // The current column's summary (the button "Resumo da coluna"): rows,
  // distinct values by how often, and for numbers the sum, least and most.
  QString ColumnSummary(const TPalGrid& grid, int col) const;
  void ShowSummary();
  QPlainTextEdit* Summary() const { return summary_; }
  QToolButton* SummaryButton() const { return summaryButton_; }
  // What a click on a column's title and the filter bar do, for a grid
  // named (the benchmark's way in).
  void SortGrid(TPalGrid& grid, int col);
  void FilterGrid(TPalGrid& grid, int col, const QString& text, bool equals);
  // "Resumo da coluna" for a grid named.
  void SummarizeGrid(TPalGrid& grid, int col);
  // A sort, filter or summary of more rows than OrderAtOnceRows runs behind
  // the window (viewerorder.h) on OrderThreads threads (0: as many as the
  // machine has, up to 8), OrderPartRows rows a part; the page's note says
  // how far it is, Esc cancels it and the grid stays as it was.
  int OrderThreads = 0;
  std::size_t OrderPartRows = 32768;
  std::size_t OrderAtOnceRows = 20000;
  // Whether one runs; it is shown once done.
  bool Ordering() const { return order_ != nullptr; }
  // Called on its threads after each part (taken when it starts); tests use
  // it to slow one down.
  std::function<void()> OnOrderPartForTesting;
  // Seconds from the start of the last reading to its first rows on screen
  // (the whole reading when it was quick).
  double FirstScreenSeconds() const { return firstScreenS_; }
  // The value kind of a grid's column (its field's FORMAT).
  TValueKind KindOfColumn(const TPalGrid& grid, int col) const;
  // Under the grids: the current row's line as it stands in the file.
  TViewerRawLine* RawLine() const { return raw_; }
  QLabel* RawTitle() const { return rawTitle_; }

  // "Exportar dados..." (viewerexport.h) and what it reads: each grid's
  // rows as shown, the file they come from and the layout's names.
  QToolButton* ExportButton() const { return exportButton_; }
  // What the last export came to (written, cancelled, failed, and where).
  QLabel* ExportNote() const { return exportNote_; }
  struct ShownGrid {
    const TViewerRows* Rows;
    std::size_t Shown;  // rows the grid shows
    bool Sorted;
  };
  std::vector<ShownGrid> ShownGrids() const;
  std::shared_ptr<TViewedFile> File() const { return file_; }
  const std::vector<std::string>& RecordNames() const { return recordNames_; }
  const QString& LayoutPath() const { return layoutPath_; }
  // The layout's bank rules over the grids (viewerrules.h); null until a
  // file is shown.
  TViewerRules* Rules() const { return rules_.get(); }

 private:
  struct GridInfo {
    TPalGrid* Grid;  // owned by the page; deleted before Rows
    QToolButton* Title = nullptr;  // owned by the page
    std::string Hint;
    std::string Name;  // the record type's LINENAME
    bool HasValue = false;
    // A failed line was left out while the open row held no line: the end
    // of that line closes no row.
    bool SkippedOpen = false;
    // How the rows are shown: sorted by a column (0: file order) and kept
    // by a filter on a column (-1: none); AllRows counts them all.
    int SortCol = 0;
    bool Descending = false;
    int FilterCol = -1;
    bool FilterEquals = false;
    std::string FilterText;  // UTF-8
    std::size_t AllRows = 0;
    std::unique_ptr<TViewerRows> Rows;  // outlives Grid, which reads it
    bool Live = false;  // shown while the reading goes on: no longer held by BeginUpdate
    std::vector<int> WidthChars;
  };
  class Loader;
  class GridEvents;
  class CheckStream;
  class CheckRun;
  void Load(const QString& layoutPath, const QString& dataPath);
  // The reading's turn to show its progress and let the window work;
  // false once it is to stop.
  bool Pump(std::uint64_t position, std::uint64_t size, int phase);
  void ShowProgress(bool on);
  void RunAfterLoad();
  // A line left out: its first failure, where it starts and its type.
  struct FailedLine {
    std::int64_t Line = 0;
    std::uint64_t Offset = 0;
    std::size_t Record = 0;
    std::string Field;
  };
  void OnFailure(std::size_t record, std::uint64_t lineStart, const EDecodeError& failure);
  void FillProblems();
  void GoToProblem(int item);
  void SetTitle(GridInfo& g);
  void TakeThePage(GridInfo& g);
  void FitGrid(GridInfo& g);
  void ShowSoFar();
  void BuildTools(QVBoxLayout& box);
  void ShowCell(GridInfo& g, int gridRow, int col, bool focus);
  GridInfo* InfoOf(const TPalGrid* grid);
  void CellMoved(TPalGrid& grid);
  // The bytes of a line no grid holds (a line of another length, a line end
  // inside it), counted from the nearest row before it; false when they
  // cannot be told.
  bool ShowRawOutside(std::int64_t line);
  void ShowRaw(std::int64_t line, std::uint64_t offset, std::size_t record,
               const std::string& field);
  void GoToTypedLine();
  void SortBy(GridInfo& g, int col);
  void ApplyFilter();
  // How a grid's rows are shown: the grid's own once shown, a sort's or a
  // filter's until then (the grid stays as it is while they run).
  struct OrderState {
    int SortCol = 0;
    bool Descending = false;
    int FilterCol = -1;
    bool FilterEquals = false;
    std::string FilterText;
  };
  static OrderState StateOf(const GridInfo& g);
  static void SetState(GridInfo& g, const OrderState& s);
  // Shows `g` as `next` asks (behind the window when long).
  void Reorder(GridInfo& g, OrderState next);
  TViewerOrder::Request OrderRequest(const GridInfo& g, const OrderState& state, bool summary,
                                     int col) const;
  TViewerOrder::Options OrderOptions(std::size_t rows) const;
  // Starts `order` for grid `g` (done at once when it was AtOnce).
  void RunOrder(GridInfo& g, TViewerOrder::Request request, OrderState next);
  void OrderTick();
  // Stops the sort, filter or summary under way: the grid stays as it was.
  void CancelOrder();
  // Esc: that, and the note says so; false when none ran.
  bool EscapeOrder();
  // Esc is the running one's alone while it runs.
  void HoldEsc(bool running);
  // Before another sort or filter of `g`: one of `g` under way is stopped
  // and what it was to show returned, to build on; otherwise any other is
  // cancelled and `g` as shown returned.
  OrderState SupersedeOrder(GridInfo& g);
  void ApplyOrder(GridInfo& g, std::vector<std::uint32_t> order);
  QString SummaryText(const TPalGrid& grid, int col, const TViewerOrder::TSummary& s) const;
  // The data row a grid row shows.
  std::size_t DataRowOf(const GridInfo& g, int gridRow) const {
    return g.Rows->DataRowOf(static_cast<std::size_t>(gridRow - 1));
  }
  TViewerQuery CurrentQuery() const;
  void FindMatches(const TViewerQuery& query, bool forward);
  // Makes the move F3 asked for once its match is certain; false while not.
  bool TryMove();
  void ShowSearchState();
  void SearchTick();
  // Stops the search (its threads read the grids' rows) and forgets it.
  void ResetSearch();
  void OnEvent(TReadEvent event, std::size_t record, const std::string& lineId);
  void TakeLine(std::int64_t line, std::uint64_t start, std::size_t record, const TDetailParams& params,
                const TLineValues& values, bool failed);
  // A line's row (values: how many it has), its columns placed; nullptr
  // for a line that shows nothing.
  GridInfo* PlaceLine(std::int64_t line, std::uint64_t start, std::size_t record,
                      const TDetailParams& params, std::size_t values, bool failed);
  // A value put in a column: the column as wide as the widest.
  void Widen(GridInfo& g, int col, std::string_view value);
  // The line left out of the grids after a field of it failed.
  void SkipFailedLine(std::size_t record, const std::string& lineId);
  GridInfo* GridOfRecord(std::size_t record, const std::string& lineId);
  GridInfo* GridOfHint(const std::string& hint);
  GridInfo* NewGrid(const std::string& hint);
  int ColumnFor(GridInfo& g, std::string_view fieldName);
  void ShowChanged();
  void FinishLayout();
  // What the line check found, on the page and in the problems list.
  void TakeCheck(const TCheckReport& report);
  QString FailureText(const EDecodeError& failure, const QString& dataPath) const;
  QLabel* AddNote(const QString& text, int position);
  int CharWidth() const;
  int ColumnWidth(std::string_view text) const;

  QScrollArea* scb_;
  QPointer<QWidget> container_;
  QVBoxLayout* layout_;
  QLabel* note_ = nullptr;
  QLabel* lineWarning_ = nullptr;
  // The first line the line check found of another length or terminator
  // than the layout's: what a failure after it comes from.
  std::optional<Problem> firstShift_;
  std::vector<std::unique_ptr<GridInfo>> grids_;
  std::unordered_map<std::string, GridInfo*> byHint_;
  std::vector<GridInfo*> gridOfRecord_;  // by the record type's index in the layout
  std::shared_ptr<TViewedFile> file_;
  QLabel* changedNote_ = nullptr;
  bool partial_ = false;
  bool loading_ = false;
  bool shownEarly_ = false;
  double firstScreenS_ = 0;
  double checkS_ = 0;  // the line check's part of the reading
  QWidget* progressRow_ = nullptr;  // the progress, under the tools
  QProgressBar* progress_ = nullptr;
  QToolButton* cancel_ = nullptr;
  QLabel* progressNote_ = nullptr;
  bool cancelRequested_ = false;
  bool checkCancelled_ = false;
  QLabel* checkNote_ = nullptr;
  qint64 lastPump_ = 0, lastShow_ = 0;
  // Another file chosen while one is read: read once that one has stopped.
  std::optional<std::pair<QString, QString>> pending_;
  std::vector<std::function<void()>> afterLoad_;
  QElapsedTimer timer_;
  QListWidget* problems_ = nullptr;
  TProblemsBar* problemsBar_ = nullptr;
  QLabel* failedNote_ = nullptr;
  std::vector<Problem> checkProblems_;  // the line check's, listed first
  std::vector<FailedLine> failed_;      // the first kMaxListed failed lines
  std::vector<Problem> failedProblems_;
  std::vector<std::int64_t> itemLines_;  // per list item: its line
  std::vector<int> itemRecords_;         // per list item: its record type or -1
  std::vector<std::string> itemFields_;  // per list item: its field or empty
  std::int64_t failedLines_ = 0;
  std::int64_t lastFailedLine_ = 0;
  std::vector<std::string> recordNames_;  // LINENAME by record type
  TPalGrid* current_ = nullptr;
  QPointer<QWidget> top_, bottom_;
  std::vector<QPointer<QShortcut>> shortcuts_;
  QWidget* tools_ = nullptr;
  QLineEdit* goLine_ = nullptr;
  QLabel* toolsNote_ = nullptr;
  QComboBox* filterMode_ = nullptr;
  QToolButton* openOther_ = nullptr;
  QToolButton* summaryButton_ = nullptr;
  QPlainTextEdit* summary_ = nullptr;
  QLineEdit* filterText_ = nullptr;
  QWidget* searchBar_ = nullptr;
  QLineEdit* searchText_ = nullptr;
  QCheckBox* searchGridOnly_ = nullptr;
  QCheckBox* searchWhole_ = nullptr;
  QCheckBox* searchExact_ = nullptr;
  QLabel* matchCount_ = nullptr;
  // What the search's threads post their cue to: it goes after them.
  std::unique_ptr<QObject> searchCues_;
  // Declared after grids_: destroyed, its threads stopped, before the rows.
  std::unique_ptr<TViewerSearch> search_;
  // The sort, filter or summary under way (the same: before the rows), its
  // grid, and what it shows once done.
  std::unique_ptr<TViewerOrder> order_;
  GridInfo* orderOf_ = nullptr;
  int orderCol_ = 0;
  OrderState orderNext_;
  std::unique_ptr<QTimer> orderTimer_;
  QPointer<QShortcut> orderEsc_;
  std::optional<TViewerQuery> matched_;  // what search_ looks for
  TPalGrid* matchedIn_ = nullptr;        // the grid of a one-grid search
  std::optional<TSearchMatch> at_;       // the match shown last
  // A move asked for and not yet made: its way (+1, -1; 0: none) and where
  // it goes from.
  int pendingMove_ = 0;
  TSearchMatch pendingFrom_;
  bool pendingInclusive_ = false;
  int wrapped_ = 0;  // the last move went round an end: forward 1, back -1
  std::atomic<bool> cuePosted_{false};
  QElapsedTimer sinceCount_;  // the count is said again every few hundredths
  QLabel* rawTitle_ = nullptr;
  QScrollArea* rawScroll_ = nullptr;
  TViewerRawLine* raw_ = nullptr;
  QToolButton* exportButton_ = nullptr;
  QShortcut* loadEsc_ = nullptr;  // one of shortcuts_: Esc while a file is read
  QLabel* exportNote_ = nullptr;
  std::unique_ptr<TViewerRules> rules_;
  QString layoutPath_;
  TPalGrid* rawGrid_ = nullptr;  // the grid whose row the strip shows
  int fittedWidth_ = -1;  // the page's width the grids' heights were fitted to
  std::size_t rawRecord_ = 0;
};

}  // namespace ravelin
