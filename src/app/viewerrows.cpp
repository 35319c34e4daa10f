#include "viewerrows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "decode/linevalues.h"
#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/lineend.h"

namespace ravelin {

namespace {
// How long a check of the file on disk is trusted for rows already decoded:
// a screen's cells then cost one check, not one each.
constexpr auto kTrustChecked = std::chrono::milliseconds(50);
}  // namespace

// ---------------------------------------------------------------- file

TViewedFile::TViewedFile(const std::string& path) : path_(path) {
  // O_NONBLOCK: a FIFO is refused below, not waited on.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // fstat asks about the open descriptor, so the recorded identity is that of the file opened,
  // even if the path is replaced meanwhile.
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Saved first because close may overwrite errno. The descriptor is closed here since a
    // constructor that throws never runs the destructor.
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The decoder's own message for what it refuses.
    TBufferedFileStream refused(path);
    // Reached only when the stream above accepted the path; a zero errno becomes EINVAL.
    ThrowFileError("Não foi possível abrir o arquivo ", path, err ? err : EINVAL);
  }
  loaded_.Device = static_cast<std::uint64_t>(st.st_dev);
  loaded_.Inode = static_cast<std::uint64_t>(st.st_ino);
  loaded_.Size = static_cast<std::uint64_t>(st.st_size);
  loaded_.ModifiedSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  loaded_.ModifiedNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  lastCheck_ = std::chrono::steady_clock::now();
}

TViewedFile::~TViewedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TViewedFile> TViewedFile::Copy() const {
  std::unique_ptr<TViewedFile> copy(new TViewedFile);
  copy->fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy->fd_ < 0) ThrowFileError("Não foi possível abrir o arquivo ", path_, errno);
  copy->path_ = path_;
  copy->loaded_ = loaded_;
  copy->dataEnd_ = dataEnd_;
  copy->changed_ = changed_;
  copy->lastCheck_ = lastCheck_;
  if (plan_) copy->SetLayout(params_, records_, locale_);
  return copy;
}

std::unique_ptr<TDataStream> TViewedFile::Stream() const {
  // The duplicate shares its file position with fd_. DecodeLine reads with pread, which neither
  // uses nor moves that position, so painting cannot disturb a running decode.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) ThrowFileError("Não foi possível abrir o arquivo ", path_, errno);
  return std::make_unique<TBufferedFileStream>(fd, path_);
}

void TViewedFile::SetLayout(const TParams& params, const std::vector<TDetailParams>& records,
                            const TLocaleSettings& locale) {
  if (records.size() > kRecordMask)
    throw std::runtime_error(W1252("O layout tem tipos de registro demais para a visualização."));
  // The old plan refers to params_, so it goes before the members are overwritten; the new one is
  // built from the members, not from the caller's arguments.
  plan_.reset();
  params_ = params;
  records_ = records;
  locale_ = locale;
  plan_ = std::make_unique<TLinePlan>(params_, records_, locale_);
}

