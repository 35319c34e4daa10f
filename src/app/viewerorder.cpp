/*
 * Cuts a grid's rows into parts, has worker threads take them by number, and puts the parts back
 * together as one order or one summary. Work runs on each thread and calls ReadPart for one part
 * at a time; whichever thread completes the last part runs Finish, so the merge starts only after
 * all reading has ended. Threads share the key vectors but write only the slots of their own rows,
 * so reading needs no lock; atomics carry the part numbers, the progress and the stop flags. The
 * mutex serves only to announce done_ to Wait. A cancelled run ends without a result.
 */
#include "viewerorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "viewerrows.h"
#include "viewersearch.h"

namespace ravelin {

// Rewrites the text with '.' as the separator and lets strtod judge the whole of it: "-0001234,50"
// becomes "-0001234.50" and reads as -1234.5. Spaces are dropped wherever they stand, while a sign
// counts only before the first character kept, so "12-" is refused. On false, out may still have
// been written.
bool ReadShownNumber(std::string_view utf8, char decimalSeparator, double& out) {
  std::string plain;
  plain.reserve(utf8.size());
  bool digits = false;
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      plain += c;
      digits = true;
    } else if (c == decimalSeparator) {
      plain += '.';
    } else if ((c == '-' || c == '+') && plain.empty()) {
      plain += c;
    } else if (c != ' ') {
      return false;
    }
  }
  // Refuses texts such as "-" or a lone separator, and empty or blank cells, before any
  // conversion.
  if (!digits) return false;
  char* end = nullptr;
  out = std::strtod(plain.c_str(), &end);
  // A second separator stops strtod early, so "1,2,3" fails the end test; a run of digits too long
  // for a double becomes infinite and fails the last one.
  return end && *end == '\0' && std::isfinite(out);
}

namespace {
// The date's parts in the order the pattern shows them: 'y', 'M', 'd'.
std::vector<char> DateOrder(std::string_view pattern) {
  std::vector<char> order;
  bool quoted = false;
  char last = 0;
  for (char c : pattern) {
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    // A run of one letter counts once, so "dd/MM/yyyy" gives d, M, y. Letters between quotes are
    // skipped above, which keeps the d of a quoted 'de' out of the order.
    if ((c == 'y' || c == 'M' || c == 'd') && c != last) order.push_back(c);
    last = c;
  }
  return order;
}

// Collects the runs of digits and pairs them with the pattern's parts by position. "31/12/2024"
// under "dd/MM/yyyy" gives 31, 12, 2024 and the key 20241231, which compares as the dates do. A
// month shown as a name, or parts with nothing between them, leaves fewer than three numbers and
// the cell is refused.
bool ReadShownDate(std::string_view utf8, std::string_view pattern, double& out) {
  const std::vector<char> order = DateOrder(pattern);
  std::vector<long> parts;
  long value = 0;
  bool in = false;
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in = true;
    } else if (in) {
      parts.push_back(value);
      value = 0;
      in = false;
    }
  }
  if (in) parts.push_back(value);
  if (parts.size() != order.size() || order.size() != 3) return false;
  long y = 0, m = 0, d = 0;
  // The conditional picks the variable that is assigned, not a value.
  for (std::size_t i = 0; i < 3; ++i) (order[i] == 'y' ? y : order[i] == 'M' ? m : d) = parts[i];
  out = static_cast<double>(y * 10000 + m * 100 + d);
  return true;
}
}  // namespace

TSortKey SortKeyOf(std::string_view utf8, TValueKind kind, char decimalSeparator,
                   std::string_view datePattern) {
  TSortKey key;
  switch (kind) {
    case TValueKind::Number:
      // A key that was read returns without Text, since SortsBefore looks at Text only when
      // neither key is Valid.
      key.Valid = ReadShownNumber(utf8, decimalSeparator, key.Number);
      if (key.Valid) return key;
      break;
    case TValueKind::Date:
      key.Valid = ReadShownDate(utf8, datePattern, key.Number);
      if (key.Valid) return key;
      break;
    case TValueKind::Text:
    case TValueKind::Logical:
    case TValueKind::Unconverted:
      break;
  }
  // Text, and what is not of its kind after every value that is.
  key.Valid = false;
  key.Text = FoldForSearch(utf8);
  return key;
}

