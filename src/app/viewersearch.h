// What the viewer's search bar looks for, and how a cell's text is told to
// hold it: on the UTF-8 texts the grids show, without making a QString of
// each cell, so a search over every row of a large file stays quick.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "viewerrows.h"

namespace ravelin {

struct TViewerQuery {
  std::string Text;         // UTF-8, as typed
  bool WholeCell = false;   // the cell is the text, not only holds it
  bool ExactCase = false;   // case and accents count
  bool CurrentGridOnly = false;
};

// The text with upper case made lower and the accents of Latin letters
// taken off (Á, à, Ç, ñ ...), for texts from Windows-1252 data.
std::string FoldForSearch(std::string_view utf8);

// A query made ready for many cells.
class TViewerMatcher {
 public:
  explicit TViewerMatcher(const TViewerQuery& query);
  bool Empty() const { return text_.empty(); }
  bool Matches(std::string_view cellUtf8) const;

 private:
  std::string text_;
  bool whole_, exact_;
  mutable std::string folded_;
};

// The search of whole grids, behind the window: their rows are cut into
// parts that worker threads take one after another, each thread reading
// the file through its own TViewedFile::Copy (its own descriptor and
// scratch), so the window paints, scrolls and takes keys meanwhile.
// The window asks what is known: the next match from a place, certain once
// no part still searched could hold one before it.
class TViewerRows;

// A match: the data file's line of its row, then the grid, the grid row
// and the column, which is file order (a line is shown in one row only).
struct TSearchMatch {
  std::int64_t Line = 0;
  int Grid = 0, Row = 0, Col = 0;
  auto operator<=>(const TSearchMatch&) const = default;
};

// A grid to search: its rows (read as the grid shows them, sorted or
// filtered) and its size; column 0, the line numbers, is not searched.
struct TSearchGrid {
  const TViewerRows* Rows = nullptr;
  int Grid = 0;           // given back in each match
  std::size_t Shown = 0;  // the grid's rows under its title
  int Cols = 0;
};

class TViewerSearch {
 public:
  struct Options {
    int Threads = 1;
    std::size_t PartRows = 8192;
    // Where the user stands, and the way the first move goes: the parts
    // there are searched first.
    std::int64_t FromLine = 0;
    bool Forward = true;
    // No thread: the whole search before the constructor returns.
    bool AtOnce = false;
    // Called on a worker thread each time a part is searched and when the
    // search stops: the window's cue to look again.
    std::function<void()> OnPart;
    // Matches kept at most (0: no bound): past them the search stops, as
    // a text found in nearly every cell of a large file would take more
    // memory than the machine has.
    std::size_t MaxMatches = 0;
  };
  // The rows must stay as they are (no row added, no order changed, not
  // freed) until this object is destroyed or Cancel returns. `file` may be
  // null when there is no grid.
  TViewerSearch(const TViewedFile* file, std::vector<TSearchGrid> grids,
                const TViewerQuery& query, const Options& options);
  ~TViewerSearch();
  TViewerSearch(const TViewerSearch&) = delete;
  TViewerSearch& operator=(const TViewerSearch&) = delete;

  // Stops the threads and waits for them (a few hundred rows at most).
  void Cancel();
  // Every part searched, or the search stopped on a file that changed.
  bool Done() const;
  // A line no longer read as it was: the file on disk is another now.
  bool FileChanged() const { return changed_.load(); }
  // Stopped for want of memory: what was found is not all there is.
  bool Failed() const { return failed_.load(); }
  // It found more than Options::MaxMatches and stopped.
  bool TooMany() const { return tooMany_.load(); }
  // The share of rows searched, 0 to 1.
  double Progress() const;
  // Matches in the parts searched so far.
  std::size_t Found() const { return found_.load(); }

  enum class TAnswer { Found, None, NotYet };
  // Forward: the first match after `from` (at or after it when `inclusive`);
  // backward: the last one before it. None: there is none; NotYet: a part
  // not yet searched may hold it.
  TAnswer Find(const TSearchMatch& from, bool forward, bool inclusive, TSearchMatch& out) const;
  // How many matches come before `m` in file order, once every part that
  // could hold one has been searched.
  std::optional<std::size_t> IndexOf(const TSearchMatch& m) const;
  // Returns once another part is searched, or after `ms` milliseconds.
  void WaitForMore(int ms) const;
  int Threads() const { return workers_.Count(); }

 private:
  struct Part {
    std::size_t GridAt = 0, First = 0, End = 0;  // shown rows [First, End)
    // The lines the part's rows hold; Lo > Hi: none.
    std::int64_t Lo = 0, Hi = 0;
    std::vector<TSearchMatch> Matches;  // sorted; read only once Done
    std::atomic<bool> Done{false};
  };
  void Work(TViewedFile& file);
  // Whether one of the parts `open` (not yet searched) may hold a line in
  // [lo, hi].
  bool Unsearched(const std::vector<std::size_t>& open, std::int64_t lo, std::int64_t hi) const;

  std::vector<TSearchGrid> grids_;
  TViewerQuery query_;
  std::size_t rows_ = 0;
  std::unique_ptr<Part[]> parts_;
  std::size_t partCount_ = 0;
  std::vector<std::size_t> order_;  // the order the parts are taken in
  std::atomic<std::size_t> next_{0}, partsDone_{0}, rowsDone_{0}, found_{0};
  std::atomic<bool> cancel_{false}, changed_{false}, tooMany_{false}, failed_{false};
  std::size_t maxMatches_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable more_;
  std::uint64_t generation_ = 0;  // parts done, under mutex_
  std::function<void()> onPart_;
  // Last: joined (their owner having told them to stop) before what they
  // read goes.
  TFileWorkers workers_;
};

}  // namespace ravelin