bool TViewedFile::IdentityOf(const std::string& path, Identity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.Device = static_cast<std::uint64_t>(st.st_dev);
  out.Inode = static_cast<std::uint64_t>(st.st_ino);
  out.Size = static_cast<std::uint64_t>(st.st_size);
  out.ModifiedSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.ModifiedNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool TViewedFile::Unchanged(bool now) {
  if (changed_) return false;
  if (scans_ > 0) return true;  // checked as the pass began
  const auto t = std::chrono::steady_clock::now();
  if (!now && t - lastCheck_ < kTrustChecked) return true;
  lastCheck_ = t;
  Identity current;
  if (!IdentityOf(path_, current) || !(current == loaded_)) MarkChanged();
  return !changed_;
}

void TViewedFile::MarkChanged() {
  if (changed_) return;
  changed_ = true;
  block_.clear();
  if (OnChanged) OnChanged();
}

bool TViewedFile::ReadAt(std::uint64_t offset, char* out, std::size_t size) {
  constexpr std::size_t kBlock = 64 << 10;
  while (size > 0) {
    if (offset < blockAt_ || offset >= blockAt_ + block_.size()) {
      // Another block: the one starting at this line.
      block_.resize(kBlock);
      std::size_t got = 0;
      for (;;) {
        const ssize_t n = ::pread(fd_, block_.data(), kBlock, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          block_.clear();
          return false;
        }
        got = static_cast<std::size_t>(n);
        break;
      }
      block_.resize(got);
      blockAt_ = offset;
    }
    const std::size_t from = static_cast<std::size_t>(offset - blockAt_);
    const std::size_t n = std::min(size, block_.size() - from);
    std::memcpy(out, block_.data() + from, n);
    out += n;
    offset += n;
    size -= n;
  }
  return true;
}

bool TViewedFile::DecodeLine(
    std::uint64_t offset, std::size_t record, std::size_t limit,
    const std::function<void(std::size_t value, std::string_view text)>& emit) {
  if (!plan_ || record >= records_.size()) return false;
  const TLinePlan::Record& plan = plan_->Of(record);
  // The bytes the decoder read for the line: its entries back to back,
  // fewer at the end of the file.
  // No more than the file holds from there: a layout may declare sizes far
  // beyond it.
  const std::uint64_t end = std::min(loaded_.Size, dataEnd_);
  const std::uint64_t left = offset < end ? end - offset : 0;
  line_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(plan.Size, left)));
  // A read that fails, or finds fewer bytes than when the file was read:
  // another file now.
  if (!ReadAt(offset, line_.data(), line_.size())) {
    MarkChanged();
    return false;
  }
  const std::string_view bytes(line_.data(), line_.size());
  const TDetailParams& rec = records_[record];
  std::size_t value = 0;
  for (std::size_t k = 0; k < plan.Entries.size() && value < limit; ++k) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (e.How == TLinePlan::Kind::Skip) continue;
    const std::string_view raw =
        bytes.substr(std::min<std::size_t>(e.Offset, bytes.size()), e.Size);
    // Made the one way every reader of lines makes a value.
    scratch_.used = 0;
    if (!AppendEntryValue(*plan_, e, params_, rec, k, raw, locale_, scratch_).Ok()) {
      // It converted when the file was read: these are other bytes.
      MarkChanged();
      return false;
    }
    emit(value++, std::string_view(scratch_.bytes.data(), scratch_.used));
  }
  return true;
}

bool TViewedFile::ReadRaw(std::uint64_t offset, std::size_t record, std::string& out) {
  out.clear();
  if (!plan_ || record >= records_.size() || !Unchanged(true)) return false;
  const std::uint64_t want = plan_->Of(record).Size + params_.LineTerminator.size();
  const std::uint64_t left = offset < loaded_.Size ? loaded_.Size - offset : 0;
  out.resize(static_cast<std::size_t>(std::min(want, left)));
  if (!ReadAt(offset, out.data(), out.size())) {
    MarkChanged();
    out.clear();
    return false;
  }
  return true;
}

