// The data viewer's rows kept as where their lines lie in the data file. A
// grid asks only for the rows it paints; those are read again and put
// through the decoding run's own conversions, so memory grows by a few bytes
// per line instead of by every value, and a value shown is always what the
// decoder made of those bytes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cellstore.h"
#include "formats/convertvalue.h"
#include "decode/datastream.h"
#include "decode/filereader.h"
#include "formats/filelay.h"
#include "decode/lineplan.h"

namespace ravelin {

// A row's line is kept as offset << kRecordBits | record.
inline constexpr std::uint64_t kRecordBits = 16;
inline constexpr std::uint64_t kRecordMask = (std::uint64_t{1} << kRecordBits) - 1;

// The data file as it was decoded: an open descriptor of the very file the
// decoder read, the layout it used, and what the file looked like on disk,
// so that a file changed afterwards shows no value rather than a wrong one.
class TViewedFile {
 public:
  // Opens a plain file; raises the decoder's own EFileError otherwise.
  explicit TViewedFile(const std::string& path);
  ~TViewedFile();
  // Another reading of the same open file, for a reader on another thread:
  // its own descriptor, line plan, block and scratch, the same layout and
  // identity. Nothing of it is shared with this one.
  std::unique_ptr<TViewedFile> Copy() const;
  TViewedFile(const TViewedFile&) = delete;
  TViewedFile& operator=(const TViewedFile&) = delete;

  // A stream over the same open file for the decoding run.
  std::unique_ptr<TDataStream> Stream() const;
  // The run's layout and locale, as the reader loaded them.
  void SetLayout(const TParams& params, const std::vector<TDetailParams>& records,
                 const TLocaleSettings& locale);
  bool HasLayout() const { return plan_ != nullptr; }
  const std::vector<TDetailParams>& Records() const { return records_; }
  const TParams& Params() const { return params_; }
  const TLocaleSettings& Locale() const { return locale_; }
  // The bytes of the line of record type `record` at `offset` as they
  // stand in the file: its entries and terminator, fewer at the end of the
  // file. False when the file is no longer the one read.
  bool ReadRaw(std::uint64_t offset, std::size_t record, std::string& out);
  // The line `skip` lines after the one starting at `from`, as the line
  // check counts lines (by the layout's line end): where it starts and its
  // bytes with its line end, the first `most` only. False where the layout
  // has no line end, the file ends first, or it is no longer the one read.
  // `length` is the whole line's, line end included, however many of its
  // bytes `out` holds.
  bool ReadLineAfter(std::uint64_t from, std::int64_t skip, std::size_t most,
                     std::uint64_t& start, std::string& out, std::uint64_t& length);
  // Where the data the decoder read ends (its last line's terminator and
  // the blank lines after it left out): no value is read past it.
  void SetDataEnd(std::uint64_t end) { dataEnd_ = end; }
  std::uint64_t DataEnd() const { return dataEnd_; }
  const std::string& Path() const { return path_; }

  // False once the file on disk differs from the one decoded (another file
  // at the path, another size or modification time) or a line can no longer
  // be read as it was; OnChanged is called the first time. A check within
  // a few milliseconds of the last one is skipped unless `now`.
  bool Unchanged(bool now);
  void MarkChanged();
  // A pass over many rows with no event in between (a sort, a search, a
  // summary): the file is checked once at its start, not at every row.
  class Scan {
   public:
    explicit Scan(TViewedFile* file) : file_(file) {
      if (file_) {
        file_->Unchanged(true);
        ++file_->scans_;
      }
    }
    ~Scan() {
      if (file_) --file_->scans_;
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

   private:
    TViewedFile* file_;
  };
  std::function<void()> OnChanged;

  // The value number `value` of a line of record type `record` starting at
  // `offset` each go to `emit` as Windows-1252 bytes, the first `limit` only.
  // False (and the file marked changed) when the line no longer converts.
  bool DecodeLine(std::uint64_t offset, std::size_t record, std::size_t limit,
                  const std::function<void(std::size_t value, std::string_view text)>& emit);

