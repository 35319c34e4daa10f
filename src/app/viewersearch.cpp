#include "viewersearch.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "viewerrows.h"

namespace ravelin {

namespace {
// The base letter of each character U+00C0..U+00FF, lower case; 0 where
// there is none (× and ÷ stay as they are).
constexpr char kLatinBase[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   0,
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y',
};

// Folding never makes a text longer (a two-byte letter becomes one), so the
// buffer is sized once and written through a pointer.
void FoldInto(std::string_view in, std::string& out) {
  out.resize(in.size());
  char* w = out.data();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      *w++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      continue;
    }
    // U+00C0..U+00FF are C3 80..C3 BF in UTF-8.
    if (c == 0xC3 && i + 1 < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        const char base = kLatinBase[next - 0x80];
        if (base) {
          *w++ = base;
          ++i;
          continue;
        }
      }
    }
    *w++ = static_cast<char>(c);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

bool IsAscii(std::string_view s) {
  for (const char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

char LowerAscii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; }

// Whether the ASCII cell, in lower case, equals the folded query at pos; a
// byte of the query above 0x7F never equals one of the cell, as folding
// the cell would have left it.
bool LowerEqualsAt(std::string_view cell, std::size_t pos, std::string_view folded) {
  for (std::size_t k = 0; k < folded.size(); ++k) {
    if (LowerAscii(cell[pos + k]) != folded[k]) return false;
  }
  return true;
}

std::string_view TrimSpaces(std::string_view cell) {
  const std::size_t first = cell.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return cell.substr(first, cell.find_last_not_of(' ') - first + 1);
}
}  // namespace

std::string FoldForSearch(std::string_view utf8) {
  std::string out;
  FoldInto(utf8, out);
  return out;
}

TViewerMatcher::TViewerMatcher(const TViewerQuery& query)
    : text_(query.ExactCase ? query.Text : FoldForSearch(query.Text)),
      whole_(query.WholeCell),
      exact_(query.ExactCase) {}

bool TViewerMatcher::Matches(std::string_view cell) const {
  if (text_.empty()) return false;
  // Folding never lengthens a text: a cell shorter than the query cannot
  // hold it, folded or not.
  if (cell.size() < text_.size()) return false;
  if (!exact_ && IsAscii(cell)) {
    // Folding an ASCII cell only lowers its letters: compare in place.
    if (whole_) {
      const std::string_view trimmed = TrimSpaces(cell);
      return trimmed.size() == text_.size() && LowerEqualsAt(trimmed, 0, text_);
    }
    const char first = text_[0];
    for (std::size_t pos = 0; pos + text_.size() <= cell.size(); ++pos) {
      if (LowerAscii(cell[pos]) == first && LowerEqualsAt(cell, pos, text_)) return true;
    }
    return false;
  }
  if (!exact_) {
    FoldInto(cell, folded_);
    cell = folded_;
  }
  if (!whole_) return cell.find(text_) != std::string_view::npos;
  // A text field holds its blanks up to its size, which the grid shows as
  // nothing: the whole cell is what stands between them.
  const std::string_view trimmed = TrimSpaces(cell);
  return !trimmed.empty() && trimmed == text_;
}

}  // namespace ravelin

// ---------------------------------------------------------------- search

namespace ravelin {

namespace {
constexpr std::int64_t kNoLine = 0;
}  // namespace

TViewerSearch::TViewerSearch(const TViewedFile* file, std::vector<TSearchGrid> grids,
                             const TViewerQuery& query, const Options& options)
    : grids_(std::move(grids)), query_(query), maxMatches_(options.MaxMatches) {
  const std::size_t partRows = std::max<std::size_t>(1, options.PartRows);
  std::size_t count = 0;
  for (const TSearchGrid& g : grids_) count += (g.Shown + partRows - 1) / partRows;
  parts_ = std::make_unique<Part[]>(count);
  partCount_ = count;
  std::size_t at = 0;
  for (std::size_t gi = 0; gi < grids_.size(); ++gi) {
    const TSearchGrid& g = grids_[gi];
    const TViewerRows& rows = *g.Rows;
    for (std::size_t first = 0; first < g.Shown; first += partRows) {
      Part& p = parts_[at++];
      p.GridAt = gi;
      p.First = first;
      p.End = std::min(g.Shown, first + partRows);
      rows_ += p.End - p.First;
      if (rows.Ordered()) {
        // Sorted or filtered: any line may be anywhere in it.
        p.Lo = 1;
        p.Hi = INT64_MAX;
        continue;
      }
      // In file order: its first and last rows that hold a line bound it.
      auto lineOf = [&](std::size_t shown) {
        const std::size_t row = rows.DataRowOf(shown);
        return row < rows.DataRows() ? rows.RowLine(row) : kNoLine;
      };
      p.Lo = INT64_MAX;
      p.Hi = -1;
      for (std::size_t s = p.First; s < p.End; ++s)
        if (const std::int64_t line = lineOf(s); line != kNoLine) {
          p.Lo = line;
          break;
        }
      for (std::size_t s = p.End; s > p.First; --s)
        if (const std::int64_t line = lineOf(s - 1); line != kNoLine) {
          p.Hi = line;
          break;
        }
    }
  }
  // The parts where the first move goes come first, in the order it goes;
  // then the rest, where it wraps to.
  order_.resize(partCount_);
  for (std::size_t i = 0; i < partCount_; ++i) order_[i] = i;
  const std::int64_t from = options.FromLine;
  auto ahead = [&](const Part& p) { return options.Forward ? p.Hi >= from : p.Lo <= from; };
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    const Part &x = parts_[a], &y = parts_[b];
    if (ahead(x) != ahead(y)) return ahead(x);
    return options.Forward ? x.Lo < y.Lo : x.Hi > y.Hi;
  });
  if (partCount_ == 0 || !file) {
    partsDone_ = partCount_;
    return;
  }
  if (options.AtOnce) {
    std::unique_ptr<TViewedFile> own = file->Copy();
    Work(*own);
    return;
  }
  onPart_ = options.OnPart;
  workers_.Start(*file,
                 std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, options.Threads)), 1,
                                         partCount_),
                 [this](TViewedFile& own) { Work(own); });
}