bool TViewedFile::ReadLineAfter(std::uint64_t from, std::int64_t skip, std::size_t most,
                                std::uint64_t& start, std::string& out, std::uint64_t& length) {
  out.clear();
  const std::string& end = params_.LineTerminator;
  if (!plan_ || end.empty() || skip < 0 || !Unchanged(true)) return false;
  // Lines end as the line check ends them: at the layout's line end, and
  // at any other CR or LF (a line end inside a line cuts it there). Looked
  // for within a few MiB of the row it is counted from.
  constexpr std::uint64_t kReach = 16 << 20;
  const std::uint64_t size = std::min(loaded_.Size, dataEnd_);
  if (from >= size) return false;
  std::string bytes(static_cast<std::size_t>(std::min(kReach, size - from)), '\0');
  if (!ReadAt(from, bytes.data(), bytes.size())) {
    MarkChanged();
    return false;
  }
  std::size_t at = 0;
  for (std::int64_t left = skip; left > 0; --left) {
    const std::size_t cut = at + FindLineEndByte(std::string_view(bytes).substr(at));
    if (cut >= bytes.size()) return false;
    at = cut + (bytes.compare(cut, end.size(), end) == 0 ? end.size() : 1);
  }
  if (at >= bytes.size()) return false;
  const std::size_t cut = at + FindLineEndByte(std::string_view(bytes).substr(at));
  const std::size_t stop = cut >= bytes.size()                               ? bytes.size()
                           : bytes.compare(cut, end.size(), end) == 0 ? cut + end.size()
                                                                      : cut + 1;
  start = from + at;
  length = stop - at;
  out = bytes.substr(at, std::min(stop - at, most));
  return true;
}

void TFileWorkers::Start(const TViewedFile& file, std::size_t threads,
                         const std::function<void(TViewedFile&)>& work) {
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    try {
      files_.push_back(file.Copy());
    } catch (...) {
      // No descriptor left for another thread: those there are do it all.
      if (files_.empty()) throw;
      break;
    }
  }
  for (auto& f : files_) {
    try {
      threads_.emplace_back([work, f = f.get()] { work(*f); });
    } catch (...) {
      // No thread more from the system: those started do it all.
      if (!threads_.empty()) break;
      files_.clear();
      throw;
    }
  }
}

void TFileWorkers::Join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  files_.clear();
}

// ---------------------------------------------------------------- rows

TViewerRows::TViewerRows(std::shared_ptr<TViewedFile> file, int firstRow)
    : file_(std::move(file)), firstRow_(firstRow), rowFirst_{0}, rowLine_{0} {}

void TViewerRows::AddLine(std::int64_t lineNumber, std::uint64_t offset, std::size_t record,
                          std::size_t limit) {
  if (lines_.size() >= UINT32_MAX || lineNumber >= static_cast<std::int64_t>(UINT32_MAX))
    throw std::runtime_error(W1252("O arquivo tem linhas demais para a visualização."));
  if (limit != static_cast<std::size_t>(-1)) {
    limitLine_ = lines_.size();
    limitValues_ = limit;
  }
  const std::size_t row = rowFirst_.size() - 1;
  if (rowFirst_[row] == lines_.size())
    rowLine_[row] = static_cast<std::uint32_t>(std::max<std::int64_t>(lineNumber, 0));
  else  // a later line of its row: its number is kept aside
    laterLines_.emplace_back(static_cast<std::uint32_t>(lines_.size()),
                             static_cast<std::uint32_t>(std::max<std::int64_t>(lineNumber, 0)));
  lines_.push_back(offset << kRecordBits | static_cast<std::uint64_t>(record));
  // A row painted while the file was being read may take more values.
  const std::size_t open = rowFirst_.size() - 1;
  if (!cache_.empty() && cache_[open % kCached].Row == static_cast<std::int64_t>(open))
    cache_[open % kCached].Row = -1;
}

void TViewerRows::EndRow() {
  rowFirst_.push_back(static_cast<std::uint32_t>(lines_.size()));
  rowLine_.push_back(0);
}