 private:
  struct Identity {
    std::uint64_t Device = 0, Inode = 0, Size = 0;
    std::int64_t ModifiedSec = 0, ModifiedNsec = 0;
    bool operator==(const Identity&) const = default;
  };
  static bool IdentityOf(const std::string& path, Identity& out);
  TViewedFile() = default;

  int fd_ = -1;
  std::string path_;
  Identity loaded_;
  std::uint64_t dataEnd_ = UINT64_MAX;
  bool changed_ = false;
  int scans_ = 0;
  std::chrono::steady_clock::time_point lastCheck_;
  TParams params_;
  std::vector<TDetailParams> records_;
  TLocaleSettings locale_;
  std::unique_ptr<TLinePlan> plan_;  // refers to params_
  std::string line_;
  TLineScratch scratch_;  // one value at a time
  // Bytes from the file at block_ on: lines read one after another (a
  // sort, a search) cost one read a block, not one a line.
  bool ReadAt(std::uint64_t offset, char* out, std::size_t size);
  std::string block_;
  std::uint64_t blockAt_ = 0;
};


// Threads that read a viewed file each through its own copy of it (its own
// descriptor and scratch): the sort's and the search's behind the window.
class TFileWorkers {
 public:
  TFileWorkers() = default;
  TFileWorkers(const TFileWorkers&) = delete;
  TFileWorkers& operator=(const TFileWorkers&) = delete;
  ~TFileWorkers() { Join(); }
  // Up to `threads` threads (one at least) each run work on a copy of
  // file; fewer where the system gives no more descriptors or threads.
  // None at all raises.
  void Start(const TViewedFile& file, std::size_t threads,
             const std::function<void(TViewedFile&)>& work);
  // Waits for them: their owner has told them to stop, or they are done.
  void Join();
  int Count() const { return static_cast<int>(threads_.size()); }

 private:
  std::vector<std::unique_ptr<TViewedFile>> files_;  // one per thread
  std::vector<std::thread> threads_;
};

// The rows of one grid: each row made of the lines whose values went into
// it (usually one; none for an empty row), values placed by column.
class TViewerRows final : public TCellSource {
 public:
  // Rows of the grid from firstRow on are this store's data rows.
  TViewerRows(std::shared_ptr<TViewedFile> file, int firstRow);

  // The line's first `limit` values go into the open row; the first line of
  // a row gives the row its line number (column 0 of the grid shows it).
  void AddLine(std::int64_t lineNumber, std::uint64_t offset, std::size_t record,
               std::size_t limit = static_cast<std::size_t>(-1));
  // Closes the open row; the next line starts a new one.
  void EndRow();
  // Whether the open row holds no line yet.
  bool OpenRowEmpty() const { return rowFirst_.back() == lines_.size(); }
  // Data rows, the open one included.
  std::size_t DataRows() const { return rowFirst_.size(); }
  // The rows the grid shows, in the order it shows them: data rows by
  // number (a sort or a filter); empty, every data row in file order.
  // Four bytes a row, only while the grid is sorted or filtered.
  void SetOrder(std::vector<std::uint32_t> order) { order_ = std::move(order); }
  bool Ordered() const { return !order_.empty() || filteredEmpty_; }
  void SetFilteredEmpty(bool none) { filteredEmpty_ = none; }
  bool FilteredEmpty() const { return filteredEmpty_; }
  // The data row the grid's row `shown` (from 0) shows.
  std::size_t DataRowOf(std::size_t shown) const {
    return order_.empty() || shown >= order_.size() ? shown : order_[shown];
  }
  // Where data row `row` is shown (from 0), or -1 when a filter leaves it out.
  std::int64_t ShownRowOf(std::size_t row) const;
  // The data file's line number of a data row (0 for a row of no line).
  std::int64_t RowLine(std::size_t row) const {
    return row < rowLine_.size() ? static_cast<std::int64_t>(rowLine_[row]) : 0;
  }
  // The first data row whose line number is `line` or more (DataRows() for
  // none): rows are in file order.
  std::size_t RowAtLine(std::int64_t line) const;
  // Where a data row's first line starts in the file, and its record type.
  bool RowStart(std::size_t row, std::uint64_t& offset, std::size_t& record) const;
  // Each line of data row `row`: its line number in the file, where it
  // starts, its record type and whether all its values were read (false: a
  // line that failed, shown as far as it converted).
  template <class F>
  void ForEachLine(std::size_t row, F&& f) const {
    if (row >= rowFirst_.size()) return;
    const std::size_t end = row + 1 < rowFirst_.size() ? rowFirst_[row + 1] : lines_.size();
    for (std::size_t i = rowFirst_[row]; i < end; ++i)
      f(i == rowFirst_[row] ? RowLine(row) : LaterLine(i), lines_[i] >> kRecordBits,
        static_cast<std::size_t>(lines_[i] & kRecordMask), i != limitLine_);
  }
  bool HasRowsOfManyLines() const { return !laterLines_.empty(); }
  // Per record type, the grid column of each of its values (-1: not shown,
  // -2: not placed yet).
  std::vector<int>& ColumnsOf(std::size_t record);
  // The grid column of value `value` of record type `record` (-1: none).
  int ColumnOf(std::size_t record, std::size_t value) const {
    if (record >= columnsOf_.size() || value >= columnsOf_[record].size()) return -1;
    return columnsOf_[record][value] < 0 ? -1 : columnsOf_[record][value];
  }