TViewerSearch::~TViewerSearch() { Cancel(); }

void TViewerSearch::Cancel() {
  cancel_ = true;
  workers_.Join();
}

bool TViewerSearch::Done() const {
  return changed_ || tooMany_ || partsDone_.load() == partCount_;
}

double TViewerSearch::Progress() const {
  return rows_ ? static_cast<double>(rowsDone_.load()) / static_cast<double>(rows_) : 1.0;
}

void TViewerSearch::Work(TViewedFile& file) {
  try {
    const TViewerMatcher matcher(query_);  // its folding scratch is this thread's
    const TViewedFile::Scan scan(&file);
    TViewerRows::TRowCells cells;
    for (;;) {
      if (cancel_) return;
      const std::size_t k = next_++;
      if (k >= partCount_) return;
      Part& part = parts_[order_[k]];
      const TSearchGrid& g = grids_[part.GridAt];
      const TViewerRows& rows = *g.Rows;
      for (std::size_t s = part.First; s < part.End; ++s) {
        if ((s - part.First) % 256 == 255 && cancel_) return;
        const std::size_t row = rows.DataRowOf(s);
        if (row >= rows.DataRows()) continue;
        if (!rows.DecodeRow(file, row, cells)) {
          changed_ = true;
          cancel_ = true;
          break;
        }
        const std::int64_t line = rows.RowLine(row);
        const std::size_t cols = std::min(cells.Count(), static_cast<std::size_t>(std::max(g.Cols, 0)));
        for (std::size_t c = 1; c < cols; ++c)
          if (matcher.Matches(cells.Cell(c)))
            part.Matches.push_back({line, g.Grid, static_cast<int>(s) + 1, static_cast<int>(c)});
        if (maxMatches_ && found_.load() + part.Matches.size() > maxMatches_) {
          tooMany_ = true;
          cancel_ = true;
          break;
        }
      }
      if (changed_ || tooMany_) break;
      // A sorted grid's rows come in its order, not the file's.
      if (rows.Ordered()) std::sort(part.Matches.begin(), part.Matches.end());
      rowsDone_ += part.End - part.First;
      found_ += part.Matches.size();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        part.Done.store(true, std::memory_order_release);
        ++partsDone_;
        ++generation_;
      }
      more_.notify_all();
      if (onPart_) onPart_();
    }
  } catch (...) {
    // Out of memory, most likely: what was found cannot be trusted whole,
    // though the file is as it was.
    failed_ = true;
    cancel_ = true;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  more_.notify_all();
  if (onPart_) onPart_();
}

bool TViewerSearch::Unsearched(const std::vector<std::size_t>& open, std::int64_t lo,
                               std::int64_t hi) const {
  for (const std::size_t i : open) {
    const Part& p = parts_[i];
    if (p.Lo <= p.Hi && p.Lo <= hi && lo <= p.Hi) return true;
  }
  return false;
}

TViewerSearch::TAnswer TViewerSearch::Find(const TSearchMatch& from, bool forward, bool inclusive,
                                           TSearchMatch& out) const {
  if (changed_ || tooMany_) return TAnswer::None;
  std::optional<TSearchMatch> best;
  // Each part looked at once: one that ends meanwhile counts as open, not
  // as searched with its matches unread.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < partCount_; ++i) {
    const Part& p = parts_[i];
    if (!p.Done.load(std::memory_order_acquire)) {
      open.push_back(i);
      continue;
    }
    const auto& m = p.Matches;
    if (forward) {
      const auto it = inclusive ? std::lower_bound(m.begin(), m.end(), from)
                                : std::upper_bound(m.begin(), m.end(), from);
      if (it != m.end() && (!best || *it < *best)) best = *it;
    } else {
      const auto it = inclusive ? std::upper_bound(m.begin(), m.end(), from)
                                : std::lower_bound(m.begin(), m.end(), from);
      if (it != m.begin() && (!best || *best < *(it - 1))) best = *(it - 1);
    }
  }
  // Certain only when no part still searched holds a line between.
  const std::int64_t lo = forward ? from.Line : (best ? best->Line : INT64_MIN);
  const std::int64_t hi = forward ? (best ? best->Line : INT64_MAX) : from.Line;
  if (Unsearched(open, lo, hi)) return TAnswer::NotYet;
  if (!best) return TAnswer::None;
  out = *best;
  return TAnswer::Found;
}

std::optional<std::size_t> TViewerSearch::IndexOf(const TSearchMatch& match) const {
  std::size_t before = 0;
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < partCount_; ++i) {
    const Part& p = parts_[i];
    if (!p.Done.load(std::memory_order_acquire)) {
      open.push_back(i);
      continue;
    }
    before += static_cast<std::size_t>(
        std::lower_bound(p.Matches.begin(), p.Matches.end(), match) - p.Matches.begin());
  }
  if (Unsearched(open, INT64_MIN, match.Line)) return std::nullopt;
  return before;
}

void TViewerSearch::WaitForMore(int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t seen = generation_;
  more_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                 [&] { return generation_ != seen || Done(); });
}

}  // namespace ravelin