bool SortsBefore(const TSortKey& a, const TSortKey& b) {
  // Numbers and dates first by value; the rest by their text.
  if (a.Valid != b.Valid) return a.Valid;
  if (a.Valid) return a.Number < b.Number;
  return a.Text < b.Text;
}

}  // namespace ravelin

// ---------------------------------------------------------------- behind the window

namespace ravelin {

TViewerOrder::TViewerOrder(const TViewedFile* file, Request request, const Options& options)
    : request_(std::move(request)) {
  const TViewerRows* rows = request_.Rows;
  const std::size_t count = rows && file ? request_.Count : 0;
  byValue_ = request_.Kind == TValueKind::Number || request_.Kind == TValueKind::Date;
  // At least one row a part, or the division below would be by zero.
  const std::size_t partRows = std::max<std::size_t>(1, options.PartRows);
  threadsWanted_ = options.AtOnce ? 1 : static_cast<std::size_t>(std::max(1, options.Threads));
  // Rounds up so the last, shorter part counts: 70000 rows in parts of 32768 make 3, the last
  // covering rows 65536 to 69999.
  partCount_ = (count + partRows - 1) / partRows;
  parts_ = std::make_unique<Part[]>(partCount_);
  for (std::size_t i = 0; i < partCount_; ++i) {
    parts_[i].First = i * partRows;
    parts_[i].End = std::min(count, (i + 1) * partRows);
  }
  // Sized before any thread starts, because the threads then write by row number and the vectors
  // must not move.
  if (!request_.Summary && request_.SortCol > 0) {
    // Eight bytes a row for numbers and dates; the folded text for text.
    if (byValue_) numbers_.resize(count); else texts_.resize(count);
  }
  // With no parts there is no last part to trigger Finish, so it is called here and the empty
  // result is Done at once.
  if (partCount_ == 0) {
    Finish();
    return;
  }
  if (options.AtOnce) {
    // Everything happens on the caller's thread, the merge included, as threadsWanted_ is 1.
    // OnPart is not called on this path.
    std::unique_ptr<TViewedFile> own = file->Copy();
    Work(*own);
    return;
  }
  onPart_ = options.OnPart;
  // Comes last: the threads use the parts, the key vectors and onPart_ as soon as they start. More
  // threads than parts would find nothing to take.
  workers_.Start(*file,
                 std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, options.Threads)), 1,
                                         partCount_),
                 [this](TViewedFile& own) { Work(own); });
}

TViewerOrder::~TViewerOrder() { Cancel(); }

void TViewerOrder::Cancel() {
  // Raised before the join, so the threads break off instead of finishing all the parts.
  cancel_ = true;
  workers_.Join();
}

double TViewerOrder::Progress() const {
  return request_.Count ? static_cast<double>(rowsDone_.load()) / static_cast<double>(request_.Count)
                        : 1.0;
}

void TViewerOrder::Wait(int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] { return Done(); });
}

// A strict order, as the sort and the merge require. With a bare < a NaN would seem equal to every
// number and the order would fall apart. Two NaN rows compare equal and keep the file's order; a
// descending sort swaps the arguments, which puts them first.
bool TViewerOrder::Before(std::uint32_t a, std::uint32_t b) const {
  if (!byValue_) return texts_[a] < texts_[b];
  // NaN (not a number or date) after every value.
  const double x = numbers_[a], y = numbers_[b];
  if (std::isnan(x) != std::isnan(y)) return !std::isnan(x);
  return !std::isnan(x) && x < y;
}