std::size_t TViewerRows::RowAtLine(std::int64_t line) const {
  // Rows of no line (0) stand where they were read, between rows in order.
  std::size_t lo = 0, hi = rowFirst_.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    std::size_t probe = mid;
    while (probe < hi && rowLine_[probe] == 0) ++probe;
    if (probe == hi) {
      hi = mid;
    } else if (static_cast<std::int64_t>(rowLine_[probe]) < line) {
      lo = probe + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::int64_t TViewerRows::ShownRowOf(std::size_t row) const {
  if (filteredEmpty_) return -1;
  if (order_.empty()) return static_cast<std::int64_t>(row);
  for (std::size_t i = 0; i < order_.size(); ++i)
    if (order_[i] == row) return static_cast<std::int64_t>(i);
  return -1;
}

bool TViewerRows::RowStart(std::size_t row, std::uint64_t& offset, std::size_t& record) const {
  if (row >= rowFirst_.size() || rowFirst_[row] >= lines_.size()) return false;
  const std::uint64_t line = lines_[rowFirst_[row]];
  offset = line >> kRecordBits;
  record = static_cast<std::size_t>(line & kRecordMask);
  return true;
}

std::vector<int>& TViewerRows::ColumnsOf(std::size_t record) {
  // Growing the vector may move its elements, so a reference from an earlier call must not be kept
  // across this one.
  if (record >= columnsOf_.size()) columnsOf_.resize(record + 1);
  return columnsOf_[record];
}

bool TViewerRows::Decode(TViewedFile& file, std::size_t row, Decoded& out) const {
  out.Row = -1;
  out.Bytes.clear();
  out.Cells.clear();
  if (!file.Unchanged(true)) return false;
  const std::size_t first = rowFirst_[row];
  const std::size_t end = row + 1 < rowFirst_.size() ? rowFirst_[row + 1] : lines_.size();
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t record = static_cast<std::size_t>(lines_[i] & kRecordMask);
    const std::uint64_t offset = lines_[i] >> kRecordBits;
    const std::vector<int>& columns = columnsOf_[record];
    const std::size_t limit =
        i == limitLine_ ? limitValues_ : static_cast<std::size_t>(-1);
    const bool ok = file.DecodeLine(
        offset, record, limit, [&](std::size_t value, std::string_view text) {
          const int col = value < columns.size() ? columns[value] : -1;
          if (col < 0) return;
          const auto c = static_cast<std::size_t>(col);
          if (c >= out.Cells.size()) out.Cells.resize(c + 1);
          const std::size_t start = out.Bytes.size();
          AppendCp1252AsUtf8(out.Bytes, text);
          // A later value of the same name takes the cell, as it did on reading.
          out.Cells[c] = {static_cast<std::uint32_t>(start),
                          static_cast<std::uint32_t>(out.Bytes.size() - start)};
        });
    if (!ok) {
      out.Cells.clear();
      return false;
    }
  }
  out.Row = static_cast<std::int64_t>(row);
  return true;
}

std::string_view TViewerRows::Get(int col, int row) const {
  if (col < 0 || row < firstRow_ || filteredEmpty_) return {};
  const std::size_t r = DataRowOf(static_cast<std::size_t>(row - firstRow_));
  if (r >= rowFirst_.size()) return {};
  if (cache_.empty()) cache_.resize(kCached);
  if (col == 0) {
    // The line number stands whatever became of the file.
    if (lineTexts_.empty()) lineTexts_.resize(kCached);
    std::string& text = lineTexts_[r % kCached];
    const std::int64_t line = RowLine(r);
    text = line > 0 ? std::to_string(line) : std::string();
    return text;
  }
  Decoded& slot = cache_[r % kCached];
  if (slot.Row != static_cast<std::int64_t>(r)) {
    if (!Decode(*file_, r, slot)) return {};
  } else if (!file_->Unchanged(false)) {
    return {};
  }
  const auto c = static_cast<std::size_t>(col);
  if (c >= slot.Cells.size()) return {};
  return std::string_view(slot.Bytes).substr(slot.Cells[c].first, slot.Cells[c].second);
}

std::size_t TViewerRows::BytesUsed() const {
  std::size_t total = lines_.capacity() * sizeof(std::uint64_t) +
                      (rowFirst_.capacity() + rowLine_.capacity()) * sizeof(std::uint32_t);
  for (const Decoded& d : cache_) total += d.Bytes.capacity() + d.Cells.capacity() * 8;
  return total;
}

}  // namespace ravelin
