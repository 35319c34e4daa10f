// How the viewer sorts and filters a grid's rows: each cell's text (UTF-8,
// as the grid shows it) made into a key of its field's kind, so numbers and
// dates sort by their value and not as text.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "viewerrows.h"

#include "formats/valuekind.h"

namespace ravelin {

// A cell's sort key: Valid (a number or date read) sorts before the rest,
// which sort by their text (empty first).
struct TSortKey {
  bool Valid = false;
  double Number = 0;      // numbers, and dates as yyyymmdd
  std::string Text;       // text, folded for case and accents
};

// What a cell's text keys as, for a field of kind `kind`. Numbers read
// with the decimal separator given; dates by the pattern they are shown in
// (Qt-style: d, M, y and literals).
TSortKey SortKeyOf(std::string_view utf8, TValueKind kind, char decimalSeparator,
                   std::string_view datePattern);

// Whether a key goes before another (ascending).
bool SortsBefore(const TSortKey& a, const TSortKey& b);

// A number as the grids show it ("-0001234,50"), or false.
bool ReadShownNumber(std::string_view utf8, char decimalSeparator, double& out);

}  // namespace ravelin

// ---------------------------------------------------------------- behind the window

namespace ravelin {

class TViewerRows;

// A sort, a filter or a column's summary of one grid's rows, behind the
// window: the rows are cut into parts that worker threads take one after
// another, each reading the file through its own TViewedFile::Copy (its own
// descriptor and scratch) and keying (and sorting) its part; the last part
// done merges them on its thread. The result is the one a walk of the rows
// in order gives: equal keys keep the file's order, the filter keeps the
// same rows, the summary counts the same.
class TViewerOrder {
 public:
  struct Request {
    const TViewerRows* Rows = nullptr;
    // The rows to look at: for a sort or a filter the data rows 0..Rows-1 in
    // file order; for a summary the grid's rows as it shows them.
    std::size_t Count = 0;
    bool Summary = false;
    int FilterCol = -1;  // -1: every row kept
    std::string FilterText;  // UTF-8
    bool FilterEquals = false;
    int SortCol = 0;     // sorted by (0: kept in file order); the summary's column
    bool Descending = false;
    TValueKind Kind = TValueKind::Text;  // the column's
    char DecimalSeparator = ',';
    std::string DatePattern;
  };
  struct Options {
    int Threads = 1;
    std::size_t PartRows = 32768;
    // No thread: all of it before the constructor returns.
    bool AtOnce = false;
    // Called on a worker thread after each part it read (tests slow it).
    std::function<void()> OnPart;
  };
  struct TSummary {
    std::size_t Rows = 0, Filled = 0, Numbers = 0;
    long double Sum = 0;
    double Least = 0, Most = 0;
    // Each distinct text and its count, most frequent first, equal counts
    // by text.
    std::vector<std::pair<std::string, std::size_t>> ByCount;
  };

  // The rows must stay as they are until this object is destroyed or
  // Cancel returns. `file` may be null (nothing to read: an empty result).
  TViewerOrder(const TViewedFile* file, Request request, const Options& options);
  ~TViewerOrder();
  TViewerOrder(const TViewerOrder&) = delete;
  TViewerOrder& operator=(const TViewerOrder&) = delete;

  // Stops the threads and waits for them (a few hundred rows at most).
  void Cancel();
  // The result is whole, or the work stopped on a file that changed or on
  // a failure.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  bool FileChanged() const { return changed_.load(); }
  // It ran out of memory: no result.
  bool Failed() const { return failed_.load(); }
  // The share of rows read, 0 to 1.
  double Progress() const;
  // Returns once Done, or after `ms` milliseconds.
  void Wait(int ms) const;
  int Threads() const { return workers_.Count(); }
  const Request& Asked() const { return request_; }

  // Once Done (and neither FileChanged nor Failed): the rows shown, by data
  // row, in the order shown (a sort or a filter), and the summary.
  std::vector<std::uint32_t> TakeOrder() { return std::move(result_); }
  const TSummary& Summary() const { return summary_; }

 private:
  struct Part {
    std::size_t First = 0, End = 0;
    std::vector<std::uint32_t> Kept;  // sorted by key once done
    std::unordered_map<std::string, std::size_t> Counts;
    TSummary Sum;
  };
  void Work(TViewedFile& file);
  void ReadPart(TViewedFile& file, Part& part);
  void Finish();
  bool Before(std::uint32_t a, std::uint32_t b) const;

  Request request_;
  bool byValue_ = false;
  std::size_t threadsWanted_ = 1;
  std::vector<double> numbers_;     // by data row: NaN when not a value
  std::vector<std::string> texts_;  // by data row: folded
  std::unique_ptr<Part[]> parts_;
  std::size_t partCount_ = 0;
  std::atomic<std::size_t> next_{0}, partsDone_{0}, rowsDone_{0};
  std::atomic<bool> cancel_{false}, changed_{false}, failed_{false}, done_{false};
  std::vector<std::uint32_t> result_;
  TSummary summary_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
  std::function<void()> onPart_;
  // Last: joined (their owner having told them to stop) before what they
  // read goes.
  TFileWorkers workers_;
};

}  // namespace ravelin