  std::string_view Get(int col, int row) const override;
  std::size_t BytesUsed() const;

 private:
  struct Decoded {
    std::int64_t Row = -1;
    std::string Bytes;  // UTF-8
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Cells;  // start, length
  };

 public:
  // A data row's cells as Get gives them, read through `file` (a Copy of
  // this store's file) and kept by the caller: the store's own cache is not
  // touched, so a reader on another thread may call it while the grid
  // paints (nothing may add rows or change the order meanwhile).
  class TRowCells {
   public:
    std::size_t Count() const { return d_.Cells.size(); }
    std::string_view Cell(std::size_t col) const {
      if (col >= d_.Cells.size()) return {};
      return std::string_view(d_.Bytes).substr(d_.Cells[col].first, d_.Cells[col].second);
    }

   private:
    friend class TViewerRows;
    Decoded d_;
  };
  // False when the line no longer converts (the file is another now).
  bool DecodeRow(TViewedFile& file, std::size_t row, TRowCells& out) const {
    return row < rowFirst_.size() && Decode(file, row, out.d_);
  }

 private:
  bool Decode(TViewedFile& file, std::size_t row, Decoded& out) const;

  std::shared_ptr<TViewedFile> file_;
  int firstRow_;
  // offset << 16 | record: eight bytes a line.
  std::vector<std::uint64_t> lines_;
  std::vector<std::uint32_t> rowFirst_;  // each row's first line
  std::vector<std::uint32_t> rowLine_;   // each row's line number in the file
  std::vector<std::uint32_t> order_;
  // The line numbers of the lines after the first of their rows, by their
  // index in lines_ (in order): a row of many lines is rare, so the others
  // cost nothing.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> laterLines_;
  std::int64_t LaterLine(std::size_t index) const {
    const auto it = std::lower_bound(
        laterLines_.begin(), laterLines_.end(), index,
        [](const std::pair<std::uint32_t, std::uint32_t>& e, std::size_t i) { return e.first < i; });
    return it != laterLines_.end() && it->first == index ? it->second : 0;
  }
  bool filteredEmpty_ = false;
  std::size_t limitLine_ = static_cast<std::size_t>(-1), limitValues_ = 0;
  std::vector<std::vector<int>> columnsOf_;
  // The rows painted last, by row number modulo the size: a screen of rows
  // is decoded once, and scrolling decodes only the rows that come in.
  static constexpr std::size_t kCached = 64;
  mutable std::vector<Decoded> cache_;
  mutable std::vector<std::string> lineTexts_;  // column 0, by the same slots
};

}  // namespace ravelin