void TViewerOrder::ReadPart(TViewedFile& file, Part& part) {
  const Request& q = request_;
  const TViewerRows& rows = *q.Rows;
  TViewerQuery query;
  query.Text = q.FilterText;
  query.WholeCell = q.FilterEquals;
  const TViewerMatcher matcher(query);  // its folding scratch is this thread's
  const bool filtered = !q.Summary && q.FilterCol >= 0 && !q.FilterText.empty();
  const bool sorted = !q.Summary && q.SortCol > 0;
  TViewerRows::TRowCells cells;
  if (!q.Summary) part.Kept.reserve(part.End - part.First);
  for (std::size_t r = part.First; r < part.End; ++r) {
    // Looked at once in 256 rows; a part left here is not counted as done, so Finish never runs on
    // it.
    if ((r - part.First) % 256 == 255 && cancel_) return;
    std::string_view cell;
    // A summary reads the rows as shown; a grid whose filter kept nothing
    // shows one empty row.
    const std::size_t row = q.Summary ? (rows.FilteredEmpty() ? rows.DataRows() : rows.DataRowOf(r)) : r;
    const int col = q.Summary ? q.SortCol : filtered ? q.FilterCol : q.SortCol;
    // The row number chosen for an empty grid is one past the data: nothing is decoded, and the
    // empty cell is counted as a row.
    if (row < rows.DataRows()) {
      if (!rows.DecodeRow(file, row, cells)) {
        // Raises cancel_ as well, so the other threads stop too; Work then reports Done with
        // FileChanged set.
        changed_ = true;
        cancel_ = true;
        return;
      }
      cell = cells.Cell(static_cast<std::size_t>(std::max(col, 0)));
    }
    if (q.Summary) {
      TSummary& s = part.Sum;
      ++s.Rows;
      // Counted before the blank test, so blank cells appear among the distinct texts though not
      // in Filled.
      ++part.Counts[std::string(cell)];
      if (cell.find_first_not_of(' ') == std::string_view::npos) continue;
      ++s.Filled;
      double v = 0;
      if (q.Kind == TValueKind::Number && ReadShownNumber(cell, q.DecimalSeparator, v)) {
        s.Sum += v;
        // The first number sets both ends; otherwise the initial 0 would pass for the least of 5
        // and 8.
        s.Least = s.Numbers ? std::min(s.Least, v) : v;
        s.Most = s.Numbers ? std::max(s.Most, v) : v;
        ++s.Numbers;
      }
      continue;
    }
    if (filtered && !matcher.Matches(cell)) continue;
    part.Kept.push_back(static_cast<std::uint32_t>(r));
    if (!sorted) continue;
    // The cell in hand is the filter's column; the sort needs its own, taken from the row already
    // decoded.
    if (filtered && q.FilterCol != q.SortCol)
      cell = row < rows.DataRows() ? cells.Cell(static_cast<std::size_t>(q.SortCol)) : std::string_view();
    if (byValue_) {
      const TSortKey key = SortKeyOf(cell, q.Kind, q.DecimalSeparator, q.DatePattern);
      numbers_[r] = key.Valid ? key.Number : std::numeric_limits<double>::quiet_NaN();
    } else {
      texts_[r] = FoldForSearch(cell);
    }
  }
  if (sorted) {
    // Stable both ways: equal values keep the file's order.
    if (request_.Descending)
      std::stable_sort(part.Kept.begin(), part.Kept.end(),
                       [this](std::uint32_t a, std::uint32_t b) { return Before(b, a); });
    else
      std::stable_sort(part.Kept.begin(), part.Kept.end(),
                       [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
  }
}

void TViewerOrder::Work(TViewedFile& file) {
  try {
    const TViewedFile::Scan scan(&file);
    for (;;) {
      if (cancel_) break;
      // The atomic increment gives each part to exactly one thread.
      const std::size_t k = next_++;
      if (k >= partCount_) break;
      Part& part = parts_[k];
      ReadPart(file, part);
      if (cancel_) break;
      rowsDone_ += part.End - part.First;
      if (onPart_) onPart_();
      // The thread that ends the last part puts the parts together.
      if (partsDone_.fetch_add(1) + 1 == partCount_) Finish();
    }
  } catch (...) {
    // Out of memory, most likely: no result can be trusted.
    failed_ = true;
    cancel_ = true;
  }
  // Finish does not run when reading stopped early, so Done is set here for those waiting.
  if (changed_ || failed_) {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_.store(true, std::memory_order_release);
  }
  finished_.notify_all();
}

void TViewerOrder::Finish() {
  try {
    if (request_.Summary) {
      TSummary& s = summary_;
      std::unordered_map<std::string, std::size_t> counts;
      for (std::size_t i = 0; i < partCount_; ++i) {
        Part& p = parts_[i];
        // The first filled map is taken over whole, which saves copying its texts.
        if (counts.empty()) {
          counts = std::move(p.Counts);
        } else {
          for (auto& [text, n] : p.Counts) counts[text] += n;
        }
        p.Counts = {};
        const TSummary& ps = p.Sum;
        s.Rows += ps.Rows;
        s.Filled += ps.Filled;
        // A part without numbers still holds 0 as its ends, which must not enter the comparison.
        if (ps.Numbers) {
          s.Least = s.Numbers ? std::min(s.Least, ps.Least) : ps.Least;
          s.Most = s.Numbers ? std::max(s.Most, ps.Most) : ps.Most;
          s.Sum += ps.Sum;
          s.Numbers += ps.Numbers;
        }
      }
      s.ByCount.assign(counts.begin(), counts.end());
      counts = {};
      // Most frequent first; equal counts by value.
      std::sort(s.ByCount.begin(), s.ByCount.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      });
    } else {
      // The parts, each in order, merged two by two: the earlier part's row
      // goes first between equals, so the merge is as stable as one sort.
      std::vector<std::vector<std::uint32_t>> runs;
      runs.reserve(partCount_);
      for (std::size_t i = 0; i < partCount_; ++i) runs.push_back(std::move(parts_[i].Kept));
      auto less = [this](std::uint32_t a, std::uint32_t b) {
        return request_.Descending ? Before(b, a) : Before(a, b);
      };
      if (request_.SortCol <= 0) {
        // Kept in file order: the parts one after another.
        std::size_t total = 0;
        for (const auto& run : runs) total += run.size();
        std::vector<std::uint32_t> all;
        all.reserve(total);
        for (auto& run : runs) {
          all.insert(all.end(), run.begin(), run.end());
          run = {};
        }
        runs.assign(1, std::move(all));
      }
      // The pairs of a round are merged side by side, on this thread and
      // as many more as the work had.
      while (runs.size() > 1) {
        if (cancel_) return;
        const std::size_t pairs = runs.size() / 2;
        std::vector<std::vector<std::uint32_t>> next(pairs + runs.size() % 2);
        std::atomic<std::size_t> nextPair{0};
        std::atomic<bool> failed{false};
        auto merge = [&] {
          // An exception leaving a thread would end the program, so it is noted here and thrown
          // again after the join.
          try {
            for (std::size_t k; (k = nextPair++) < pairs && !cancel_;) {
              std::vector<std::uint32_t>& a = runs[2 * k];
              std::vector<std::uint32_t>& b = runs[2 * k + 1];
              std::vector<std::uint32_t> both;
              both.reserve(a.size() + b.size());
              std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both), less);
              a = {};
              b = {};
              next[k] = std::move(both);
            }
          } catch (...) {
            failed = true;
          }
        };
        std::vector<std::thread> helpers;
        // Both numbers are at least 1, so the subtraction cannot wrap. With 2 pairs and 4 threads,
        // one helper joins this thread.
        const std::size_t more = std::min(pairs, threadsWanted_) - 1;
        for (std::size_t i = 0; i < more; ++i) {
          try {
            helpers.emplace_back(merge);
          } catch (...) {
            break;  // this thread merges what no helper took
          }
        }
        merge();
        // The helpers use this round's local variables, so they must end before the round does.
        for (std::thread& t : helpers) t.join();
        if (failed) throw std::bad_alloc();
        // Pairs left unmerged by a cancel: no result, rather than a part of one.
        if (cancel_) return;
        // An odd run has no partner and moves on unmerged, still in last place.
        if (runs.size() % 2) next.back() = std::move(runs.back());
        runs = std::move(next);
      }
      if (!runs.empty()) result_ = std::move(runs.front());
      // The keys served only the comparisons; their memory goes before the result is announced.
      numbers_ = {};
      texts_ = {};
    }
  } catch (...) {
    failed_ = true;
    cancel_ = true;
  }
  {
    // The lock keeps a waiter from missing the notice between its check and its sleep. The release
    // store pairs with the acquire in Done, so whoever sees true also sees the result.
    const std::lock_guard<std::mutex> lock(mutex_);
    done_.store(true, std::memory_order_release);
  }
  finished_.notify_all();
}

}  // namespace ravelin
